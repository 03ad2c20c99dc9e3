// The whole poll cycle through the pendant window allocates nothing once it has settled: the read on
// the simulated bus however the reports arrive, decoding, every pendant function with its host calls
// and the ways a jog ends, and the feedback report.
#include <gtest/gtest.h>

#include <algorithm>

#include "device_fixture.h"
#include "host/host_fields.h"
#include "support/alloc_counter.h"
#include "support/quiet_host.h"
#include "support/sim_pendant.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

// How the pendant's reports reach the bus: one each cycle, or in turn at once, within the cycle's
// wait, after it, and not at all.
enum class Arrival { EveryCycle, Mixed };
// Mixed, by cycle: at once, within the next cycle's 5 ms wait, after it, and (the last) none.
constexpr std::int64_t kMixedDelayMs[4] = {0, 28, 40, 0};

// What else happens while the wheel turns.
struct Conditions {
    bool busyInTurn = false;   // the host is busy every other cycle: counts are held, then caught up
    double rotation = 0.0;     // the host's rotation angle
    bool joggingOff = false;   // LED 83 dark: the status text is replaced in place
    bool interrupted = false;  // the command button, a held suspend and the host's stop flag in turn
    Arrival arrival = Arrival::EveryCycle;
    int stepJogRate = -1;           // a setting other than the default, where >= 0
    int velocityInAuto = -1;        // ... a sensitivity outside the ten levels, where >= 0
    int unplugAt = -1;              // the cycle in which the pendant is pulled out mid-jog
    bool noRemovalMessage = false;  // ... and its failed reads alone let it go
    bool writesHeld = false;        // the pendant holds its feedback reports back for nine cycles in ten
};

struct AllocCase {
    const char* name;
    int axisSelector, modeSelector;
    int mode;                   // the PendantMode the selectors give
    const std::uint64_t* work;  // the host action that shows the function ran
    Conditions with = {};
};

