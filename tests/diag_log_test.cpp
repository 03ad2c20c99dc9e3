// The diagnostics a machinist reads in a debug-output viewer: what the pendant link and the profile
// store report, once per event, and that logging in the poll cycle allocates nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "diag/log.h"
#include "platform/posix/pugi_xml.h"
#include "platform/sim/temp_folder.h"
#include "settings/xml_profile.h"
#include "support/alloc_counter.h"
#include "support/quiet_host.h"

namespace k7v::test {
namespace {

// Collects the lines while it lives.
class LogLines {
public:
    // Installs Take as the sink, with this object as its context, and keeps the sink it replaces
    // so the destructor can put it back. Lines are collected only while the object lives, so each
    // test scopes one around exactly the calls whose output it checks.
    LogLines() { previous_ = diag::SetLogSink(&LogLines::Take, this); }
    ~LogLines() { diag::SetLogSink(previous_); }
    std::vector<std::string> lines;

private:
    // The sink is a plain function pointer with a void* context, so Take casts the context back to
    // the LogLines that registered it. It copies each line into a std::string, so the lines
    // outlive the call that passed them.
    static void Take(const char* line, void* self) { static_cast<LogLines*>(self)->lines.push_back(line); }
    diag::LogSink previous_ = nullptr;
};

using ::testing::ElementsAre;

TEST_F(PendantWindowTest, DiscoveryTellsWhatItLookedAtAndHowTheOpenWent)
{
    {
        LogLines log;
        // A keyboard next to the pendant, so discovery counts two HID devices and the message uses
        // the plural.
        bus->AddDevice(kKeyboardPath, 0x046D, 0xC31C);
        AddPendant();
        EXPECT_TRUE(Start());
        EXPECT_THAT(log.lines, ElementsAre("pendant found at " + kPendantPath + " after looking at 2 HID devices",
                                           "pendant opened: " + kPendantPath));
    }
    struct Case {
        bool present, readFails, writeFails;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, false, false, {"pendant not found among 1 HID devices (vendor 04D8, product FCE6)"}},
        {true,
         true,
         false,
         {"pendant found at " + kPendantPath + " after looking at 1 HID device",
          "pendant not opened for reading: CreateFileA failed: Access is denied. (error 5)"}},
        {true,
         false,
         true,
         {"pendant found at " + kPendantPath + " after looking at 1 HID device",
          "pendant not opened for writing: CreateFileA failed: Access is denied. (error 5)"}},
    };
    // Each case sets up its devices after Restart and opens its LogLines just before Start, so the
    // expected lines are exactly the ones that case's Start writes.
    for (const Case& c : cases) {
        Restart();
        if (c.present) {
            platform::SimDevice& pendant = AddPendant();
            // Only one direction of the open fails in each case, and the second message names it:
            // "for reading" or "for writing".
            pendant.readOpenFails = c.readFails;
            pendant.writeOpenFails = c.writeFails;
        } else {
            bus->AddDevice(kKeyboardPath, 0x046D, 0xC31C);
        }
        LogLines log;
        Start();
        EXPECT_EQ(log.lines, c.lines);
    }
}

TEST_F(PendantWindowTest, RemovalArrivalAndTheFirstFailedReadAreReportedOnce)
{
    AddPendant();
    ASSERT_TRUE(Start());
    // Opened after Start, so the discovery and open lines are not collected here.
    LogLines log;
    bus->Send(kPendantPath, Marked(1));
    NextPeriod();  // a working read
    for (int i = 0; i < 4; ++i) NextPeriod();
    // Pulled out, but the removal notice has not come yet: the failed reads let the pendant go.
    bus->Unplug(kPendantPath);
    // Five periods after the unplug give only two lines. The first failed read after working reads
    // is reported, and so is the second failed read in a row, at which the pendant is let go; the
    // later periods add nothing.
    for (int i = 0; i < 5; ++i) NextPeriod();
    EXPECT_THAT(log.lines, ElementsAre("pendant read failed after working reads: ReadFile failed: The device is not "
                                       "connected. (error 1167)",
                                       "pendant taken as removed after 2 failed reads in a row: ReadFile failed: The "
                                       "device is not connected. (error 1167)"));
    log.lines.clear();
    // The expected lines start with the arrival, so this late removal notice logs nothing once the
    // failed reads have let the pendant go.
    window->NotifyRemoval(kPendantPath);  // late: the pendant is let go already
    bus->Replug(kPendantPath);
    window->NotifyArrival(kPendantPath);
    EXPECT_THAT(log.lines, ElementsAre("device arrived: searching for the pendant again",
                                       "pendant found at " + kPendantPath + " after looking at 1 HID device",
                                       "pendant opened: " + kPendantPath));
    log.lines.clear();
    bus->Unplug(kPendantPath);
    window->NotifyRemoval(kPendantPath);  // in time: before any read failed
    EXPECT_THAT(log.lines, ElementsAre("pendant removed: " + kPendantPath));
}

TEST_F(PendantWindowTest, LoggingFailedReadsAndLettingThePendantGoInThePollCycleAllocateNothing)
{
    AddPendant();
    // The host only counts, so that the only heap use a cycle can show is the plug-in's own.
    Quieten(fake);
    ASSERT_TRUE(Start());
    Quieten(fake);
    // A sink that keeps the line in place, as the Windows one does.
    static char last[diag::kLogLineSize];
    const diag::LogSink previous = diag::SetLogSink([](const char* line, void*) { std::strcpy(last, line); });
    bus->Send(kPendantPath, Marked(1));
    NextPeriod();
    bus->Unplug(kPendantPath);
    std::size_t allocations = 0;
    {
        // The counter spans only the two periods after the unplug: the logged first failed read
        // and the logged release of the pendant.
        AllocationCounter counter;
        NextPeriod();
        NextPeriod();
        allocations = counter.Count();
    }
    diag::SetLogSink(previous);
    EXPECT_EQ(allocations, 0u);
    // last holds only the most recent line, so finding "taken as removed" there shows the second
    // period did log.
    EXPECT_NE(std::strstr(last, "pendant taken as removed"), nullptr) << last;
}

TEST(ProfileDiagnostics, SayWhyAProfileIsNotLoadedOrNotSaved)
{
    const platform::TempFolder folder("k7v-diag-");
    const std::string malformed = folder.File("malformed.xml");
    // StepJogRate is closed by </Oops>, so the document is not well-formed.
    std::ofstream(malformed) << "<profile><Orvane_K7V_Pendant><StepJogRate>5</Oops></profile>";
    // The folder inside the temporary folder is never created, so this path cannot be written.
    const std::string unwritable = (folder.Path() / "no-such-folder" / "profile.xml").string();
    {
        LogLines log;
        {
            settings::XmlProfile store(platform::CreatePugiXmlDocument(), malformed);
        }
        {
            settings::XmlProfile store(platform::CreatePugiXmlDocument(), unwritable);
        }
        // Exactly two lines: the unwritable path, which has no file to load, logs only that it was
        // not saved.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], "profile " + malformed +
                                    " cannot be loaded (not well-formed); settings take their defaults and the file "
                                    "is left as it was");
        EXPECT_EQ(log.lines[1], "profile " + unwritable +
                                    " not saved (file cannot be written: No such file or directory); the file is left "
                                    "as it was");
    }
}

}  // namespace
}  // namespace k7v::test
