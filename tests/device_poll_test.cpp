// The 25 ms poll cycle: the RestoreG90 refresh, reading one report within the bounded wait, and
// the feedback report.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device_fixture.h"
#include "diag/log.h"
#include "host/host_fields.h"
#include "support/alloc_counter.h"
#include "support/quiet_host.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

class PollCycleTest : public PendantWindowTest {
protected:
    void SetUp() override
    {
        AddPendant();
        ASSERT_TRUE(Start());
    }
    platform::SimDevice& Pendant() { return *bus->Find(kPendantPath); }
    std::uint8_t& RestoreG90() { return test::StateOf(shuttle->Controller()).RestoreG90; }
};

TEST_F(PollCycleTest, RestoreG90FollowsTheHostOnlyWhileItIsIdle)
{
    struct Case {
        const char* name;
        int busy, machineB, motionB, noG90;
        std::uint8_t before, after;
    };
    const Case cases[] = {
        {"idle, G90 wanted", 0, 0, 0, 0, 0, 1},          {"idle, no G90", 0, 0, 0, 1, 1, 0},
        {"busy flag keeps the value", 1, 0, 0, 1, 1, 1}, {"machine counts differ", 0, 3, 0, 1, 1, 1},
        {"motion counts differ", 0, 0, 3, 0, 0, 0},
    };
    EXPECT_EQ(RestoreG90(), 1) << "before any refresh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Set(f::HostBusyFlag, c.busy);
        fake.Set(f::MachineCountA, 7);
        fake.Set(f::MachineCountB, 7 + c.machineB);
        fake.Set(f::MotionCountA, 9);
        fake.Set(f::MotionCountB, 9 + c.motionB);
        fake.Set(f::HostNoG90Flag, c.noG90);
        RestoreG90() = c.before;
        NextPeriod();
        EXPECT_EQ(RestoreG90(), c.after);
    }
}

TEST_F(PollCycleTest, AReportIsDecodedAtOnceWithinTheWaitOrInALaterCycle)
{
    // Already buffered: the read completes at once; another read is left waiting for the next.
    bus->Send(kPendantPath, Marked(1));
    window->Tick();
    EXPECT_EQ(DecodedMarker(), 1);
    EXPECT_TRUE(port->ReadOutstanding());

    // Sent 3 ms and exactly 5 ms into the cycle: the 5 ms wait takes it.
    struct InWait {
        int ms;
        std::uint8_t marker;
    };
    for (const InWait c : {InWait{3, 2}, InWait{5, 3}}) {
        bus->SendAt(kPendantPath, Marked(c.marker), bus->Now() + c.ms);
        window->Tick();
        EXPECT_EQ(DecodedMarker(), c.marker) << c.ms;
    }

    // Sent 6 ms into the cycle, just after the wait: this cycle decodes the previous report again,
    // and its read stays pending; the next cycle takes that read instead of starting another.
    bus->SendAt(kPendantPath, Marked(4), bus->Now() + 6);
    window->Tick();
    const int started = port->readsStarted;
    EXPECT_EQ(DecodedMarker(), 3);
    EXPECT_TRUE(port->ReadOutstanding());
    EXPECT_EQ(Pendant().writeCount, 4u) << "feedback goes out in every cycle";
    bus->Advance(25);  // the late report completes the read between cycles
    EXPECT_EQ(port->LastReportRead(), Marked(3)) << "the late report waits in the port's own buffer";
    window->Tick();
    EXPECT_EQ(DecodedMarker(), 4);
    EXPECT_EQ(port->readsStarted, started + 1) << "one new read, for the next report";

    // Nothing comes for a while: the last report is decoded again in every cycle, and the one read
    // waits on.
    for (int i = 0; i < 4; ++i) NextPeriod();
    EXPECT_EQ(DecodedMarker(), 4);
    EXPECT_EQ(port->readsStarted, started + 1);
    bus->Send(kPendantPath, Marked(5));  // completes the pending read as it arrives
    NextPeriod();
    EXPECT_EQ(DecodedMarker(), 5);
}

