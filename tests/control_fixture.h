// A controller wired to a FakeHost, for the control tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/controller.h"
#include "control/pendant_input.h"
#include "host/host_fields.h"
#include "settings/pendant_settings.h"
#include "support/controller_peer.h"
#include "support/fake_host.h"

namespace k7v::test {

// One poll cycle's input as the pendant window hands it to the controller.
struct Cycle {
    int turn = 0;  // signed counts the wheel turned for this cycle
    int speed = 0;
    int axisSelector = 1;  // X
    bool suspend = false;
    bool command = false;
    int modeSelector = 0;

    control::PendantInput Input() const
    {
        control::PendantInput input;
        input.wheelSteps = turn;
        input.wheelSpeed = speed;
        input.axisSelector = axisSelector;
        input.modeSelector = modeSelector;
        input.suspend = suspend;
        input.command = command;
        return input;
    }
};

using Lines = std::vector<std::string>;

class ControlTest : public ::testing::Test {
protected:
    ControlTest()
    {
        fake.led[83] = true;  // jogging on, unless a test says otherwise
    }

    void Decode(const Cycle& c) { controller.RunCycle(c.Input()); }
    // The poll cycle read nothing new: the previous report's controls stand again, and the wheel
    // has nothing more to hand on.
    void DecodeAgain()
    {
        control::PendantInput input = state().Input;
        input.wheelSteps = 0;
        input.fresh = false;
        controller.RunCycle(input);
    }
    void Updates(int n)
    {
        for (int i = 0; i < n; ++i) lasting.ticks.OnUpdate();
    }
    // The wheel speed that modes 2, 3 and 12 read from the cycle's input.
    void SetReportSpeed(int speed) { state().Input.wheelSpeed = speed; }
    control::ControlState& state() { return test::StateOf(controller); }

    FakeHost fake;
    host::Host host = fake.Wire();
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    control::PendantController controller{host, settings, lasting};
};

}  // namespace k7v::test
