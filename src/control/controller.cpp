// The controller's poll cycle: the pendant's controls taken in a fixed order, the entry check
// shared by every pendant function, and the connection's start and end.
#include "control/controller.h"

#include "control/host_codes.h"
#include "control/report_layout.h"

namespace k7v::control {
namespace {

namespace f = host::fields;

}  // namespace

void PendantController::RunCycle(const PendantInput& input)
{
    state_.Input = input;
    CommandButton();
    // The mode table runs before the axis selection: its DoButton names the axis selected before.
    const int lastMode = state_.PendantMode;
    ModeTable();
    AxisSelection();
    // After the axis selection, so that a selector turned to an adjustment position, which is both
    // an axis and a mode change, stops the jog with a single "ENDJOG".
    if (IsContinuousJog(lastMode) && !IsContinuousJog(state_.PendantMode)) EndJog(JogEnd::ModeChange);
    WheelMovement();
}

void PendantController::StartConnection()
{
    ControlState& s = state_;
    EndJog(JogEnd::PendantGone);  // normally ended already, when the pendant went
    s.WheelDelta = 0;
    s.StepAccumulator = 0;
    s.RecentDeltas[0] = s.RecentDeltas[1] = 0.0;
    s.RecentDeltaIndex = 0;
    s.SpeedHistory.fill(0.0);
    s.StartCounts = 0;
    s.WheelMoving = s.WheelWasMoving = false;
    lasting_.ticks.WheelActiveTicks = 0;
}

void PendantController::CommandButton()
{
    ControlState& s = state_;
    if (s.Input.command) {
        // The press is repeated until the host shows with LED 800 that it took it.
        if (s.CommandButtonLatched == 0 || !host_.GetLED(codes::kCommandTakenLed)) {
            host_.DoButton(codes::kCommandButton);
            s.CommandButtonLatched = 1;
            lasting_.CommandReleaseSent = false;
        }
    } else if (!lasting_.CommandReleaseSent && s.CommandButtonLatched == 1) {
        s.CommandButtonLatched = 0;
        lasting_.CommandReleaseSent = true;
        host_.DoButton(codes::kCommandButton);
    }
}

void PendantController::ModeTable()
{
    ControlState& s = state_;
    if (const int mode = ModeFromSelectors(s.Input.modeSelector, s.Input.axisSelector)) s.PendantMode = mode;
    if (s.PendantMode != s.LastPendantMode) host_.DoButton(codes::kModeChangeBase + s.SelectedAxis);
    s.LastPendantMode = s.PendantMode;
}

void PendantController::AxisSelection()
{
    ControlState& s = state_;
    if (const int axis = AxisFromSelector(s.Input.axisSelector); axis >= 0) s.SelectedAxis = axis;

    if (s.Input.axisSelector != s.LastAxisSelector) {
        s.StepAccumulator = 0;
        // Counts that differ mean the host still has motion queued: step lines wait until it drains.
        if (host_.Get(f::MotionCountB) != host_.Get(f::MotionCountA)) lasting_.AxisChangePending = true;
        EndJog(JogEnd::AxisChange);
    }
    if (lasting_.AxisChangePending && host_.Get(f::MotionCountB) == host_.Get(f::MotionCountA))
        lasting_.AxisChangePending = false;
    s.LastAxisSelector = s.Input.axisSelector;
}

void PendantController::WheelMovement()
{
    ControlState& s = state_;
    const int steps = s.Input.wheelSteps;
    // A wheel at rest leaves the direction of the cycle before.
    s.WheelDelta = steps < 0 ? -steps : steps;
    if (steps != 0) s.WheelDirection = steps > 0 ? kCounterUp : kCounterDown;

    lasting_.RawWheelDirection = s.WheelDirection;
    const bool reversed = (s.SelectedAxis == kAxisX && settings_.Xreverse == 1) ||
                          (s.SelectedAxis == kAxisY && settings_.Yreverse == 1) ||
                          (s.SelectedAxis == kAxisZ && settings_.Zreverse == 1);
    if (reversed) s.WheelDirection = s.WheelDirection == kCounterUp ? kCounterDown : kCounterUp;

    if (s.WheelDelta != 0) lasting_.ticks.WheelRestTicks = kWheelRestTicks;
    RunPendantFunction(s.WheelDirection, s.WheelDelta);
    // The DRO values a step move saved stay out of the host while the wheel turns and return once
    // it has rested.
    if (lasting_.ticks.WheelRestTicks == 0) GiveBackDros();
}

void PendantController::PendantGone()
{
    EndJog(JogEnd::PendantGone);
    GiveBackDros();
}

void PendantController::RunPendantFunction(int direction, int magnitude)
{
    ControlState& s = state_;
    // A held suspend button stops a running jog at once; its burst ends once the button is
    // released and the wheel is found at rest.
    if (s.Input.suspend) {
        EndJog(JogEnd::Suspend);
        return;
    }
    // The host's stop flag ends every pendant action, and settles a DoButton(205) owed by a burst.
    if (host_.Get(f::HostStopFlag) != 0) {
        s.StepAccumulator = 0;
        EndJog(JogEnd::HostStop);
        return;
    }
    switch (s.PendantMode) {
        case kSpeedJog:
        case kRateJog:
            ContinuousJog(direction, magnitude);
            break;
        case kAdjustJogRate:
        case kAdjustStepRate:
        case kAdjustDro74:
            Adjust(magnitude);
            break;
        case kStepBy1:
        case kStepBy10:
        case kStepBy100:
            StepJog(direction, magnitude);
            break;
        case kAxisAction:
            AxisAction();
            break;
        default:
            break;  // no function
    }
}

}  // namespace k7v::control
