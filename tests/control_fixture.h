// A controller wired to a FakeHost, for the control tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control/controller.h"
#include "control/report_layout.h"
#include "host/host_fields.h"
#include "settings/pendant_settings.h"
#include "support/fake_host.h"

namespace k7v::test {

// The controls of one input report, laid into the two words by the report layout. Byte 0, the
// unused bits and bytes 5 to 7 carry noise, which decoding must pass over.
struct Report {
    int wheel = 0;
    int speed = 0;
    int axisSelector = 1;  // X
    bool suspend = false;
    bool command = false;
    int modeSelector = 0;

    std::array<std::uint8_t, control::kReportSize> Bytes() const
    {
        std::array<std::uint8_t, control::kReportSize> bytes{};
        control::EncodeFields({wheel, speed, axisSelector, suspend, command, modeSelector}, bytes.data());
        bytes[0] |= 0xA5;
        bytes[3] |= 0xC0;
        bytes[4] |= 0x80;
        bytes[5] |= 0x80;
        bytes[6] |= 0xB2;
        bytes[7] |= 0xC3;
        return bytes;
    }
    std::uint32_t Word0() const { return control::ReportWord(Bytes().data(), 0); }
    std::uint32_t Word1() const { return control::ReportWord(Bytes().data(), 4); }
};

using Lines = std::vector<std::string>;

class ControlTest : public ::testing::Test {
protected:
    ControlTest()
    {
        fake.led[83] = true;  // jogging on, unless a test says otherwise
    }

    void Decode(const Report& r) { controller.DecodeReport(r.Word0(), r.Word1(), true); }
    // The poll cycle read nothing new: the current report is decoded again.
    void DecodeAgain() { controller.DecodeReport(state().CurrentReport[0], state().CurrentReport[1], false); }
    void Updates(int n)
    {
        for (int i = 0; i < n; ++i) lasting.ticks.OnUpdate();
    }
    // The wheel-speed byte that modes 2, 3 and 12 read from the current report.
    void SetReportSpeed(int speed) { state().CurrentReport[0] = Report{.speed = speed}.Word0(); }
    control::ControlState& state() { return controller.State(); }

    FakeHost fake;
    host::Host host = fake.Wire();
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    control::PendantController controller{host, settings, lasting};
};

}  // namespace k7v::test
