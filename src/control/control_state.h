// The record that report decoding and the pendant functions share. The pendant window owns one;
// it is created with the window and discarded with it.
#pragma once

#include <array>
#include <cstdint>

namespace k7v::control {

// The pendant functions the two selectors choose between (PendantMode); 7 and 8 name none.
enum PendantFunction : int {
    kNoFunction = 1,
    kSpeedJog = 2,        // continuous jog at a speed that follows the wheel
    kRateJog = 3,         // continuous jog at DRO 3 per cent, after a start delay
    kAdjustJogRate = 4,   // the wheel adjusts DRO 3
    kAdjustStepRate = 5,  // ... DRO 821
    kAdjustDro74 = 6,     // ... DRO 74
    kStepBy1 = 9,         // step jog, one distance unit per count
    kStepBy10 = 10,       // ... ten units
    kStepBy100 = 11,      // ... a hundred units
    kAxisAction = 12,     // a host button for the selected axis at the start of a movement
};

inline bool IsContinuousJog(int mode)
{
    return mode == kSpeedJog || mode == kRateJog;
}
inline bool IsStepJog(int mode)
{
    return mode >= kStepBy1 && mode <= kStepBy100;
}

// Direction of a wheel movement.
enum WheelDirection : int {
    kCounterUp = 0,  // the wheel counter going up, also across the wrap from 255 to 0
    kCounterDown = 1,
};

// SelectedAxis; host per-axis data is indexed by it.
enum Axis : int { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisA = 3 };

struct ControlState {
    std::uint32_t CurrentReport[2] = {0, 0};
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
