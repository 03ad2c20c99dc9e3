// Checks a hostsim trace against the invariants of HostObserver.
//
// The trace shows what the host received; what only the session knows (when the wheel moved,
// when it had rested long enough, when the host raised its stop flag) is worked out from the
// session's steps as facts with their simulated time, and laid into the trace by time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_observer.h"
#include "session.h"

namespace k7v::chaos {

struct Fact {
    enum class Kind {
        WheelMoved,   // before the host calls of this time: the cycle decodes a turned wheel
        Connected,    // after the calls of this time: the pendant was found or plugged in again
        HostStopped,  // after the calls of this time: the host raised its stop flag
        Rested,       // after the calls of this time: the wheel has rested long enough
    };
    std::int64_t ms = 0;
    Kind kind = Kind::WheelMoved;
    bool suspended = false;  // Rested: the suspend button was held
};

// The facts a session implies, in time order.
std::vector<Fact> FactsOf(const hostsim::Session& session);

// Feeds the trace (text form, as hostsim prints it) and the facts to `observer`. False when the
// trace does not end with "session complete".
bool CheckTrace(const std::string& trace, const std::vector<Fact>& facts, HostObserver& observer);

}  // namespace k7v::chaos
