// A pendant that goes without its removal message reaching the plug-in: reads that keep failing
// count as the removal, and an arrival lets go of a link that no longer answers, so the pendant is
// found again wherever it comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "diag/log.h"
#include "host/host_fields.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

constexpr std::uint32_t kErrorGenFailure = 31;  // ERROR_GEN_FAILURE: a device that answers with an error

class SilentRemovalTest : public PendantWindowTest {
protected:
    void SetUp() override
    {
        previousSink_ = diag::SetLogSink(&SilentRemovalTest::Keep, this);
        lasting = control::LastingState{};
        fake.led[83] = true;
        fake.led[15] = true;  // the host asks for the burst buttons: DoButton(205) is owed
        fake.Set(f::HostAxisVelocity[0], 1000);
        for (int axis = 0; axis < host::kAxisCount; ++axis) fake.Set(f::JogStop[axis], 0);
        AddPendant();
        ASSERT_TRUE(Start());
    }
    void TearDown() override
    {
        diag::SetLogSink(previousSink_);
        PendantWindowTest::TearDown();
    }
    static void Keep(const char* line, void* self) { static_cast<SilentRemovalTest*>(self)->log.push_back(line); }
    bool Logged(const std::string& start) const
    {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    // A speed jog on X: its block runs and DoButton(205) is owed.
    void StartJog(const std::string& path = kPendantPath)
    {
        bus->Send(path, SpeedJog(0, 0));
        NextPeriod();
        bus->Send(path, SpeedJog(6, 40));
        NextPeriod();
        ASSERT_EQ(fake.Get(f::JogStop[0]), 0);
        ASSERT_EQ(fake.Get(f::JogRun[0]), 1);
        fake.Take();
        log.clear();
    }
    // The jog was stopped on every axis, with one "ENDJOG" and the owed DoButton(205).
    void ExpectJogEnded(const std::vector<std::string>& actions)
    {
        EXPECT_EQ(actions, (std::vector<std::string>{"Code(ENDJOG)", "DoButton(205)"}));
        for (int axis = 0; axis < host::kAxisCount; ++axis) EXPECT_EQ(fake.Get(f::JogStop[axis]), 1) << axis;
    }
    // The pendant's first report on the new link moves nothing; a turn after it jogs.
    void ExpectWorkingAgain(const std::string& path)
    {
        ASSERT_EQ(Link().DeviceConnected, 1);
        EXPECT_TRUE(bus->SamePath(Link().DevicePath, path));
        bus->Send(path, SpeedJog(90, 40));
        NextPeriod();
        EXPECT_EQ(fake.Get(f::JogStop[0]), 1) << "the first report is only the wheel's reference";
        bus->Send(path, SpeedJog(95, 40));
        NextPeriod();
        EXPECT_EQ(fake.Get(f::JogStop[0]), 0) << "a turn jogs again";
    }

    std::vector<std::string> log;

private:
    diag::LogSink previousSink_ = nullptr;
};

TEST_F(SilentRemovalTest, ReadsThatKeepFailingAreTheRemovalInTheCycleThatFindsThem)
{
    struct Case {
        const char* name;
        std::uint32_t goneError;
        bool unplug;  // else the pendant stays present and answers every read with an error
    };
    const Case cases[] = {
        {"pulled out: Windows' ERROR_DEVICE_NOT_CONNECTED", platform::kSimDeviceNotConnected, true},
        {"pulled out: Wine's ERROR_ACCESS_DENIED", platform::kSimAccessDenied, true},
        {"present, failing every read", kErrorGenFailure, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        StartJog();
        bus->Find(kPendantPath)->goneError = c.goneError;
        if (c.unplug) {
            bus->Unplug(kPendantPath);  // no removal message follows
        } else {
            bus->FailReads(kPendantPath, 1000, c.goneError);
        }
        const std::uint64_t writes = bus->Find(kPendantPath)->writeCount;
        NextPeriod();
        ExpectJogEnded(fake.TakeActions());
        EXPECT_EQ(Link().DeviceConnected, 0);
        EXPECT_FALSE(port->OpenForReading());
        EXPECT_FALSE(port->OpenForWriting());
        EXPECT_FALSE(port->ReadOutstanding());
        EXPECT_EQ(bus->Find(kPendantPath)->writeCount, writes) << "no feedback report to a pendant let go";
        EXPECT_TRUE(Logged("pendant taken as removed after 2 failed reads in a row: ReadFile failed"));
        for (int i = 0; i < 3; ++i) NextPeriod();
        EXPECT_EQ(fake.Take(), std::vector<std::string>{}) << "the cycles rest";

        // The pendant comes back: the next arrival searches for it again.
        if (c.unplug) {
            bus->Replug(kPendantPath);
        } else {
            bus->FailReads(kPendantPath, 0, 0);
        }
        window->NotifyArrival(kPendantPath);
        ExpectWorkingAgain(kPendantPath);
        // Its removal message, should it come late, finds nothing more to do.
        fake.Take();
        log.clear();
    }
}

TEST_F(SilentRemovalTest, FailedReadsCountOnlyInARowWithNoReportReadBetween)
{
    struct Case {
        const char* name;
        bool reportBetween;  // between the two failures; else only a read that waits in vain
        bool gone;
    };
    const Case cases[] = {
        {"one failed read, then a report", true, false},
        {"two failed reads, only a wait between", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        bus->Send(kPendantPath, Marked(6));
        NextPeriod();
        bus->FailReads(kPendantPath, 1, kErrorGenFailure);  // the pending read fails
        fake.Take();
        NextPeriod();
        EXPECT_EQ(Link().DeviceConnected, 1) << "one failed read is no removal";
        EXPECT_EQ(DecodedMarker(), 6) << "the previous report is decoded again";
        EXPECT_EQ(fake.Take(), std::vector<std::string>{"GetLED(800)"}) << "the cycle runs on";
        EXPECT_TRUE(port->ReadOutstanding()) << "the read was started again at once";
        if (c.reportBetween) {
            bus->Send(kPendantPath, Marked(7));
        }
        NextPeriod();
        bus->FailReads(kPendantPath, 1, kErrorGenFailure);
        NextPeriod();
        EXPECT_EQ(Link().DeviceConnected, c.gone ? 0 : 1);
        EXPECT_EQ(DecodedMarker(), c.reportBetween ? 7 : 6);
    }
}

TEST_F(SilentRemovalTest, AnArrivalLetsGoOfALinkThatNoLongerAnswersAndFindsThePendant)
{
    // Pulled out and plugged in again before any cycle read from it, and before any removal
    // message: the arrival finds the old link's handles open on a device that is gone.
    struct Case {
        const char* name;
        const std::string& path;  // where the pendant comes back
    };
    const Case cases[] = {
        {"the same port", kPendantPath},
        {"another port", kOtherPendantPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        StartJog();
        bus->Unplug(kPendantPath);
        if (c.path == kPendantPath) {
            bus->Replug(kPendantPath);
        } else {
            AddPendant(c.path);
        }
        window->NotifyArrival(c.path);
        ExpectJogEnded(fake.TakeActions());
        EXPECT_TRUE(Logged("device arrived and the open pendant no longer answers: HidD_GetAttributes failed"));
        EXPECT_TRUE(Logged("pendant opened: " + c.path));
        ExpectWorkingAgain(c.path);
    }
}

}  // namespace
}  // namespace k7v::test
