// Every way a continuous jog can end leaves the axis's jog block stopped, with one "ENDJOG" in the
// cycle that ends it, and the burst's owed DoButton(205) sent exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "device_fixture.h"
#include "host/host_fields.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

struct Input {
    int wheel = 0;
    int speed = 0;
    int axisSelector = 1;
    int modeSelector = 4;  // speed jog
    bool suspend = false;

    device::PendantReport Bytes() const
    {
        return PendantBytes({.wheelCount = wheel & 0xFF,
                             .wheelSpeed = speed,
                             .axisSelector = axisSelector,
                             .suspend = suspend ? 1 : 0,
                             .modeSelector = modeSelector});
    }
};

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A jog on X, started by the wheel, with the host asking for the burst buttons (LED 15).
class JogEndTest : public PendantWindowTest {
protected:
    void StartJog(int modeSelector)
    {
        // Each case of a table starts from a still host.
        lasting = control::LastingState{};
        settings = settings::PendantSettings::Defaults();
        std::fill(fake.motion.begin(), fake.motion.end(), 0);
        AddPendant();
        ASSERT_TRUE(Start());
        fake.led[83] = true;
        fake.led[15] = true;
        fake.dro[3] = 50.0;
        fake.Set(f::HostAxisVelocity[0], 1000);
        settings.DelaySteps = 0;
        in = Input{.modeSelector = modeSelector};
        Cycle();
        Turn(6);
        ASSERT_EQ(fake.Get(f::JogStop[0]), 0) << "precondition: the block runs";
        ASSERT_EQ(fake.Get(f::JogRun[0]), 1);
        log = fake.TakeActions();
        ASSERT_EQ(Count(log, "Code(DOJOG)"), 1);
        ASSERT_EQ(Count(log, "DoButton(204)"), 1);
        log.clear();
    }

    // The pendant sends `in`, then a poll period passes.
    void Cycle()
    {
        bus->Send(kPendantPath, in.Bytes());
        NextPeriod();
    }
    void Turn(int counts)
    {
        in.wheel += counts;
        in.speed = 40;
        Cycle();
    }
    void Rest()
    {
        in.speed = 0;
        Cycle();
    }
    void Updates(int n)
    {
        for (int i = 0; i < n; ++i) lasting.ticks.OnUpdate();
    }
    std::vector<std::string> Take()
    {
        auto lines = fake.TakeActions();
        log.insert(log.end(), lines.begin(), lines.end());
        return lines;
    }
    control::ControlState& State() { return test::StateOf(shuttle->Controller()); }

    Input in;
    std::vector<std::string> log;  // every action after the jog started
};

