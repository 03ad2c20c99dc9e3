// The record that report decoding and the pendant functions share. The pendant window owns one;
// it is created with the window and discarded with it.
#pragma once

#include <array>
#include <cstdint>

#include "control/pendant_types.h"

namespace k7v::control {

struct ControlState {
    std::uint32_t CurrentReport[2] = {0, 0};
    bool ReportFresh = true;  // CurrentReport was read in this cycle, not decoded again for want of a new one
    int AxisSelector = 0;
    int LastAxisSelector = 1;
    int ModeSelector = 0;
    int PendantMode = kNoFunction;
    int LastPendantMode = kNoFunction;
    int SelectedAxis = kAxisX;
    int SuspendActive = 0;
    int CommandButtonLatched = 0;
    int LastWheelCount = 0;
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
    double FilterSum = 0.0;
    double SpeedFactor = 0.0;

    // Axis action
    bool WheelMoving = false;
    bool WheelWasMoving = false;

    // Kept up to date by the poll cycle from the host's state: a step move line is followed by
    // "G90" while this is set.
    std::uint8_t RestoreG90 = 1;
};

}  // namespace k7v::control
