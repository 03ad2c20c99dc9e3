// The behaviour of the profile store on a real DOM back-end and real files. Each test program that
// includes this supplies NewTestXmlDocument() for its back-end: pugixml natively, the COM XML DOM
// under Wine. Include it from one source file per program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/temp_folder.h"
#include "settings/xml_profile.h"

namespace k7v::test {

std::unique_ptr<settings::XmlDocument> NewTestXmlDocument();
// True for a store that treats a file it cannot write back as it is (declared entities,
// characters its declared encoding cannot hold) like one that does not load; a DOM service that
// reads such a file instead relies on the check before the replace.
bool RefusesUnfaithfulFiles();

// A store whose document the test can reach, to read and write a key's text as the plug-in
// never does (it keeps only numbers).
class TestStore : public settings::XmlProfile {
public:
    explicit TestStore(std::string location) : TestStore(NewTestXmlDocument().release(), std::move(location)) {}

    using XmlProfile::FindKey;

    // The key's text as the DOM service joins it; `fallback` when there is no such key.
    std::string ReadText(const std::string& section, const std::string& key, const std::string& fallback)
    {
        settings::XmlNode node = FindKey(section, key);
        return node ? document_->Text(node) : fallback;
    }
    void WriteText(const std::string& section, const std::string& key, const std::string& text)
    {
        if (settings::XmlNode node = FindOrCreateKey(section, key)) document_->SetText(node, text);
    }

private:
    TestStore(settings::XmlDocument* document, std::string location)
        : XmlProfile(std::unique_ptr<settings::XmlDocument>(document), std::move(location)), document_(document)
    {
    }

    settings::XmlDocument* document_;  // owned by the store
};

// A fresh temporary folder that holds the profile file; removed with everything in it.
class ProfileFolder {
public:
    ProfileFolder() : folder_(temp_.Path()), file_(folder_ / "profile.xml") {}

    std::string Location() const { return file_.string(); }
    std::string Folder() const { return folder_.string(); }
    bool Exists() const { return std::filesystem::exists(file_); }