TEST_F(PollCycleTest, EachCycleDecodesTheNewestReportAndMissesNoButton)
{
    // Four reports between two cycles, the command button pressed and released among them.
    const device::PendantReport pressed = {0, 0, 0, 0x21, 0, 0, 0, 0};
    bus->Send(kPendantPath, Marked(1));
    NextPeriod();
    fake.Take();
    for (std::int64_t ms : {3, 8, 13}) bus->SendAt(kPendantPath, ms == 8 ? pressed : Marked(2), bus->Now() + ms);
    bus->SendAt(kPendantPath, Marked(9), bus->Now() + 18);
    NextPeriod();
    EXPECT_EQ(DecodedMarker(), 9) << "the newest report";
    EXPECT_EQ(fake.TakeActions(), std::vector<std::string>{"DoButton(1021)"}) << "the press was seen";
    NextPeriod();
    EXPECT_EQ(fake.TakeActions(), std::vector<std::string>{"DoButton(1021)"}) << "and then its release";
    EXPECT_EQ(Pendant().reportsDropped, 0u);

    // A full input buffer: every report is read in one cycle, and the newest decoded.
    for (int i = 0; i < 32; ++i) bus->Send(kPendantPath, Marked(static_cast<std::uint8_t>(100 + i)));
    NextPeriod();
    EXPECT_EQ(DecodedMarker(), 131);

    // The wheel counter is absolute: three counts in three reports make one move of three counts.
    fake.led[83] = true;
    bus->Send(kPendantPath, {0, 0, 0, 0x01, 0x01, 0, 0, 0});
    NextPeriod();
    for (std::uint8_t wheel : {1, 2, 3}) bus->Send(kPendantPath, {0, wheel, 20, 0x01, 0x01, 0, 0, 0});
    fake.Take();
    NextPeriod();
    const auto actions = fake.TakeActions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Code(G91G1 F100 X 0.0030)"), actions.end());
}

