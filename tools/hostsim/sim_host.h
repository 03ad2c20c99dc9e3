// The host side of the simulation: the shared host stand-in, whose callbacks write every call into
// the trace, with the changes of the jog blocks and the status text before each.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host_stand_in.h"
#include "trace.h"

namespace k7v::hostsim {

class SimHost : public HostStandIn, private HostListener {
public:
    explicit SimHost(Trace& events) : trace(events) { Listen(this); }

    void SetTime(std::int64_t ms) { now_ = ms; }
    std::int64_t Time() const { return now_; }

    // Writes what changed in the records since the last look: the jog blocks and the status text.
    // Called before every callback is traced, and after every tick, so changes appear in order.
    void ReportRecordChanges();

    Trace& trace;

private:
    void DoButton(int code) override;
    void SetDro(int code, double value) override;
    void GotDro(int code, double value) override;
    void GotLed(int code, bool on) override;
    void SetLed(int code, bool on) override;
    void Code(const char* line) override;

    std::array<std::array<std::uint8_t, 24>, 4> lastJogBlocks_{};
    std::string lastStatus_;
    std::int64_t now_ = 0;
};

}  // namespace k7v::hostsim
