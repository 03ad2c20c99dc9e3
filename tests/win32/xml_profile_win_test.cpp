// The profile store on the COM XML DOM with real files, run under Wine (whose DOM service is its
// own msxml3), plus what only the Windows back-end has: COM start-up and locked files.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/win32_compat.h"
#include "platform/win32/win32_xml.h"
#include "xml_profile_cases.h"

namespace k7v::test {

std::unique_ptr<settings::XmlDocument> NewTestXmlDocument()
{
    return platform::CreateWin32XmlDocument();
}

bool RefusesUnfaithfulFiles()
{
    return false;
}

namespace {

// K7V_WITHOUT_NEWER_APIS=1 (the run under Wine set to report Windows XP): the functions XP lacks are
// taken away for the whole run, so the table below runs on their fallbacks, the linked profile too.
bool WithoutNewerApis()
{
    const char* value = std::getenv("K7V_WITHOUT_NEWER_APIS");
    return value && std::string(value) == "1";
}

class NewerApisTakenAway : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (platform::compat::NewerApi api : platform::compat::kNewerApis) platform::compat::ForceAbsent(api, true);
    }
};
[[maybe_unused]] const ::testing::Environment* const kNewerApisTakenAway =
    WithoutNewerApis() ? ::testing::AddGlobalTestEnvironment(new NewerApisTakenAway) : nullptr;

TEST(Win32XmlDocument, TheXpRunIsOneAndHasNoNewerApis)
{
    if (!WithoutNewerApis()) GTEST_SKIP() << "not the XP run";
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwMajorVersion, 5u)
        << "Wine reports Windows " << version.dwMajorVersion << "." << version.dwMinorVersion;
    for (platform::compat::NewerApi api : platform::compat::kNewerApis) EXPECT_FALSE(platform::compat::Has(api));
}

TEST(Win32XmlDocument, DomServiceStarts)
{
    ASSERT_NE(NewTestXmlDocument(), nullptr);
}

// A profile the host holds open without sharing cannot be read; it must not be replaced either.
TEST(Win32XmlDocument, LockedFileIsLeftUnchanged)
{
    ProfileFolder folder;
    const std::string before = "<profile><Host>keep</Host></profile>";
    folder.Write(before);
    HANDLE lock = CreateFileA(folder.Location().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    {
        auto store = folder.Open();
        EXPECT_EQ(store->ReadInt(kS, "Stepsize", 4), 4);
        store->WriteInt(kS, "Stepsize", 1);
    }
    CloseHandle(lock);
    EXPECT_EQ(folder.Read(), before);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"profile.xml"});
}

// The diagnostics say why a profile failed to load: the parser's reason, or the system's.
TEST(Win32XmlDocument, SaysWhyALoadFailed)
{
    ProfileFolder folder;
    folder.Write("<profile><Orvane_K7V_Pendant><Stepsize>1</Oops></profile>");
    auto document = NewTestXmlDocument();
    ASSERT_EQ(document->Load(folder.Location()), settings::XmlLoadResult::Malformed);
    EXPECT_FALSE(document->Why().empty());

    HANDLE lock = CreateFileA(folder.Location().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(document->Load(folder.Location()), settings::XmlLoadResult::Unreadable);
    EXPECT_FALSE(document->Why().empty());
    CloseHandle(lock);
}

// A link made by the system Wine runs on, named by the test set-up (which also checks afterwards
// that it is still a link): the save goes to the file it names. The XP run follows no link and saves
// under the link's own name; its set-up checks that nothing of the host's was lost.
TEST(Win32XmlDocument, LinkOfTheUnderlyingSystemIsFollowed)
{
    const char* link = std::getenv("K7V_LINKED_PROFILE");
    if (!link || !*link) GTEST_SKIP() << "K7V_LINKED_PROFILE names no link";
    auto store = std::make_unique<settings::XmlProfile>(NewTestXmlDocument(), link);
    store->WriteInt(kS, "Xreverse", 1);
    EXPECT_EQ(store->Save(), settings::XmlSaveResult::Saved);
    store.reset();
    EXPECT_EQ(settings::XmlProfile(NewTestXmlDocument(), link).ReadInt(kS, "Xreverse", 0), 1);
}

// The host's thread may already run COM in either apartment; the store works in both and leaves
// the thread's COM as it found it.
TEST(Win32XmlDocument, WorksWhereComIsAlreadyStarted)
{
    for (DWORD model : {DWORD{COINIT_APARTMENTTHREADED}, DWORD{COINIT_MULTITHREADED}}) {
        ProfileFolder folder;
        HRESULT again = E_FAIL;
        std::thread([&] {
            HRESULT started = CoInitializeEx(nullptr, model);
            {
                auto store = folder.Open();
                store->WriteInt(kS, "DelaySteps", 30);
                EXPECT_EQ(store->ReadInt(kS, "DelaySteps", 0), 30);
            }
            again = CoInitializeEx(nullptr, model);  // S_FALSE: still started
            if (SUCCEEDED(again)) CoUninitialize();
            if (SUCCEEDED(started)) CoUninitialize();
        }).join();
        EXPECT_EQ(again, S_FALSE) << model;
        EXPECT_EQ(folder.Open()->ReadInt(kS, "DelaySteps", 0), 30) << model;
    }
}

}  // namespace
}  // namespace k7v::test