    void Write(const std::string& bytes) const
    {
        std::ofstream out(file_, std::ios::binary);
        out << bytes;
    }
    std::string Read() const
    {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::unique_ptr<TestStore> Open(const std::string& location) const { return std::make_unique<TestStore>(location); }
    std::unique_ptr<TestStore> Open() const { return Open(Location()); }

private:
    platform::TempFolder temp_{"k7v-profile-"};
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

// Two DOM services may write the same document with different line ends, empty-element tags and
// white space between the nodes outside the root (which XML does not keep); those differences are
// folded away so that files compare by content.
inline std::string Canonical(std::string text)
{
    text = std::regex_replace(text, std::regex("\r\n"), "\n");
    text = std::regex_replace(text, std::regex(R"(<([^\s/<>?!]+)([^<>]*?)\s*/>)"), "<$1$2></$1>");
    // The prolog ends where the root's start tag begins: the first "<" followed by a name.
    std::smatch root;
    std::regex_search(text, root, std::regex(R"(<[^\s/<>?!])"));
    std::string prolog = std::regex_replace(text.substr(0, root.position(0)), std::regex(R"(>\s+)"), ">");
    std::string rest = text.substr(root.position(0));
    rest.erase(rest.find_last_not_of(" \t\r\n") + 1);
    return prolog + rest;
}

using StoreAction = void (*)(TestStore&);

struct StoreCase {
    const char* name;
    const char* before;  // the file before the store's life; null: no file
    StoreAction act;     // reads (with their expectations) and writes during the store's life
    const char* after;   // the file afterwards, compared by Canonical(); null: byte for byte as before
};

inline constexpr const char* kS = "Orvane_K7V_Pendant";

// A file that must not be loaded: the stored value is not seen, and the write never reaches it.
inline void ReadsDefaultsLosesWrites(TestStore& p)
{
    EXPECT_EQ(p.ReadInt(kS, "Xreverse", 7), 7);
    p.WriteInt(kS, "Xreverse", 1);
}

inline const StoreCase kStoreCases[] = {
    {"MissingFileGainsRootOnly", nullptr, [](TestStore& p) { EXPECT_EQ(p.ReadInt(kS, "DelaySteps", 25), 25); },
     "<profile/>"},
    {"MissingFileGainsSectionAndKeysInOrder", nullptr,
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "StepJogRate", 100), 100);
         p.WriteInt(kS, "StepJogRate", 100);
         p.WriteInt(kS, "DelaySteps", 25);
     },
     "<profile><Orvane_K7V_Pendant><StepJogRate>100</StepJogRate><DelaySteps>25</DelaySteps>"
     "</Orvane_K7V_Pendant></profile>"},
    {"OtherRootNameIsKept", "<settings><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></settings>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Xreverse", 0), 1);
         p.WriteInt(kS, "Yreverse", 1);
     },
     "<settings><Orvane_K7V_Pendant><Xreverse>1</Xreverse><Yreverse>1</Yreverse></Orvane_K7V_Pendant></settings>"},
    {"OnlyFirstOfTwoSectionsIsUsed",
     "<profile><Orvane_K7V_Pendant><Stepsize>1</Stepsize></Orvane_K7V_Pendant>"
     "<Orvane_K7V_Pendant><Stepsize>0</Stepsize><Zreverse>1</Zreverse></Orvane_K7V_Pendant></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Stepsize", 7), 1);
         EXPECT_EQ(p.ReadInt(kS, "Zreverse", 7), 7);
         p.WriteInt(kS, "Stepsize", 5);
         p.WriteInt(kS, "Zreverse", 0);
     },
     "<profile><Orvane_K7V_Pendant><Stepsize>5</Stepsize><Zreverse>0</Zreverse></Orvane_K7V_Pendant>"
     "<Orvane_K7V_Pendant><Stepsize>0</Stepsize><Zreverse>1</Zreverse></Orvane_K7V_Pendant></profile>"},
    {"OnlyFirstOfTwoKeysIsUsed",
     "<profile><Orvane_K7V_Pendant><Xreverse>1</Xreverse><Xreverse>0</Xreverse>"
     "</Orvane_K7V_Pendant></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Xreverse", 9), 1);
         p.WriteInt(kS, "Xreverse", 3);
     },
     "<profile><Orvane_K7V_Pendant><Xreverse>3</Xreverse><Xreverse>0</Xreverse></Orvane_K7V_Pendant></profile>"},
    {"NamesMatchWithCase", "<profile><orvane_k7v_pendant><stepjograte>7</stepjograte></orvane_k7v_pendant></profile>",
     [](TestStore& p) { EXPECT_EQ(p.ReadInt(kS, "StepJogRate", 100), 100); },
     "<profile><orvane_k7v_pendant><stepjograte>7</stepjograte></orvane_k7v_pendant></profile>"},
    {"EmptyOrBlankKeyIsRemovedSectionStays",
     "<profile><Orvane_K7V_Pendant><DelaySteps></DelaySteps><Stepsize/>"
     "<VelocityInAuto> </VelocityInAuto><Xreverse>\r\n\t</Xreverse></Orvane_K7V_Pendant></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "DelaySteps", 25), 25);
         EXPECT_EQ(p.ReadInt(kS, "Stepsize", 7), 7);
         EXPECT_EQ(p.ReadInt(kS, "VelocityInAuto", 5), 5);
         EXPECT_EQ(p.ReadInt(kS, "Xreverse", 7), 7);
     },
     "<profile><Orvane_K7V_Pendant/></profile>"},
    {"EmptyKeyWrittenAgainComesLast",
     "<profile><Orvane_K7V_Pendant><DelaySteps/><Stepsize>1</Stepsize></Orvane_K7V_Pendant></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "DelaySteps", 25), 25);
         p.WriteInt(kS, "DelaySteps", 25);
     },
     "<profile><Orvane_K7V_Pendant><Stepsize>1</Stepsize><DelaySteps>25</DelaySteps></Orvane_K7V_Pendant></profile>"},
    {"NestedTextIsJoinedAndReplacedByOneText",
     "<profile><Orvane_K7V_Pendant><StepJogRate>1<a>2<b>3</b></a><c/>4</StepJogRate></Orvane_K7V_Pendant></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadText(kS, "StepJogRate", ""), "1234");
         EXPECT_EQ(p.ReadInt(kS, "StepJogRate", 0), 1234);
         p.WriteInt(kS, "StepJogRate", 60);
     },
     "<profile><Orvane_K7V_Pendant><StepJogRate>60</StepJogRate></Orvane_K7V_Pendant></profile>"},
    {"TextRoundTrips", nullptr,
     [](TestStore& p) {
         p.WriteText(kS, "Name", "a < b & c");
         EXPECT_EQ(p.ReadText(kS, "Name", ""), "a < b & c");
     },
     "<profile><Orvane_K7V_Pendant><Name>a &lt; b &amp; c</Name></Orvane_K7V_Pendant></profile>"},
    {"FindKeyCreatesNothing", "<profile><Other>x</Other></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.FindKey(kS, "Stepsize"), nullptr);
         EXPECT_EQ(p.FindKey("Other", "Stepsize"), nullptr);
     },
     "<profile><Other>x</Other></profile>"},
    {"HostFileSurvivesReadWriteCycle",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
     "<!-- host profile -->\r\n"
     "<profile>\r\n"
     "\t<Preferences units=\"mm\">\r\n"
     "\t\t<!-- keep me -->\r\n"
     "\t\t<Feed>  120  </Feed>\r\n"
     "\t\t<?host-pi data?>\r\n"
     "\t</Preferences>\r\n"
     "\t<Orvane_K7V_Pendant>\r\n"
     "\t\t<Xreverse>1</Xreverse>\r\n"
     "\t</Orvane_K7V_Pendant>\r\n"
     "\t<Last/>\r\n"
     "</profile>\r\n",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Xreverse", 0), 1);
         EXPECT_EQ(p.ReadInt("Preferences", "Feed", 0), 120);
         p.WriteInt(kS, "Xreverse", 0);
         p.WriteInt(kS, "Stepsize", 1);
     },
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<!-- host profile -->\n"
     "<profile>\n"
     "\t<Preferences units=\"mm\">\n"
     "\t\t<!-- keep me -->\n"
     "\t\t<Feed>  120  </Feed>\n"
     "\t\t<?host-pi data?>\n"
     "\t</Preferences>\n"
     "\t<Orvane_K7V_Pendant>\n"
     "\t\t<Xreverse>0</Xreverse>\n"
     "\t<Stepsize>1</Stepsize></Orvane_K7V_Pendant>\n"
     "\t<Last/>\n"
     "</profile>\n"},
    // A profile that exists but does not load is the host's: it must come through untouched.
    {"MalformedFileIsLeftUnchanged",
     "<?xml version=\"1.0\"?>\r\n<profile>\r\n<Host>keep</Host>\r\n<Orvane_K7V_Pendant><Xreverse>1</Xreverse>\r\n",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Xreverse", 0), 0);
         EXPECT_TRUE(p.WriteInt(kS, "Xreverse", 1));
     },
     nullptr},
    {"NonXmlFileIsLeftUnchanged", "StepJogRate=100\nnot xml at all\n",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "StepJogRate", 100), 100);
         p.WriteInt(kS, "StepJogRate", 5);
     },
     nullptr},
    // What a conforming parser rejects is not the host's document to rewrite, however lenient a
    // parser may be.
    {"TextAfterTheRootIsLeftUnchanged",
     "<profile><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>\nStepsize=1\n",
     ReadsDefaultsLosesWrites, nullptr},
    {"DuplicateAttributeIsLeftUnchanged",
     "<profile units=\"mm\" units=\"in\"><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>",
     ReadsDefaultsLosesWrites, nullptr},
    {"TwoRootsAreLeftUnchanged",
     "<profile><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile><profile/>",
     ReadsDefaultsLosesWrites, nullptr},
    {"UndefinedEntityIsLeftUnchanged",
     "<profile><Host>&units;</Host><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>",
     ReadsDefaultsLosesWrites, nullptr},
    // A store that only reads leaves the file as it is, however it is laid out.
    {"ReadingLeavesTheFileByteForByte",
     "\xEF\xBB\xBF<?xml version='1.0'?>\r\n\r\n<!-- host -->\r\n<profile  a='1' b=\"&#65;&gt;\">\r\n"
     "  <Empty></Empty><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant>\r\n</profile >\r\n\r\n",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Xreverse", 0), 1);
         EXPECT_EQ(p.ReadInt(kS, "Stepsize", 4), 4);
     },
     nullptr},
    // A CR written as a reference is text; a raw one would be read back as a line end.
    {"EscapedCarriageReturnSurvivesAWrite",
     "<profile><Orvane_K7V_Pendant><Note>a&#13;b</Note><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadText(kS, "Note", ""), "a\rb");
         p.WriteInt(kS, "Xreverse", 0);
     },
     "<profile><Orvane_K7V_Pendant><Note>a&#13;b</Note><Xreverse>0</Xreverse></Orvane_K7V_Pendant></profile>"},
    // An empty file has nothing to lose: it is written like a missing one.
    {"EmptyFileIsWrittenAnew", "",
     [](TestStore& p) {
         EXPECT_EQ(p.ReadInt(kS, "Stepsize", 0), 0);
         p.WriteInt(kS, "Stepsize", 1);
     },
     "<profile><Orvane_K7V_Pendant><Stepsize>1</Stepsize></Orvane_K7V_Pendant></profile>"},
};