TEST_F(PendantWindowTest, ThePollCycleAllocatesNothing)
{
    const AllocCase cases[] = {
        {"1, no function", 1, 0, 1, nullptr},
        {"1, reports at once, within the wait, after it and none", 1, 0, 1, nullptr, {.arrival = Arrival::Mixed}},
        {"2, speed jog", 1, 4, 2, &tally.jogs},
        {"2, sensitivity outside the list", 3, 4, 2, &tally.jogs, {.velocityInAuto = 42}},
        {"2, buttons, suspend and stop flag", 1, 4, 2, &tally.buttons, {.interrupted = true}},
        {"2, jogging off", 1, 4, 2, nullptr, {.joggingOff = true}},
        {"2, pendant pulled out mid-jog", 2, 4, 2, &tally.jogs, {.unplugAt = 200}},
        {"2, pulled out, no removal message", 2, 4, 2, &tally.jogs, {.unplugAt = 200, .noRemovalMessage = true}},
        {"2, feedback writes held back", 1, 4, 2, &tally.jogs, {.writesHeld = true}},
        {"3, rate jog", 2, 5, 3, &tally.jogs},
        {"3, reports at once, within the wait, after it and none", 2, 5, 3, &tally.jogs, {.arrival = Arrival::Mixed}},
        {"4, jog rate", 6, 0, 4, &tally.droWrites},
        {"5, step rate", 4, 0, 5, &tally.droWrites},
        {"6, DRO 74", 5, 0, 6, &tally.droWrites},
        {"9, straight", 1, 1, 9, &tally.straightMoves},
        {"9, catch-up after a busy host", 3, 1, 9, &tally.moves, {.busyInTurn = true}},
        {"9, rotated", 1, 1, 9, &tally.rotatedMoves, {.rotation = 30.0}},
        {"9, step rate 0", 1, 1, 9, &tally.moves, {.stepJogRate = 0}},
        {"9, jogging off", 1, 1, 9, nullptr, {.joggingOff = true}},
        {"10, straight", 2, 2, 10, &tally.straightMoves},
        {"11, rotated", 2, 3, 11, &tally.rotatedMoves, {.rotation = 45.0}},
        {"12, axis action", 7, 6, 12, &tally.buttons},
    };
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        AddPendant();
        // The host only counts, so that the only heap use a cycle can show is the plug-in's own.
        Quieten(fake);
        settings = settings::PendantSettings::Defaults();
        settings.DelaySteps = 5;
        if (c.with.stepJogRate >= 0) settings.StepJogRate = c.with.stepJogRate;
        if (c.with.velocityInAuto >= 0) settings.VelocityInAuto = c.with.velocityInAuto;
        ASSERT_TRUE(Start());
        Quieten(fake);
        fake.led[83] = !c.with.joggingOff;
        fake.led[15] = true;
        fake.led[800] = true;  // the feedback report carries the LED
        fake.dro[3] = 40.0;
        fake.dro[821] = 90.0;
        for (int axis = 0; axis < host::kAxisCount; ++axis) fake.Set(f::HostAxisVelocity[axis], 1000.0);
        fake.Set(f::HostRotationAngle, c.with.rotation);
        fake.Set(f::HostStopFlag, 0);

        const device::DeviceNotice removal{true, kPendantPath};
        int wheel = 0;
        int sent = 0;
        int heldMost = 0;
        // One cycle. The wheel turns three counts a cycle and reverses every 40 cycles; the host, when the
        // case says so, is busy every other cycle, so held counts go out when it is free again.
        auto cycle = [&](int i) {
            const bool odd = i % 2 == 1;
            const int phase = i % 40;
            if (c.with.busyInTurn) fake.dro[22] = odd ? 0.0 : 25.0;
            if (!(c.with.busyInTurn && odd)) wheel = (wheel + ((i / 40) % 2 ? -3 : 3)) & 0xFF;
            if (c.with.interrupted) fake.Set(f::HostStopFlag, phase >= 30 && phase < 34 ? 1 : 0);
            if (c.with.writesHeld && i % 10 == 0) bus->HoldWrites(kPendantPath, bus->Now() + 240);
            if (i == c.with.unplugAt) {
                // The system's removal message, as the window receives it; the notice itself is
                // made beforehand, as the system makes it.
                bus->Unplug(kPendantPath);
                if (!c.with.noRemovalMessage) shuttle->OnDeviceChange(device::DeviceChange::Removal, &removal);
            }
            const device::PendantReport report = PendantBytes({
                .wheelCount = wheel,
                .wheelSpeed = c.mode == 12 && odd ? 0 : 40,  // mode 12 acts on each start of a movement
                .axisSelector = c.axisSelector,
                .suspend = c.with.interrupted && phase >= 20 && phase < 24,
                .command = c.with.interrupted && phase % 8 == 0,
                .modeSelector = c.modeSelector,
            });
            const bool send = c.with.arrival == Arrival::EveryCycle || i % 4 != 3;
            const std::int64_t delay = c.with.arrival == Arrival::EveryCycle ? 0 : kMixedDelayMs[i % 4];
            if (send && bus->SendAt(kPendantPath, report, bus->Now() + delay)) ++sent;
            NextPeriod();
            if (i % 4 == 3) lasting.ticks.OnUpdate();
            heldMost = std::max(heldMost, test::StateOf(shuttle->Controller()).StepAccumulator);
        };
        for (int i = 0; i < 40; ++i) cycle(i);  // the mode change, the first burst, the saved DROs
        tally = {};
        sent = 0;
        const std::size_t deliveredBefore = bus->Find(kPendantPath)->reportsDelivered;
        const std::size_t writesBefore = bus->Find(kPendantPath)->writeCount;
        std::size_t allocations = 0;
        {
            AllocationCounter counter;
            for (int i = 40; i < 240; ++i) cycle(i);
            allocations = counter.Count();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(test::StateOf(shuttle->Controller()).PendantMode, c.mode);
        if (c.work) {
            EXPECT_GT(*c.work, 0u) << "the function did its work";
        }
        const platform::SimDevice& pendant = *bus->Find(kPendantPath);
        if (c.with.unplugAt < 0) {
            EXPECT_EQ(pendant.reportsDelivered - deliveredBefore, static_cast<std::size_t>(sent))
                << "every report sent was read";
            // Held back, each ten cycles write the report held and the first one after the hold.
            EXPECT_EQ(pendant.writeCount - writesBefore, c.with.writesHeld ? 40u : 200u)
                << "a feedback report every cycle";
        } else {
            EXPECT_FALSE(test::StateOf(shuttle->Controller()).JogActive) << "the jog ended with the pendant";
            EXPECT_EQ(fake.Get(f::JogStop[1]), 1);
            EXPECT_EQ(shuttle->Link().DeviceConnected, 0);
        }
        if (c.with.joggingOff) {
            EXPECT_EQ(fake.StatusText(), " Jog OFF. ");
            EXPECT_EQ(tally.jogs + tally.moves, 0u);
        }
        if (c.with.busyInTurn) {
            EXPECT_GT(heldMost, 0) << "counts were held back for the busy host";
        }
    }
}

}  // namespace
}  // namespace k7v::test
