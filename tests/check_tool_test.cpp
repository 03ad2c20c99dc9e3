// The pendant check tool on the simulated bus: device listing, the exit codes of each failure,
// report decoding, the LED test and the recording that the simulated host plays back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/hid_port.h"
#include "pendant_check.h"
#include "platform/sim/sim_hid_bus.h"
#include "platform/sim/temp_folder.h"
#include "player.h"
#include "session.h"
#include "support/sim_pendant.h"

namespace k7v::check {
namespace {

const std::string& kPendant = test::kPendantPath;
const std::string& kKeyboard = test::kKeyboardPath;

class BusClock : public Clock {
public:
    explicit BusClock(platform::SimHidBus& bus) : bus_(bus) {}
    std::int64_t NowMs() override { return bus_.Now(); }
    void Waited(unsigned ms) override { bus_.Advance(ms); }
    void Pause(unsigned ms) override { bus_.Advance(ms); }
    bool StopRequested() override { return bus_.Now() > 60000; }  // a runaway loop ends the test

private:
    platform::SimHidBus& bus_;
};

class CheckTool : public testing::Test {
protected:
    int Run(const Options& options)
    {
        auto port = bus.CreatePort();
        BusClock clock(bus);
        out.str("");
        const int code = RunCheck(*port, clock, options, out, "9.9.9 (test)");
        EXPECT_EQ(bus.faults.Total(), 0);
        EXPECT_EQ(bus.OpenHandleCount(), 0) << "every handle is closed at the end";
        return code;
    }