inline void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class XmlProfileStore : public ::testing::TestWithParam<StoreCase> {
protected:
    ProfileFolder folder;
};

TEST_P(XmlProfileStore, FileAfterOneStoreLife)
{
    const StoreCase& c = GetParam();
    if (c.before) folder.Write(c.before);
    GetParam().act(*folder.Open());
    if (c.after) {
        EXPECT_EQ(Canonical(folder.Read()), Canonical(c.after));
    } else {
        EXPECT_EQ(folder.Read(), c.before);
    }
    // The save goes through a temporary file, which must be gone afterwards.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"profile.xml"});
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlProfileStore, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* name;
    const char* text;
    std::int32_t value;
};

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

inline const NumberCase kNumberCases[] = {
    {"Plain", "42", 42},
    {"WhiteSpaceBeforeDigits", " \t\r\n 42", 42},
    {"DigitsThenOtherText", "12abc 7", 12},
    {"Plus", "+17", 17},
    {"Minus", "-17", -17},
    {"MinusAlone", "-", 0},
    {"PlusAlone", "+", 0},
    {"SpaceAfterSign", "- 5", 0},
    {"TwoSigns", "--5", 0},
    {"LettersFirst", "abc12", 0},
    {"WhiteSpaceOnlyIsBlank", "  \t ", -1},
    {"LeadingZeros", "007", 7},
    {"AboveSixteenBits", "65541", 65541},
    {"Int32Max", "2147483647", kMax},
    {"Int32Min", "-2147483648", kMin},
    {"JustAboveMax", "2147483648", kMax},
    {"JustBelowMin", "-2147483649", kMin},
    {"FarBeyond64Bits", "99999999999999999999999", kMax},
    {"FarBelow64Bits", "-99999999999999999999999", kMin},
};

class XmlProfileNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(XmlProfileNumber, ReadsAsInteger)
{
    ProfileFolder folder;
    folder.Write(std::string("<profile><Orvane_K7V_Pendant><DelaySteps>") + GetParam().text +
                 "</DelaySteps></Orvane_K7V_Pendant></profile>");
    EXPECT_EQ(folder.Open()->ReadInt(kS, "DelaySteps", -1), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlProfileNumber, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlProfileLife, ValuesRoundTripThroughTheFile)
{
    ProfileFolder folder;
    const std::int32_t values[] = {-5, 0, 65541, kMin, kMax};
    const char* keys[] = {"K0", "K1", "K2", "K3", "K4"};
    {
        auto store = folder.Open();
        for (int i = 0; i < 5; ++i) store->WriteInt(kS, keys[i], values[i]);
    }
    auto store = folder.Open();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store->ReadInt(kS, keys[i], 1), values[i]) << keys[i];
}

TEST(XmlProfileLife, EmptyKeyStaysRemovedInTheFile)
{
    ProfileFolder folder;
    folder.Write("<profile><Orvane_K7V_Pendant><DelaySteps/></Orvane_K7V_Pendant></profile>");
    folder.Open()->ReadInt(kS, "DelaySteps", 25);
    auto store = folder.Open();
    EXPECT_EQ(store->FindKey(kS, "DelaySteps"), nullptr);
}

TEST(XmlProfileLife, SaveIntoMissingFolderFailsSilently)
{
    ProfileFolder folder;
    std::string location = (std::filesystem::path(folder.Folder()) / "absent" / "profile.xml").string();
    {
        auto store = folder.Open(location);
        EXPECT_EQ(store->ReadInt(kS, "Stepsize", 3), 3);
        EXPECT_TRUE(store->WriteInt(kS, "Stepsize", 1));
    }
    EXPECT_FALSE(std::filesystem::exists(location));
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(XmlProfileLife, RelativeLocationIsInTheCurrentFolder)
{
    ProfileFolder folder;
    folder.Write("<profile><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Folder());
    {
        auto store = folder.Open("profile.xml");
        EXPECT_EQ(store->ReadInt(kS, "Xreverse", 0), 1);
        store->WriteInt(kS, "Xreverse", 0);
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(folder.Open()->ReadInt(kS, "Xreverse", 9), 0);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"profile.xml"});
}

// A host file in UTF-16 must stay readable as what its declaration says, whatever the DOM service
// makes of the save.
inline std::string Utf16(const std::string& ascii, bool bigEndian = false)
{
    std::string utf16;
    for (char c : ascii) {
        utf16 += bigEndian ? '\0' : c;
        utf16 += bigEndian ? c : '\0';
    }
    return utf16;
}
inline void WriteUtf16(const ProfileFolder& folder, const std::string& ascii)
{
    folder.Write("\xFF\xFE" + Utf16(ascii));
}

TEST(XmlProfileLife, Utf16FileStaysReadable)
{
    ProfileFolder folder;
    WriteUtf16(folder, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><profile><Host><Units>mm</Units></Host></profile>");
    folder.Open()->WriteInt(kS, "Stepsize", 1);
    EXPECT_EQ(folder.Open()->ReadText("Host", "Units", ""), "mm");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"profile.xml"});
}

