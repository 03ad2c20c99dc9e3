// The controller's record, for tests: what a cycle left in it, and states that would take many
// cycles to reach.
#pragma once

#include "control/controller.h"

namespace k7v::control {

struct ControllerPeer {
    static ControlState& State(PendantController& controller) { return controller.state_; }
};

}  // namespace k7v::control

namespace k7v::test {

inline control::ControlState& StateOf(control::PendantController& controller)
{
    return control::ControllerPeer::State(controller);
}

}  // namespace k7v::test
