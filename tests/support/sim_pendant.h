// The pendant as the tests and benchmarks put it on the simulated bus: its device paths and its
// input reports, laid out by the plug-in's own report layout.
#pragma once

#include <string>

#include "control/report_layout.h"
#include "platform/sim/sim_hid_bus.h"

namespace k7v::test {

// The pendant on two USB ports, and a keyboard that is no pendant.
inline const std::string kPendantPath =
    R"(\\?\hid#vid_04d8&pid_fce6#7&2f0a1c3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
inline const std::string kOtherPendantPath =
    R"(\\?\hid#vid_04d8&pid_fce6#7&9b31d07&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
inline const std::string kKeyboardPath =
    R"(\\?\hid#vid_046d&pid_c31c&mi_00#7&1d4e2a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

// The report the pendant sends for these controls.
inline device::PendantReport PendantBytes(const control::ReportFields& fields)
{
    device::PendantReport bytes{};
    control::EncodeFields(fields, bytes.data());
    return bytes;
}

}  // namespace k7v::test
