// The axis action of mode 12: a host button for the selected axis at the start of a wheel movement.
#include "control/controller.h"
#include "control/host_codes.h"

namespace k7v::control {

void PendantController::AxisAction()
{
    ControlState& s = state_;
    s.WheelSpeed = s.Input.wheelSpeed;
    s.WheelMoving = s.WheelSpeed != 0;
    // As in the continuous jog: only a report read in this cycle keeps the wheel active.
    if (s.WheelSpeed != 0 && s.Input.fresh) lasting_.ticks.WheelActiveTicks = kWheelActiveTicks;
    if (lasting_.ticks.WheelActiveTicks == 0) return;
    // Only the start of a wheel movement triggers the action, and only while the host's gate LEDs
    // are dark: LED 806 does not open the gate to it.
    if (HostGateLit()) return;
    if (s.WheelMoving && !s.WheelWasMoving) host_.DoButton(codes::kAxisActionBase + s.SelectedAxis);
    s.WheelWasMoving = s.WheelMoving;
}

}  // namespace k7v::control
