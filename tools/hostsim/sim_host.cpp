/*
 * SimHost turns each host callback into a trace event stamped with the simulated time set by
 * SetTime. Before tracing most calls it runs ReportRecordChanges, which compares each axis's jog
 * block in the motion record and the status text against copies kept from the last look. It emits
 * JogBlock or Status events only for what differs, so record changes appear in the trace ahead of
 * the call that follows them.
 */
#include "sim_host.h"

#include <cstring>

#include "control/pendant_types.h"
#include "host/host_string.h"

namespace k7v::hostsim {
namespace {

// Must equal the inner size of lastJogBlocks_, since whole blocks are compared with and assigned
// to those arrays.
constexpr std::size_t kJogBlockSize = 24;

}  // namespace

void SimHost::ReportRecordChanges()
{
    for (int axis = 0; axis < host::kAxisCount; ++axis) {
        std::array<std::uint8_t, kJogBlockSize> block;
        // The block is the raw bytes from the axis's JogVelocity offset onward; comparing bytes
        // catches a change to any jog field without decoding each one.
        std::memcpy(block.data(), motion.data() + host::fields::JogVelocity[axis].offset, kJogBlockSize);
        // The stored copies start all zero, so an axis whose block is still all zero at the first
        // look produces no event.
        if (block == lastJogBlocks_[static_cast<std::size_t>(axis)]) continue;
        lastJogBlocks_[static_cast<std::size_t>(axis)] = block;
        using namespace host::fields;
        trace.Event(now_, "JogBlock",
                    std::string(control::AxisLetter(axis)) + " dir=" + std::to_string(Get(JogDirection[axis])) +
                        " vel=" + std::to_string(Get(JogVelocity[axis])) + " limit=" +
                        std::to_string(Get(JogVelocityLimit[axis])) + " aux=" + std::to_string(Get(JogAuxLimit[axis])) +
                        " stop=" + std::to_string(Get(JogStop[axis])) + " run=" + std::to_string(Get(JogRun[axis])));
    }
    const std::string status = StatusText();
    // lastStatus_ starts empty, so an empty status text is never reported.
    if (status != lastStatus_) {
        lastStatus_ = status;
        trace.Event(now_, "Status", "\"" + status + "\"");
    }
}

void SimHost::DoButton(int code)
{
    ReportRecordChanges();
    trace.Event(now_, "DoButton", std::to_string(code));
}

void SimHost::SetDro(int code, double value)
{
    ReportRecordChanges();
    trace.Event(now_, "SetDRO", std::to_string(code) + ", " + FormatValue(value));
}

void SimHost::GotDro(int code, double value)
{
    ReportRecordChanges();
    trace.Event(now_, "GetDRO", std::to_string(code), FormatValue(value));
}

void SimHost::GotLed(int code, bool on)
{
    ReportRecordChanges();
    trace.Event(now_, "GetLED", std::to_string(code), on ? "on" : "off");
}

void SimHost::SetLed(int code, bool on)
{
    trace.Event(now_, "SetLED", std::to_string(code) + ", " + (on ? "1" : "0"));
}

void SimHost::Code(const char* line)
{
    ReportRecordChanges();
    trace.Event(now_, "Code", line);
}

}  // namespace k7v::hostsim
