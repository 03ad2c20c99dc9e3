// The reports one poll cycle reads, decoded once into the PendantInput the controller takes: the
// newest report's controls, the buttons pressed in any of them, and the wheel's movement from
// report to report as signed counts.
#pragma once

#include <cstdint>

#include "control/pendant_input.h"
#include "control/report_layout.h"

namespace k7v::control {

// The wheel movement read from the pendant but not yet handed on. A poll cycle may read several
// reports, and the steps between them add up here. Each cycle hands on at most the 127 counts that
// the 8-bit counter tells apart in one step, so a turn of more than that between two cycles is
// never read as a turn the other way. Movement piled up while the host held the cycles back is
// kept for two cycles at most, so the machine does not go on moving long after the hand stopped.
// A step counts for the selector positions of the report it arrives with: once either selector
// moves, the counts turned before and not yet handed on are dropped, never run for the new axis
// or step size.
class WheelBacklog {
public:
    static constexpr int kPerCycle = 127;
    static constexpr int kMost = 2 * kPerCycle;

    // The first report of a connection: where the wheel stands. Nothing has moved yet.
    constexpr void Start(std::uint32_t word0, std::uint32_t word1)
    {
        pending_ = 0;
        Remember(word0, word1);
    }
    // A later report: its step from the report before is added.
    constexpr void Read(std::uint32_t word0, std::uint32_t word1)
    {
        if (SelectorsOf(word0, word1) != selectors_) pending_ = 0;
        pending_ = Clamp(pending_ + SignedWheelStep(count_, WheelCountOf(word0)), kMost);
        Remember(word0, word1);
    }
    // The counts for this cycle; the rest stays for the next.
    constexpr int Hand()
    {
        const int handed = Clamp(pending_, kPerCycle);
        pending_ -= handed;
        return handed;
    }

private:
    static constexpr int Clamp(int v, int bound) { return v < -bound ? -bound : v > bound ? bound : v; }
    // Both selector positions in one number, for telling whether either has moved.
    static constexpr int SelectorsOf(std::uint32_t word0, std::uint32_t word1)
    {
        return AxisSelectorOf(word0) << 8 | ModeSelectorOf(word1);
    }
    constexpr void Remember(std::uint32_t word0, std::uint32_t word1)
    {
        count_ = WheelCountOf(word0);
        selectors_ = SelectorsOf(word0, word1);
    }

    int pending_ = 0;
    int count_ = 0;      // the wheel counter of the last report read
    int selectors_ = 0;  // and its selector positions
};

class ReportDecoder {
public:
    // A new poll cycle: no button has been seen in it yet.
    constexpr void BeginCycle() { heldButtons_ = 0; }

    // One report read. The first report a decoder reads, and the first read after DropMovement,
    // only set where the wheel stands; after that each report's step from the one before counts,
    // also in the same cycle.
    constexpr void Read(const std::uint8_t* report)
    {
        word0_ = ReportWord(report, 0);
        word1_ = ReportWord(report, 4);
        if (referenceDue_) {
            wheel_.Start(word0_, word1_);
            referenceDue_ = false;
        } else {
            wheel_.Read(word0_, word1_);
        }
        heldButtons_ |= word0_ & kButtonBits;
    }

    // A new link, or reports read that may not be in the order the pendant sent them: the movement
    // not yet handed on is dropped, and the next report read sets where the wheel stands again.
    // The newest report's controls and the buttons of the cycle still count.
    constexpr void DropMovement()
    {
        wheel_.Start(word0_, word1_);
        referenceDue_ = true;
    }

    // What the controller takes in this cycle. `fresh`: a report was read in it; without one the
    // newest report's controls stand again.
    constexpr PendantInput Take(bool fresh)
    {
        const std::uint32_t word0 = word0_ | heldButtons_;
        PendantInput input;
        input.wheelSteps = wheel_.Hand();
        input.wheelSpeed = WheelSpeedOf(word0);
        input.axisSelector = AxisSelectorOf(word0);
        input.modeSelector = ModeSelectorOf(word1_);
        input.suspend = SuspendButtonOf(word0) != 0;
        input.command = CommandButtonOf(word0) != 0;
        input.fresh = fresh;
        return input;
    }

private:
    WheelBacklog wheel_;
    std::uint32_t word0_ = 0;  // the newest report read
    std::uint32_t word1_ = 0;
    std::uint32_t heldButtons_ = 0;  // button bits pressed in any report read this cycle
    bool referenceDue_ = true;       // the next report read only sets where the wheel stands
};

}  // namespace k7v::control