TEST_F(PollCycleTest, MovementBeyondHalfATurnBetweenCyclesIsHandedOnInItsOwnDirection)
{
    // The 8-bit counter tells at most 127 counts apart. Reports read in one cycle add their steps,
    // and each cycle hands on at most 127 of them, the rest in the next cycle.
    struct Case {
        const char* name;
        int start;
        std::vector<int> steps;  // one report each, all between two cycles
        std::vector<int> moves;  // the signed movement decoded in each following cycle
    };
    const Case cases[] = {
        {"three reports of +60 across the wrap", 250, {60, 60, 60}, {127, 53, 0}},
        {"three reports of -60 across the wrap", 10, {-60, -60, -60}, {-127, -53, 0}},
        {"half a turn in one report tells no direction", 0, {128}, {0, 0}},
        {"back and forth", 100, {100, -100, 5}, {5, 0}},
        {"no more than two cycles' worth is kept", 0, {100, 100, 100, 100, 100}, {127, 127, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        int wheel = c.start;
        bus->Send(kPendantPath, {0, static_cast<std::uint8_t>(wheel & 0xFF), 0, 0x01, 0, 0, 0, 0});
        NextPeriod();
        for (int step : c.steps) {
            wheel += step;
            bus->Send(kPendantPath, PendantBytes({.wheelCount = wheel & 0xFF, .wheelSpeed = 20, .axisSelector = 1}));
        }
        for (int expected : c.moves) {
            NextPeriod();
            EXPECT_EQ(test::StateOf(shuttle->Controller()).Input.wheelSteps, expected);
        }
    }
}

TEST_F(PollCycleTest, MovementLeftOverFromACycleNeverMovesUnderControlsChangedSince)
{
    // A fast turn of 200 counts on step x1, X: a cycle hands on 127 counts and keeps 73. Then the
    // selectors move while the wheel rests, in the next cycle or among the same cycle's reports;
    // the counts kept were turned for X at x1 and must not move another axis, nor X a hundred
    // times as far.
    struct Case {
        const char* name;
        std::uint8_t axisByte, modeByte;  // the selectors after the turn
        bool sameCycle;
    };
    const Case cases[] = {
        {"axis selector X to Y", 0x02, 0x01, false},
        {"mode selector x1 to x100", 0x01, 0x03, false},
        {"axis selector X to Y among the same cycle's reports", 0x02, 0x01, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        fake.led[83] = true;
        bus->Send(kPendantPath, {0, 0, 0, 0x01, 0x01, 0, 0, 0});
        NextPeriod();
        for (std::uint8_t wheel : {100, 200}) bus->Send(kPendantPath, {0, wheel, 20, 0x01, 0x01, 0, 0, 0});
        if (!c.sameCycle) NextPeriod();
        bus->Send(kPendantPath, {0, 200, 0, c.axisByte, c.modeByte, 0, 0, 0});
        fake.Take();
        NextPeriod();
        NextPeriod();
        for (const std::string& action : fake.TakeActions()) {
            EXPECT_EQ(action.find("G91G1"), std::string::npos) << action << ": the wheel did not turn";
        }
    }
}

TEST_F(PollCycleTest, TurnsAfterTheConnectionsFirstReportMoveAlsoInItsCycle)
{
    // Only the connection's first report is the wheel's reference. A pendant that sends faster
    // than the cycle runs has more reports queued by the first cycle: the counts turned after the
    // first one are real movement (report_lag's counts at 100 and 250 reports a second).
    fake.led[83] = true;
    bus->Send(kPendantPath, {0, 50, 0, 0x01, 0x01, 0, 0, 0});
    bus->Send(kPendantPath, {0, 51, 20, 0x01, 0x01, 0, 0, 0});
    bus->Send(kPendantPath, {0, 53, 20, 0x01, 0x01, 0, 0, 0});
    NextPeriod();
    NextPeriod();
    const auto actions = fake.TakeActions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Code(G91G1 F100 X 0.0030)"), actions.end())
        << "the three counts after the first report move";
}

TEST_F(PollCycleTest, ABurstBetweenTwoCyclesMovesItsCountsExactlyOrNothingWhenTheRingMayHaveOverflowed)
{
    // The host's thread is busy while the pendant sends one count a report. The ring asked for at
    // open holds 512 reports, so a burst that fits moves exactly its counts. A ring that overflowed
    // hands its oldest survivor out last: that cycle moves nothing, and the next report read is the
    // wheel's reference again.
    struct Case {
        const char* name;
        bool ringRefused;  // HidD_SetNumInputBuffers fails: the ring stays at 32
        int reports;
        int moved;  // the counts decoded in the cycles after the burst
    };
    const Case cases[] = {
        {"40 reports", false, 40, 40},
        {"100 reports", false, 100, 100},
        {"511 reports fill the ring but one: two cycles' worth is kept", false, 511, 254},
        {"600 reports overflow the ring", false, 600, 0},
        {"40 reports overflow a ring left at 32", true, 40, 0},
    };
    auto decoded = [this] { return test::StateOf(shuttle->Controller()).Input.wheelSteps; };
    // The plug-in's log lines, kept while the test runs.
    struct Log {
        Log() : previous(diag::SetLogSink(&Keep, this)) {}
        ~Log() { diag::SetLogSink(previous); }
        static void Keep(const char* line, void* self) { static_cast<Log*>(self)->lines.push_back(line); }
        bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
        diag::LogSink previous;
        std::vector<std::string> lines;
    } log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AddPendant().inputRingSetFails = c.ringRefused;
        log.lines.clear();
        ASSERT_TRUE(Start());
        EXPECT_EQ(log.Has("pendant input buffer left at 32 reports: HidD_SetNumInputBuffers failed: The parameter is "
                          "incorrect. (error 87)"),
                  c.ringRefused)
            << "a refused ring is said at the open";
        int wheel = 7;
        auto send = [&](int step) {
            wheel += step;
            bus->Send(kPendantPath, PendantBytes({.wheelCount = wheel & 0xFF, .wheelSpeed = 20, .axisSelector = 1}));
        };
        send(0);
        NextPeriod();
        for (int i = 0; i < c.reports; ++i) send(1);
        int moved = 0;
        for (int i = 0; i < 4; ++i) {
            NextPeriod();
            moved += decoded();
        }
        EXPECT_EQ(moved, c.moved);
        // The newest report stands as the wheel's reference: one more count moves one count, at
        // once or, after an overflow, from the report after the new reference.
        send(1);
        NextPeriod();
        const int first = decoded();
        send(1);
        NextPeriod();
        EXPECT_EQ(first + decoded(), c.moved == 0 ? 1 : 2);
    }
}

TEST_F(PollCycleTest, AFeedbackWriteThePendantHoldsNeverHoldsTheCycle)
{
    // A speed jog runs when the pendant stops taking feedback reports for 3 s. The wheel turns on
    // and comes to rest 132 ms into the stall; the host calls Update once a cycle.
    constexpr std::int64_t kStallMs = 3000;
    constexpr std::int64_t kRestMs = 132;
    fake.led[83] = true;
    fake.Set(f::HostAxisVelocity[0], 1000);
    int wheel = 0;
    bus->Send(kPendantPath, SpeedJog(wheel, 0));
    NextPeriod();
    const std::int64_t start = bus->Now();
    bus->HoldWrites(kPendantPath, start + kStallMs);
    const std::uint64_t written = Pendant().writeCount;
    std::int64_t stoppedMs = -1;
    while (bus->Now() - start < kStallMs) {
        const std::int64_t before = bus->Now();
        const bool turning = before + 25 - start < kRestMs;
        if (turning) wheel += 3;
        bus->Send(kPendantPath, SpeedJog(wheel, turning ? 40 : 0));
        NextPeriod();
        lasting.ticks.OnUpdate();
        const std::int64_t at = bus->Now() - start;
        ASSERT_EQ(bus->Now(), before + 25) << at << " ms into the stall: the cycle held the host's thread";
        if (at == 25) {
            EXPECT_EQ(fake.Get(f::JogStop[0]), 0) << "the jog runs";
        }
        if (stoppedMs < 0 && fake.Get(f::JogStop[0]) == 1) stoppedMs = at;
        if (at < kStallMs) {
            EXPECT_EQ(Pendant().writeCount, written) << at << " ms: a write beside the held one";
        }
    }
    EXPECT_GE(stoppedMs, kRestMs);
    EXPECT_LE(stoppedMs, kRestMs + 25) << "the jog ends in the cycle that reads the rest";
    // The pendant takes the held report when the stall ends, and every cycle writes again.
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t before = Pendant().writeCount;
        NextPeriod();
        EXPECT_EQ(Pendant().writeCount, before + 1);
        EXPECT_EQ(Pendant().LastWrite()[3], lasting.ticks.HeartbeatCounter & 0xFF) << "the newest feedback";
    }
}

TEST_F(PollCycleTest, APendantGoneDuringAWriteStallHasItsWriteCancelledBeforeItsHandleCloses)
{
    struct Case {
        const char* name;
        bool removalMessage;  // else its failed reads tell
    };
    for (const Case c : {Case{"removal message", true}, Case{"failed reads", false}}) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        bus->Send(kPendantPath, Marked(1));
        NextPeriod();
        bus->HoldWrites(kPendantPath, bus->Now() + 60000);
        NextPeriod();
        ASSERT_TRUE(port->WriteUnderWay());
        bus->Unplug(kPendantPath);
        if (c.removalMessage) {
            window->NotifyRemoval(kPendantPath);
        } else {
            NextPeriod();
        }
        EXPECT_EQ(Link().DeviceConnected, 0);
        EXPECT_FALSE(port->WriteUnderWay());
        EXPECT_EQ(bus->writesCancelled, 1);
        EXPECT_EQ(bus->faults.closedWithPendingWrite, 0);
        // Back again, the pendant gets its feedback in every cycle.
        bus->Replug(kPendantPath);
        window->NotifyArrival(kPendantPath);
        const std::uint64_t written = Pendant().writeCount;
        bus->Send(kPendantPath, Marked(2));
        NextPeriod();
        NextPeriod();
        EXPECT_EQ(Pendant().writeCount, written + 2);
    }
}

