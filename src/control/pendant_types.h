// The names of what the pendant's controls select: its modes, the wheel's direction and the
// axes. Shared by the decoding, the pendant functions and the report layout.
#pragma once

namespace k7v::control {

// The modes the two selectors choose between (ControlState::PendantMode), each the pendant function
// RunPendantFunction runs; 7 and 8 name none.
enum PendantMode : int {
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

// +1 for a movement that counts up, -1 for one that counts down: the sign of a step or a distance.
constexpr int SignOf(int direction)
{
    return direction == kCounterDown ? -1 : 1;
}

// SelectedAxis; host per-axis data is indexed by it.
enum Axis : int { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisA = 3 };

// The axis's letter, as move lines and the tools write it; "" for no axis.
constexpr const char* AxisLetter(int axis)
{
    constexpr const char* kLetters[] = {"X", "Y", "Z", "A"};
    return axis >= kAxisX && axis <= kAxisA ? kLetters[axis] : "";
}

}  // namespace k7v::control