    platform::SimHidBus bus;
    std::ostringstream out;
};

TEST_F(CheckTool, ListsEveryDeviceAndSaysWhenThePendantIsMissing)
{
    bus.AddDevice(kKeyboard, 0x046D, 0xC31C);
    bus.AddDevice("\\\\?\\hid#locked", 0x1234, 0x5678).openFails = true;
    EXPECT_EQ(Run({}), kExitNoPendant);
    const std::string text = out.str();
    EXPECT_NE(text.find("HID devices (2):"), std::string::npos) << text;
    EXPECT_NE(text.find("1. vendor 046D product C31C  " + kKeyboard), std::string::npos) << text;
    EXPECT_NE(text.find("2. vendor and product not readable (Access is denied.)  \\\\?\\hid#locked"), std::string::npos)
        << text;
    EXPECT_NE(text.find("No pendant: none of the 2 HID devices has vendor 04D8 and product FCE6."), std::string::npos)
        << text;
}

TEST_F(CheckTool, ListOnlyFindsTheFirstPendantAndOpensNothing)
{
    bus.AddDevice(kKeyboard, 0x046D, 0xC31C);
    bus.AddDevice(kPendant, device::kPendantVendorId, device::kPendantProductId);
    Options options;
    options.listOnly = true;
    EXPECT_EQ(Run(options), kExitOk);
    EXPECT_NE(out.str().find("2. vendor 04D8 product FCE6  " + kPendant + "  <- the pendant"), std::string::npos);
    EXPECT_EQ(bus.Find(kPendant)->writeCount, 0u);
}

TEST_F(CheckTool, EachOpenFailureHasItsExitCodeAndAdvice)
{
    struct Case {
        bool readFails;
        std::uint32_t error;
        int exitCode;
        const char* says;
    };
    for (const Case c : {Case{true, platform::kSimAccessDenied, kExitAccessDenied, "Windows refused access"},
                         Case{false, platform::kSimSharingViolation, kExitInUse, "in use by another program"},
                         Case{true, platform::kSimDeviceNotConnected, kExitFailed, "Unplug the pendant"}}) {
        // Each case on a bus of its own, under the pendant's own path.
        const std::string path = kPendant + std::to_string(c.error);
        platform::SimDevice& pendant = bus.AddDevice(path, device::kPendantVendorId, device::kPendantProductId);
        (c.readFails ? pendant.readOpenFails : pendant.writeOpenFails) = true;
        pendant.openError = c.error;
        EXPECT_EQ(Run({}), c.exitCode) << c.error;
        bus.Unplug(path);  // the next case finds the next device
        EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("(error " + std::to_string(c.error) + ")"), std::string::npos) << out.str();
    }
}

TEST_F(CheckTool, APendantThatRefusesTheOpenForItsNumbersIsNamedByItsPath)
{
    // Windows refuses every open of the pendant, or (Wine 8) opens it and refuses every request:
    // its numbers cannot be read, but its path names them, in either case.
    struct Case {
        std::string path;
        bool openFails;  // else the attribute query fails
        std::uint32_t error;
        int exitCode;
    };
    std::string upper = kPendant;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Case cases[] = {
        {kPendant, true, platform::kSimAccessDenied, kExitAccessDenied},
        {upper, false, platform::kSimAccessDenied, kExitAccessDenied},
        {kPendant, true, platform::kSimSharingViolation, kExitInUse},
        {kPendant, true, platform::kSimFileNotFound, kExitNoPendant},  // gone since the listing
        {kKeyboard, true, platform::kSimAccessDenied, kExitNoPendant},
    };
    for (const Case& c : cases) {
        // Each case on a device of its own: the next case finds the next device.
        const std::string path = c.path + std::to_string(&c - cases);
        SCOPED_TRACE(path + " " + std::to_string(c.error));
        platform::SimDevice& device = bus.AddDevice(path, device::kPendantVendorId, device::kPendantProductId);
        (c.openFails ? device.openFails : device.attributesFail) = true;
        device.openError = c.error;
        EXPECT_EQ(Run({}), c.exitCode) << out.str();
        bus.Unplug(path);
        const bool named = out.str().find("path names vendor 04D8 and product FCE6") != std::string::npos;
        EXPECT_EQ(named, c.exitCode != kExitNoPendant) << out.str();
    }
}

TEST(CheckToolReport, DecodesEveryControl)
{
    struct Case {
        device::PendantReport bytes;
        int previousWheel;
        const char* line;
    };
    const Case cases[] = {
        {{0, 5, 30, 0x01, 1, 0, 0, 0},
         2,
         "   1.250 s  00 05 1E 01 01 00 00 00  wheel   5 (+3)  speed  30  axis 1 X  function 1 step x1"},
        // Across the wrap, both ways; buttons in byte 3, bits 4 and 5.
        {{0, 1, 0, 0x32, 3, 0, 0, 0},
         254,
         "   1.250 s  00 01 00 32 03 00 00 00  wheel   1 (+3)  speed   0  axis 2 Y  function 3 step x100  SUSPEND  "
         "COMMAND"},
        {{0, 254, 9, 0x17, 5, 0, 0, 0},
         1,
         "   1.250 s  00 FE 09 17 05 00 00 00  wheel 254 (-3)  speed   9  axis 7 A  function 5 rate jog  SUSPEND"},
        // An adjustment position of the axis selector gives a function of its own.
        {{0, 0, 0, 0x06, 0, 0, 0, 0},
         -1,
         "   1.250 s  00 00 00 06 00 00 00 00  wheel   0 (+0)  speed   0  axis 6 adjust DRO 3  function 0 no function"},
        {{0, 0, 0, 0x03, 0x80, 0, 0, 0},
         0,
         "   1.250 s  00 00 00 03 80 00 00 00  wheel   0 (+0)  speed   0  axis 3 Z  function 0 no function  (selectors "
         "choose no function)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeReport(c.bytes.data(), c.previousWheel, 1250), c.line);
}

TEST_F(CheckTool, ShowsReportsLightsTheLedAndRecordsASessionThatPlaysBack)
{
    bus.AddDevice(kPendant, device::kPendantVendorId, device::kPendantProductId);
    // The LED test holds 1 s; the reports come after it.
    const std::pair<std::int64_t, device::PendantReport> sent[] = {
        {1000, {0, 0, 0, 0x01, 1, 0, 0, 0}},   // X, step x1
        {1050, {0, 3, 20, 0x01, 1, 0, 0, 0}},  // three counts up
        {1125, {0, 3, 0, 0x01, 1, 0, 0, 0}},   // rest
        {1400, {0, 3, 0, 0x21, 1, 0, 0, 0}},   // command button
    };
    for (const auto& [at, report] : sent) ASSERT_TRUE(bus.SendAt(kPendant, report, at));

    const platform::TempFolder folder("k7v-check-");
    const std::string file = folder.File("recorded.session");
    Options options;
    options.maxReports = 4;
    options.recordPath = file;
    EXPECT_EQ(Run(options), kExitOk) << out.str();

    const std::string text = out.str();
    EXPECT_NE(text.find("LED on"), std::string::npos);
    EXPECT_NE(text.find("wheel   3 (+3)  speed  20  axis 1 X  function 1 step x1"), std::string::npos) << text;
    EXPECT_NE(text.find("COMMAND"), std::string::npos);
    // The first two feedback reports light the LED, then darken it; the heartbeat moves on.
    const platform::SimDevice& pendant = *bus.Find(kPendant);
    ASSERT_GE(pendant.writes.Size(), 3u);
    EXPECT_EQ(pendant.writes.At(0)[1], 1);
    EXPECT_EQ(pendant.writes.At(1)[1], 0);
    EXPECT_NE(pendant.writes.At(0)[3], pendant.writes.At(1)[3]);

    std::ifstream in(file);
    std::stringstream recorded;
    recorded << in.rdbuf();
    const hostsim::Session session = hostsim::ParseSession(recorded.str(), "recording");
    std::vector<std::string> steps;
    for (const hostsim::Step& s : session.steps) {
        if (s.op == hostsim::Op::Report)
            steps.push_back("raw " + std::to_string(s.bytes[1]) + "/" + std::to_string(s.bytes[3]));
        if (s.op == hostsim::Op::Tick) steps.push_back("tick " + std::to_string(s.a));
    }
    // Gaps of 50, 75 and 275 ms are 2, 3 and 11 poll ticks.
    EXPECT_EQ(steps, (std::vector<std::string>{"raw 0/1", "tick 2", "raw 3/1", "tick 3", "raw 3/1", "tick 11",
                                               "raw 3/33", "tick 1"}));

    // Anyone can play it through the simulated host: the command button reaches the host.
    std::ostringstream trace;
    hostsim::Trace t(trace, false);
    hostsim::Play(session, {folder.File("profile.xml"), false}, t);
    EXPECT_NE(trace.str().find("DoButton(1021)"), std::string::npos) << trace.str();
}

TEST_F(CheckTool, APendantPulledOutWhileReadingEndsWithAFailure)
{
    bus.AddDevice(kPendant, device::kPendantVendorId, device::kPendantProductId);
    ASSERT_TRUE(bus.SendAt(kPendant, {0, 0, 0, 0x01, 1, 0, 0, 0}, 10));
    Options options;
    options.ledTest = false;
    auto port = bus.CreatePort();
    // The clock pulls the pendant out once the first report has been read.
    class UnplugClock : public BusClock {
    public:
        UnplugClock(platform::SimHidBus& bus) : BusClock(bus), bus_(bus) {}
        void Waited(unsigned ms) override
        {
            BusClock::Waited(ms);
            if (bus_.Now() == 100) bus_.Unplug(kPendant);
        }

    private:
        platform::SimHidBus& bus_;
    } clock(bus);
    const int code = RunCheck(*port, clock, options, out, "test");
    EXPECT_EQ(code, kExitFailed);
    EXPECT_NE(
        out.str().find("The pendant stopped answering: ReadFile failed: The device is not connected. (error 1167)"),
        std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("1 reports"), std::string::npos);
}

TEST_F(CheckTool, APendantThatTakesNoFeedbackReportIsReportedAndItsWriteEndedBeforeItsHandle)
{
    // Its output stalls: the LED test's first report stays under way, so the second is not sent.
    bus.AddDevice(kPendant, device::kPendantVendorId, device::kPendantProductId);
    bus.HoldWrites(kPendant, 1000000);
    ASSERT_TRUE(bus.SendAt(kPendant, {0, 0, 0, 0x01, 1, 0, 0, 0}, 1100));
    Options options;
    options.maxReports = 1;
    EXPECT_EQ(Run(options), kExitFailed);
    EXPECT_NE(out.str().find("Writing the feedback report failed: the pendant has not taken the one before yet."),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("1 reports"), std::string::npos) << "the reports are read all the same";
    EXPECT_EQ(bus.writesCancelled, 1);
}

TEST(CheckToolOptions, ReadsTheCommandLineAndRefusesWhatItDoesNotKnow)
{
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--record", "r.session", "--reports", "5", "--no-led"}, o, error));
    EXPECT_EQ(o.recordPath, "r.session");
    EXPECT_EQ(o.maxReports, 5);
    EXPECT_FALSE(o.ledTest);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--reports", "0"}, {"--seconds", "x"}, {"--record"}, {"--colour"}}) {
        Options ignored;
        EXPECT_FALSE(ParseOptions(bad, ignored, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace k7v::check