// Without a byte-order mark, a first or second byte of 0 still tells a parser that the file is
// UTF-16. A store that reads the file so must write it so: either the file is refused whole (the
// settings take their defaults and the file stays as it is), or what is read is also saved.
TEST(XmlProfileLife, Utf16WithoutAMarkIsRefusedOrReadAndWrittenAlike)
{
    const struct {
        const char* name;
        bool bigEndian;
    } cases[] = {{"little-endian", false}, {"big-endian", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFolder folder;
        const std::string bytes = Utf16(std::string("\n<profile><Host><Units>mm</Units></Host><") + kS +
                                            "><Xreverse>1</Xreverse></" + kS + "></profile>",
                                        c.bigEndian);
        folder.Write(bytes);
        int xreverse = -1;
        {
            auto store = folder.Open();
            xreverse = store->ReadInt(kS, "Xreverse", 0);
            store->WriteInt(kS, "Stepsize", 1);
        }
        if (xreverse == 0) {
            EXPECT_EQ(folder.Read(), bytes) << "refused whole";
            continue;
        }
        EXPECT_EQ(xreverse, 1);
        auto again = folder.Open();
        EXPECT_EQ(again->ReadInt(kS, "Stepsize", 0), 1) << "a file that was read is saved";
        EXPECT_EQ(again->ReadInt(kS, "Xreverse", 0), 1);
        EXPECT_EQ(again->ReadText("Host", "Units", ""), "mm");
    }
}

// A name the DOM cannot write must not cost the host its profile.
TEST(XmlProfileLife, KeyThatIsNoXmlNameLeavesALoadableFile)
{
    ProfileFolder folder;
    folder.Write("<profile><Host><Units>5</Units></Host></profile>");
    folder.Open()->WriteInt(kS, "no name", 1);
    EXPECT_EQ(folder.Open()->ReadInt("Host", "Units", 0), 5);
}

// Entities declared in the document: read with their values, or the file refused whole; never
// written back as escaped text.
TEST(XmlProfileLife, DeclaredEntityIsExpandedOrTheFileRefused)
{
    ProfileFolder folder;
    const std::string before =
        "<!DOCTYPE profile [<!ENTITY rate \"250\">]>\n"
        "<profile><Host>&rate;</Host><Orvane_K7V_Pendant><StepJogRate>&rate;</StepJogRate></Orvane_K7V_Pendant></"
        "profile>";
    folder.Write(before);
    {
        auto store = folder.Open();
        EXPECT_EQ(store->ReadInt(kS, "StepJogRate", 100), RefusesUnfaithfulFiles() ? 100 : 250);
        store->WriteInt(kS, "Xreverse", 1);
    }
    if (RefusesUnfaithfulFiles()) {
        EXPECT_EQ(folder.Read(), before);
    } else {
        EXPECT_EQ(folder.Read().find("&amp;"), std::string::npos);
        EXPECT_EQ(folder.Open()->ReadText(kS, "StepJogRate", ""), "250");
    }
}

// Host text in 8-bit and Unicode encodings, through three configuration saves. The file either
// stays as it was or reads back with the host's text intact; it never drifts from save to save.
struct EncodingCase {
    const char* name;
    const char* before;
};

inline const EncodingCase kEncodingCases[] = {
    {"Latin1",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<profile><Host><Text>Caf\xE9 "
     "\xB0\x43</Text></Host></profile>\n"},
    {"Latin1ReferenceBeyondLatin1",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<profile><Host><Text>&#8364;5 "
     "caf\xE9</Text></Host></profile>\n"},
    {"Windows1252",
     "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<profile><Host><Text>\x80 5 "
     "caf\xE9</Text></Host></profile>\n"},
    {"Utf8WithMark",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><profile><Host><Text>Caf\xC3\xA9 "
     "\xE2\x82\xAC</Text></Host></profile>"},
};

inline void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class XmlProfileEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(XmlProfileEncoding, HostTextSurvivesRepeatedSaves)
{
    ProfileFolder folder;
    folder.Write(GetParam().before);
    const std::string host = folder.Open()->ReadText("Host", "Text", "");
    for (int save = 0; save < 3; ++save) {
        auto store = folder.Open();
        EXPECT_EQ(store->ReadText("Host", "Text", ""), host) << "before save " << save;
        store->WriteInt(kS, "Xreverse", 1);
    }
    if (folder.Read() != GetParam().before) {
        auto store = folder.Open();
        EXPECT_EQ(store->ReadText("Host", "Text", ""), host);
        EXPECT_EQ(store->ReadInt(kS, "Xreverse", 0), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlProfileEncoding, ::testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlProfileLife, ReadOnlyFileIsNeverReplaced)
{
    ProfileFolder folder;
    const std::string before = "<profile><Orvane_K7V_Pendant><Xreverse>1</Xreverse></Orvane_K7V_Pendant></profile>";
    folder.Write(before);
    namespace fs = std::filesystem;
    fs::permissions(folder.Location(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        auto store = folder.Open();
        EXPECT_EQ(store->ReadInt(kS, "Xreverse", 0), 1);
        store->WriteInt(kS, "Xreverse", 0);
        EXPECT_EQ(store->Save(), settings::XmlSaveResult::ReadOnly);
    }
    fs::permissions(folder.Location(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(folder.Read(), before);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"profile.xml"});
}

// The host may keep its profile elsewhere and link to it: the file linked to gets the settings.
TEST(XmlProfileLife, SymbolicLinkStaysALinkAndItsTargetIsUpdated)
{
    ProfileFolder folder;
    namespace fs = std::filesystem;
    const fs::path target = fs::path(folder.Folder()) / "real.xml";
    std::ofstream(target, std::ios::binary) << "<profile><Host>keep</Host></profile>";
    std::error_code error;
    fs::create_symlink("real.xml", folder.Location(), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    {
        auto store = folder.Open();
        store->WriteInt(kS, "Xreverse", 1);
        EXPECT_EQ(store->Save(), settings::XmlSaveResult::Saved);
    }
    EXPECT_TRUE(fs::is_symlink(folder.Location()));
    EXPECT_EQ(fs::read_symlink(folder.Location()), fs::path("real.xml"));
    std::ifstream in(target, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("<Host>keep</Host>"), std::string::npos) << content;
    EXPECT_EQ(folder.Open(target.string())->ReadInt(kS, "Xreverse", 0), 1);
}

// A name so long that no temporary name fits beside it: the file is written in place. The name
// itself stays within the 255 characters of a name and, on Windows, within the 260 of a path
// (there the file goes to the root of the drive).
TEST(XmlProfileLife, FileNameTooLongForATemporaryFileIsWrittenInPlace)
{
    ProfileFolder folder;
    namespace fs = std::filesystem;
#ifdef _WIN32
    const fs::path place = fs::path(folder.Folder()).root_path();
#else
    const fs::path place = folder.Folder();
#endif
    const std::string location = (place / (std::string(248, 'p') + ".xml")).string();
    std::ofstream(location, std::ios::binary) << "<profile><Host><Units>mm</Units></Host></profile>";
    {
        auto store = folder.Open(location);
        store->WriteInt(kS, "Xreverse", 1);
        EXPECT_EQ(store->Save(), settings::XmlSaveResult::Saved);
    }
    {
        auto store = folder.Open(location);
        EXPECT_EQ(store->ReadInt(kS, "Xreverse", 0), 1);
        EXPECT_EQ(store->ReadText("Host", "Units", ""), "mm");
    }
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(place)) {
        entries += entry.path().filename().string().rfind(std::string(248, 'p'), 0) == 0;
    }
    fs::remove(location);
    EXPECT_EQ(entries, 1u);
}

TEST(XmlProfileLife, EmptyLocationGivesDefaultsAndLosesWrites)
{
    settings::XmlProfile store(NewTestXmlDocument(), "");
    EXPECT_TRUE(store.WriteInt(kS, "Stepsize", 1));
    EXPECT_EQ(store.ReadInt(kS, "Stepsize", 0), 1);  // the document in memory holds it until the end
    EXPECT_EQ(store.ReadInt(kS, "DelaySteps", 25), 25);
}

}  // namespace k7v::test