TEST_F(JogEndTest, EveryEndStopsTheBlockWithOneEndjogInTheSameCycle)
{
    struct Case {
        const char* name;
        int modeSelector;
        std::function<void()> end;  // the cycle (or host step) that ends the jog
        bool windowGone = false;
    };
    const Case cases[] = {
        {"burst over: three Update calls between two cycles as the wheel stops", 4,
         [this] {
             Updates(3);
             Rest();
         }},
        {"mode selector leaves the speed jog", 4,
         [this] {
             in.modeSelector = 1;
             Turn(3);
         }},
        {"mode selector leaves the rate jog", 5,
         [this] {
             in.modeSelector = 6;
             Rest();
         }},
        {"rate jog: the start count wraps below a large delay", 5,
         [this] {
             settings.DelaySteps = 500;
             State().StartCounts = 29995;
             Turn(6);  // past 30000: the count winds back to 400 after this jog decision
             Take();
             Turn(6);  // 406 counts, below the delay
         }},
        {"suspend pressed as the wheel stops", 4,
         [this] {
             in.suspend = true;
             Rest();
         }},
        {"the host's stop flag", 4,
         [this] {
             fake.Set(f::HostStopFlag, 1);
             Turn(3);
         }},
        {"axis selector turned to an adjustment: an axis change and a function change at once", 4,
         [this] {
             in.axisSelector = 6;
             Turn(3);
         }},
        {"the host's jog LED goes dark while the wheel turns", 4,
         [this] {
             fake.led[83] = false;
             Turn(3);
         }},
        {"removal", 4, [this] { window->NotifyRemoval(kPendantPath); }},
        {"window destroyed", 4, [this] { shuttle.reset(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        StartJog(c.modeSelector);
        c.end();
        const auto ending = Take();
        EXPECT_EQ(fake.Get(f::JogStop[0]), 1) << "the block is stopped in the cycle that ends the jog";
        EXPECT_EQ(Count(ending, "Code(ENDJOG)"), 1);
        EXPECT_EQ(Count(ending, "Code(DOJOG)"), 0);
        if (c.windowGone) {
            EXPECT_EQ(Count(log, "DoButton(205)"), 1);
            continue;
        }
        // Whatever follows (the pendant at rest, the suspend released, the host's Update calls),
        // the block stays stopped and the burst's 205 comes exactly once.
        in.suspend = false;
        for (int i = 0; i < 4; ++i) {
            Rest();
            Updates(2);
        }
        EXPECT_EQ(Count(Take(), "Code(DOJOG)"), 0);
        EXPECT_EQ(fake.Get(f::JogStop[0]), 1);
        EXPECT_EQ(Count(log, "DoButton(205)"), 1);
        EXPECT_FALSE(State().JogActive);
    }
}

TEST_F(JogEndTest, RemovalAfterTheHostStopFlagEndedTheBurstFindsTheBlockStopped)
{
    StartJog(4);
    fake.Set(f::HostStopFlag, 1);
    Turn(3);
    fake.Set(f::HostStopFlag, 0);
    window->NotifyRemoval(kPendantPath);
    Take();
    EXPECT_EQ(fake.Get(f::JogStop[0]), 1);
    EXPECT_EQ(Count(log, "Code(ENDJOG)"), 1);
    EXPECT_EQ(Count(log, "DoButton(205)"), 1);
}

TEST_F(JogEndTest, AReportDecodedAgainForWantOfANewOneNeverKeepsTheBurstAlive)
{
    // The pendant falls silent mid-jog while its link stays up; its last report still shows the
    // wheel's speed. For a second every cycle can only decode that report again, and the host
    // calls Update once a cycle. A report read in no cycle is no sign that the wheel turns: the
    // burst runs down as at a rest, its "ENDJOG" only until the Update calls have run the wheel's
    // active ticks down, then one DoButton(205) and silence; not one "ENDJOG" a cycle for good.
    for (const int modeSelector : {4, 5}) {
        SCOPED_TRACE(modeSelector == 4 ? "speed jog" : "rate jog");
        Restart();
        StartJog(modeSelector);
        std::vector<std::string> silence;
        for (int cycle = 0; cycle < 40; ++cycle) {
            NextPeriod();
            Updates(1);
            const auto actions = Take();
            if (cycle >= control::kWheelActiveTicks + 1) {
                EXPECT_EQ(actions, std::vector<std::string>{}) << "cycle " << cycle << ": the burst is over";
            }
            silence.insert(silence.end(), actions.begin(), actions.end());
        }
        EXPECT_EQ(Count(silence, "Code(ENDJOG)"), control::kWheelActiveTicks - 1);
        EXPECT_EQ(Count(silence, "DoButton(205)"), 1);
        EXPECT_LE(Count(silence, "Code(DOJOG)"), 1) << "the cycle after the last movement may still jog";
        EXPECT_EQ(fake.Get(f::JogStop[0]), 1);
        EXPECT_FALSE(State().JogActive);
        // The pendant speaks again, its wheel turning: a new burst starts.
        Turn(3);
        EXPECT_EQ(Count(Take(), "DoButton(204)"), 1);
    }
}

TEST_F(JogEndTest, RandomSessionsNeverLeaveABlockRunningThatThePlugInDoesNotDrive)
{
    // Seeded random sessions: reports in every function, the wheel turning and stopping, suspend,
    // axis changes, the host's stop flag and up to three Update calls between two cycles. After
    // every cycle, a block left running is the one the plug-in is driving; after the pendant is
    // pulled out, none is.
    std::mt19937 random(20261212);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int session = 0; session < 300; ++session) {
        SCOPED_TRACE(session);
        Restart();
        StartJog(pick(2) ? 4 : 5);
        for (int step = 0; step < 40; ++step) {
            const int what = pick(10);
            if (what == 0) in.modeSelector = pick(7);
            if (what == 1) in.axisSelector = 1 + pick(7);
            if (what == 2) in.suspend = !in.suspend;
            if (what == 3) fake.Set(f::HostStopFlag, pick(4) == 0 ? 1 : 0);
            if (pick(2)) {
                in.wheel += 1 + pick(8);
                in.speed = 10 + pick(100);
            } else {
                in.speed = 0;
            }
            Cycle();
            Updates(pick(4));
            const int running = State().RunningJogAxis;
            for (int axis = 0; axis < host::kAxisCount; ++axis) {
                const bool leftRunning = fake.Get(f::JogRun[axis]) == 1 && fake.Get(f::JogStop[axis]) == 0;
                if (axis != running) {
                    ASSERT_FALSE(leftRunning) << "step " << step << " axis " << axis;
                }
            }
        }
        window->NotifyRemoval(kPendantPath);
        for (int axis = 0; axis < host::kAxisCount; ++axis)
            ASSERT_FALSE(fake.Get(f::JogRun[axis]) == 1 && fake.Get(f::JogStop[axis]) == 0) << axis;
        fake.Set(f::HostStopFlag, 0);
        fake.Take();
    }
}

}  // namespace
}  // namespace k7v::test