TEST_F(PollCycleTest, FeedbackCarriesTheLedAndTheHeartbeat)
{
    bus->Send(kPendantPath, Marked(1));
    NextPeriod();
    EXPECT_EQ(Pendant().LastWrite(), (device::PendantFeedback{0, 0, 0, 1, 0})) << "heartbeat 1 before the first Update";
    EXPECT_EQ(fake.Take(), std::vector<std::string>{"GetLED(800)"});

    fake.led[800] = true;
    for (int i = 0; i < 3; ++i) lasting.ticks.OnUpdate();
    NextPeriod();
    EXPECT_EQ(Pendant().LastWrite(), (device::PendantFeedback{0, 1, 0, 4, 0}));

    fake.led[800] = false;
    while (lasting.ticks.HeartbeatCounter != 255) lasting.ticks.OnUpdate();
    NextPeriod();
    EXPECT_EQ(Pendant().LastWrite(), (device::PendantFeedback{0, 0, 0, 255, 0}));
    lasting.ticks.OnUpdate();
    NextPeriod();
    EXPECT_EQ(Pendant().LastWrite()[3], 2);
}

TEST_F(PendantWindowTest, AHandleThatFailedToOpenIsSkipped)
{
    struct Case {
        const char* name;
        bool readFails, writeFails;
    };
    for (const Case c : {Case{"no read handle", true, false}, Case{"no write handle", false, true}}) {
        SCOPED_TRACE(c.name);
        Restart();
        platform::SimDevice& pendant = AddPendant();
        pendant.readOpenFails = c.readFails;
        pendant.writeOpenFails = c.writeFails;
        ASSERT_TRUE(Start());
        EXPECT_EQ(Link().DeviceConnected, 1);
        bus->Send(kPendantPath, Marked(8));
        NextPeriod();
        EXPECT_EQ(port->readsStarted == 0, c.readFails);
        EXPECT_EQ(DecodedMarker(), c.readFails ? 0 : 8);
        EXPECT_EQ(pendant.writeCount, c.writeFails ? 0u : 1u);
        EXPECT_EQ(bus->writesRefused, 0);
        EXPECT_EQ(fake.Take().back(), "GetLED(800)") << "decoding and feedback still run";
    }
}

}  // namespace
}  // namespace k7v::test
