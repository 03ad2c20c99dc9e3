// The profile store on pugixml with real temporary files, and without any DOM service.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "platform/posix/pugi_xml.h"
#include "xml_profile_cases.h"

namespace k7v::test {

// Runs the shared profile cases on pugixml and adds cases that hold only for this back-end, all on
// real files in a temporary folder. NewTestXmlDocument hands each TestStore a fresh pugixml
// document, and RefusesUnfaithfulFiles makes the shared cases expect their refusing branch. Each
// extra test writes a file, opens a store, changes keys, then either destroys the store or calls
// Save itself, and compares the bytes left behind or the result code. SealedFolder stops new files
// from being made beside the profile so that the save must write in place. Because it is declared
// after ProfileFolder, it is destroyed first and unseals the folder before the temporary folder is
// removed.
std::unique_ptr<settings::XmlDocument> NewTestXmlDocument()
{
    return platform::CreatePugiXmlDocument();
}

bool RefusesUnfaithfulFiles()
{
    // True because pugixml reports Unfaithful at load for declared entities and for text the
    // declared encoding cannot hold, as UnfaithfulFilesAreRefusedAtLoad checks. The shared entity
    // test then expects the default 100 and the file unchanged byte for byte.
    return true;
}

namespace {

TEST(XmlProfileWithoutDom, ReadsDefaultsDropsWritesAndSavesNothing)
{
    ProfileFolder folder;
    {
        // With a null document the store has nothing to read from or save with. WriteInt still
        // reports true, and the read after the write still gives the default, so the value is not
        // held in memory either.
        settings::XmlProfile store(nullptr, folder.Location());
        EXPECT_EQ(store.ReadInt(kS, "StepJogRate", 100), 100);
        EXPECT_TRUE(store.WriteInt(kS, "StepJogRate", 7));
        EXPECT_EQ(store.ReadInt(kS, "StepJogRate", 100), 100);
    }
    // The store's destruction must not create the file.
    EXPECT_FALSE(folder.Exists());
}

TEST(XmlProfilePugi, Utf16FileIsWrittenInUtf16WithItsMark)
{
    ProfileFolder folder;
    WriteUtf16(folder, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><profile/>");
    folder.Open()->WriteInt(kS, "Stepsize", 1);
    // The expected bytes are the little-endian mark FF FE, then '<' and a zero byte; the explicit
    // length 4 keeps the embedded zero in the string.
    EXPECT_EQ(folder.Read().substr(0, 4), std::string("\xFF\xFE<\0", 4));
    EXPECT_EQ(folder.Open()->ReadInt(kS, "Stepsize", 0), 1);
}

TEST(XmlProfilePugi, KeyThatIsNoXmlNameIsRefusedAlone)
{
    ProfileFolder folder;
    {
        auto store = folder.Open();
        // Neither name is an XML name, one for its space and one for its leading digit, yet
        // WriteInt returns true. Only the valid Stepsize key reaches the file.
        EXPECT_TRUE(store->WriteInt(kS, "no name", 1));
        EXPECT_TRUE(store->WriteInt(kS, "1st", 1));
        store->WriteInt(kS, "Stepsize", 1);
    }
    EXPECT_EQ(Canonical(folder.Read()),
              Canonical("<profile><Orvane_K7V_Pendant><Stepsize>1</Stepsize></Orvane_K7V_Pendant></profile>"));
}

TEST(XmlProfilePugi, UnreadableFileIsLeftUnchanged)
{
    ProfileFolder folder;
    // A folder where the file should be cannot be read as a file, even by root.
    std::string location = folder.Folder();
    // The store is a temporary, so its save runs at the end of this statement; loading a folder as
    // a file fails, and the folder must survive.
    settings::XmlProfile(NewTestXmlDocument(), location).WriteInt(kS, "Stepsize", 1);
    EXPECT_TRUE(std::filesystem::is_directory(location));
}

// Everything outside the section the store writes keeps its bytes: the prolog's white space, the
// line ends, the quotes, the references and the empty-element forms of the host.
TEST(XmlProfilePugi, OnlyTheChangedSectionIsRewritten)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // Each after-text differs from its before-text only inside the section or where the section is
    // inserted before the root's end tag. The one exception is the last case, where the empty root
    // tag is opened into a start and an end tag. The comparison is byte for byte, not through
    // Canonical, so any reformatting of the host's part fails the test.
    const Case cases[] = {
        {"KeyAddedToTheSection",
         "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n\r\n<!-- host -->\r\n<profile  units='mm'>\r\n"
         "\t<Host a=\"&#65;&#9;\" b='\"'>Caf\xE9 &amp; &#x41;</Host><Empty></Empty>\r\n"
         "\t<Orvane_K7V_Pendant>\r\n\t\t<Xreverse>1</Xreverse><!-- mine -->\r\n\t</Orvane_K7V_Pendant>\r\n"
         "\t<Last/>\r\n</profile >\r\n\r\n",
         "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n\r\n<!-- host -->\r\n<profile  units='mm'>\r\n"
         "\t<Host a=\"&#65;&#9;\" b='\"'>Caf\xE9 &amp; &#x41;</Host><Empty></Empty>\r\n"
         "\t<Orvane_K7V_Pendant>\r\n\t\t<Xreverse>0</Xreverse><!-- mine -->\r\n\t<Stepsize>1</Stepsize>"
         "</Orvane_K7V_Pendant>\r\n\t<Last/>\r\n</profile >\r\n\r\n"},
        {"SectionAddedBeforeTheRootsEndTag", "<?xml version=\"1.0\"?>\n<profile>\n  <Host x = 'y'/>\n</profile>\n",
         "<?xml version=\"1.0\"?>\n<profile>\n  <Host x = 'y'/>\n<Orvane_K7V_Pendant><Xreverse>0</Xreverse>"
         "<Stepsize>1</Stepsize></Orvane_K7V_Pendant></profile>\n"},
        {"Windows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><profile><Host>\x80\x9F</Host></profile>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><profile><Host>\x80\x9F</Host><Orvane_K7V_Pendant>"
         "<Xreverse>0</Xreverse><Stepsize>1</Stepsize></Orvane_K7V_Pendant></profile>"},
        {"SectionAddedToAnEmptyRootTag", "<!DOCTYPE profile>\n<profile a='1' />",
         "<!DOCTYPE profile>\n<profile a='1' ><Orvane_K7V_Pendant><Xreverse>0</Xreverse><Stepsize>1</Stepsize>"
         "</Orvane_K7V_Pendant></profile>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFolder folder;
        folder.Write(c.before);
        {
            auto store = folder.Open();
            store->WriteInt(kS, "Xreverse", 0);
            store->WriteInt(kS, "Stepsize", 1);
        }
        EXPECT_EQ(folder.Read(), c.after);
    }
}

TEST(XmlProfilePugi, UnfaithfulFilesAreRefusedAtLoad)
{
    // Declared entities, an external DTD, character references the declared encoding cannot hold,
    // and a declared KOI8-R encoding: each must load as Unfaithful.
    const char* files[] = {
        "<!DOCTYPE profile [<!ENTITY co \"Orvane\">]><profile>&co;</profile>",
        "<!DOCTYPE profile SYSTEM \"profile.dtd\"><profile>&co;</profile>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><profile a=\"&#8364;\"/>",
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><profile>&#233;</profile>",
        "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><profile/>",
    };
    for (const char* file : files) {
        ProfileFolder folder;
        folder.Write(file);
        EXPECT_EQ(NewTestXmlDocument()->Load(folder.Location()), settings::XmlLoadResult::Unfaithful) << file;
        {
            auto store = folder.Open();
            store->WriteInt(kS, "Xreverse", 1);
            // The refused file gives NotLoaded, and the store's destruction leaves it exactly as
            // written.
            EXPECT_EQ(store->Save(), settings::XmlSaveResult::NotLoaded) << file;
        }
        EXPECT_EQ(folder.Read(), file);
    }
}

// Names and text go into the file in its own encoding; what it cannot hold fails the save and
// leaves the file alone, as the load would refuse the file it made.
TEST(XmlProfilePugi, WritesInTheFileEncodingOrNotAtAll)
{
    ProfileFolder folder;
    const std::string before = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><profile/>";
    folder.Write(before);
    // Neither string fits ISO-8859-1: the first is a UTF-8 character beyond Latin-1, and the
    // second is not valid UTF-8 at all.
    for (const char* text : {"\xE2\x82\xAC", "\xFF"}) {
        auto store = folder.Open();
        store->WriteText(kS, "Name", text);
        EXPECT_EQ(store->Save(), settings::XmlSaveResult::Mismatch) << text;
    }
    EXPECT_EQ(folder.Read(), before);
    {
        auto store = folder.Open();
        // The UTF-8 é in both the name and the text becomes the single Latin-1 byte E9. The CR is
        // written as &#13; so that it is not read back as a line end, and '<' is escaped. The
        // reread below gives the UTF-8 text back.
        store->WriteText(kS, "Caf\xC3\xA9", "\xC3\xA9\r<");
        EXPECT_EQ(store->Save(), settings::XmlSaveResult::Saved);
    }
    EXPECT_EQ(folder.Read(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><profile><Orvane_K7V_Pendant>"
              "<Caf\xE9>\xE9&#13;&lt;</Caf\xE9></Orvane_K7V_Pendant></profile>");
    EXPECT_EQ(folder.Open()->ReadText(kS, "Caf\xC3\xA9", ""), "\xC3\xA9\r<");
}

TEST(XmlProfilePugi, UnchangedDocumentIsNotWritten)
{
    ProfileFolder folder;
    folder.Write("<profile><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>");
    auto store = folder.Open();
    EXPECT_EQ(store->ReadInt(kS, "Xreverse", 0), 1);
    // Replaced behind the store's back: a store that writes nothing cannot undo the host's edit.
    folder.Write("<profile/>");
    // The store wrote nothing, so Save returns Unchanged and the host's replacement stays.
    EXPECT_EQ(store->Save(), settings::XmlSaveResult::Unchanged);
    EXPECT_EQ(folder.Read(), "<profile/>");
}

// A link whose file does not exist yet: the file is made where the link points, and the link stays.
TEST(XmlProfilePugi, LinkToAMissingFileCreatesTheFileItNames)
{
    ProfileFolder folder;
    namespace fs = std::filesystem;
    fs::create_directory(fs::path(folder.Folder()) / "real");
    // The link target is relative, so it resolves against the link's own folder; the real folder
    // exists but the file in it does not.
    fs::create_symlink("real/profile.xml", folder.Location());
    folder.Open()->WriteInt(kS, "Xreverse", 1);
    EXPECT_TRUE(fs::is_symlink(folder.Location()));
    EXPECT_EQ(folder.Open((fs::path(folder.Folder()) / "real" / "profile.xml").string())->ReadInt(kS, "Xreverse", 0),
              1);
}

// A folder in which no new file may be made, even by root: the immutable flag, where the file
// system has it, else the permission bits.
class SealedFolder {
public:
    explicit SealedFolder(const std::string& path) : path_(path)
    {
        // The directory descriptor stays open so that the destructor can clear the flag through
        // the same handle.
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // Setting FS_IMMUTABLE_FL usually needs privilege. When either ioctl fails, the owner's
        // write bit is removed instead, which root can bypass; that is why Sealed probes.
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!immutable_)
            std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
    }
    ~SealedFolder()
    {
        int flags = 0;
        // Clears the flag only if this object set it, then adds back the write bit in either case
        // so that the temporary folder can be removed.
        if (immutable_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        if (fd_ >= 0) ::close(fd_);
    }
    // Probes by creating a file with O_EXCL: failure means sealed, while success removes the probe
    // and reports the folder open, which the tests treat as a reason to skip.
    bool Sealed() const
    {
        std::string probe = path_ + "/probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool immutable_ = false;
};

TEST(XmlProfilePugi, FolderThatRefusesNewFilesIsWrittenInPlace)
{
    ProfileFolder folder;
    folder.Write("<profile><Host>keep</Host></profile>");
    {
        SealedFolder sealed(folder.Folder());
        if (!sealed.Sealed()) GTEST_SKIP() << "this folder cannot be sealed";
        auto store = folder.Open();
        store->WriteInt(kS, "Xreverse", 1);
        // With no temporary file possible, Save must still succeed by writing profile.xml in
        // place, and no other entry may remain.
        EXPECT_EQ(store->Save(), settings::XmlSaveResult::Saved);
    }
    EXPECT_EQ(folder.Read(),
              "<profile><Host>keep</Host><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"profile.xml"});
}

// A write in place that fails part-way (here at a file size limit, as on a full disk) puts the
// old content back.
TEST(XmlProfilePugi, InPlaceWriteThatFailsRestoresTheOldContent)
{
    ProfileFolder folder;
    // The old file is 332 bytes and the new one over 1300, so the 600-byte limit below stops the
    // write part-way while the old content still fits to be put back.
    const std::string before = "<profile><Host>" + std::string(300, 'h') + "</Host></profile>";
    folder.Write(before);
    SealedFolder sealed(folder.Folder());
    if (!sealed.Sealed()) GTEST_SKIP() << "this folder cannot be sealed";
    auto store = folder.Open();
    store->WriteText(kS, "Long", std::string(1000, 'x'));

    struct rlimit oldLimit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // While SIGXFSZ is ignored, writing past the limit makes the write fail with an error instead
    // of ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = oldLimit;
    limit.rlim_cur = 600;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const settings::XmlSaveResult result = store->Save();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    // The failed save must report WriteFailed and leave the old bytes in the file.
    EXPECT_EQ(result, settings::XmlSaveResult::WriteFailed);
    EXPECT_EQ(folder.Read(), before);
}

}  // namespace
}  // namespace k7v::test
