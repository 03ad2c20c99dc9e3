// The record that the controller's cycle and the pendant functions share. The pendant window owns
// one, in its controller; it is created with the window and discarded with it.
#pragma once

#include <array>
#include <cstdint>

#include "control/pendant_input.h"
#include "control/pendant_types.h"

namespace k7v::control {

struct ControlState {
    PendantInput Input;  // what this cycle read
    int LastAxisSelector = 1;
    int PendantMode = kNoFunction;
    int LastPendantMode = kNoFunction;
    int SelectedAxis = kAxisX;
    int CommandButtonLatched = 0;
    int WheelDelta = 0;
    int WheelDirection = kCounterUp;  // after per-axis reversal
    int WheelSpeed = 0;

    // Step jogging
    std::int32_t StepAccumulator = 0;
    double SavedDro818 = 0.0;
    double SavedDro821 = 0.0;
    bool DroRestorePending = false;
    bool Dro821Changed = false;  // a step move brought DRO 821 to 100: its saved value goes back

    // Continuous jogging
    bool JogActive = false;
    bool JogStartButtonSent = false;
    int RunningJogAxis = -1;  // the axis whose jog block the plug-in left running; -1 for none
    int LastJogDirection = kCounterUp;
    int StartCounts = 0;
    double RecentDeltas[2] = {0.0, 0.0};
    int RecentDeltaIndex = 0;
    std::array<double, 10> SpeedHistory{};
    double FilterSum = 0.0;  // SpeedHistory weighted by the speed jog's filter
    double SpeedFactor = 0.0;

    // Axis action
    bool WheelMoving = false;
    bool WheelWasMoving = false;

    // Refreshed from the host's records at the start of each poll cycle: a step move line is
    // followed by "G90" while this is set.
    std::uint8_t RestoreG90 = 1;
};

}  // namespace k7v::control
