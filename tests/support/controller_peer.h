// The controller's insides, for tests: what a cycle left in its record, states that would take
// many cycles to reach, and a pendant function or a jog's end run on its own.
#pragma once

#include "control/controller.h"

namespace k7v::control {

struct ControllerPeer {
    static ControlState& State(PendantController& controller) { return controller.state_; }
    static void RunPendantFunction(PendantController& controller, int direction, int magnitude)
    {
        controller.RunPendantFunction(direction, magnitude);
    }
    static void EndJog(PendantController& controller, JogEnd event) { controller.EndJog(event); }
};

}  // namespace k7v::control

namespace k7v::test {

inline control::ControlState& StateOf(control::PendantController& controller)
{
    return control::ControllerPeer::State(controller);
}

}  // namespace k7v::test
