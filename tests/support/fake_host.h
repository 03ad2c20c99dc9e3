// A host for tests: the shared host stand-in, with a log of every callback as one line of text
// ("DoButton(1021)", "SetDRO(821, 100)", "Code(G91G1 F100 X 0.0030)").
//
// The host's callbacks are plain C functions, so only one FakeHost may be alive at a time.
#pragma once

#include <string>
#include <vector>

#include "host_stand_in.h"

namespace k7v::test {

class FakeHost : public hostsim::HostStandIn, private hostsim::HostListener {
public:
    FakeHost() { Listen(this); }

    // A Host wired to this fake's callbacks and records.
    host::Host Wire() const { return host; }
    static host::Callbacks CallbackTable() { return Callbacks(); }

    // Every call since the last Take, in order; Take clears the log.
    std::vector<std::string> Take();
    // The same without the GetDRO and GetLED lines: only what the plug-in made the host do.
    std::vector<std::string> TakeActions();

    std::vector<std::string> calls;

private:
    void DoButton(int code) override;
    void SetDro(int code, double value) override;
    void GotDro(int code, double value) override;
    void GotLed(int code, bool on) override;
    void SetLed(int code, bool on) override;
    void Code(const char* line) override;
};

// A double as the call log writes it: shortest text that reads back the same, "100" for 100.0.
std::string FormatNumber(double value);

}  // namespace k7v::test
