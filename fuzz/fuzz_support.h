// Shared by the fuzz targets: how a broken invariant is reported, and the list of invariants whose
// failures are expected for now.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "host_observer.h"

namespace k7v::fuzz {

// The invariants named in the environment variable K7V_PENDING_INVARIANTS (fuzz/run fills it from
// fuzz/pending-invariants) are reported once and do not stop the run; every other one aborts, so
// that libFuzzer keeps the input.
inline bool Pending(const char* invariant)
{
    static const char* const list = std::getenv("K7V_PENDING_INVARIANTS");
    return chaos::HostObserver::Listed(list, invariant);
}

[[noreturn]] inline void Broken(const char* invariant, const char* detail)
{
    std::fprintf(stderr, "INVARIANT %s: %s\n", invariant, detail);
    std::abort();
}

// Reports `invariant` as broken: aborts unless it is pending, in which case it is noted once.
inline void Check(bool holds, const char* invariant, const char* detail)
{
    if (holds) return;
    if (!Pending(invariant)) Broken(invariant, detail);
    static const char* noted[16] = {};
    for (const char*& name : noted) {
        if (name == invariant) return;
        if (!name) {
            name = invariant;
            std::fprintf(stderr, "pending invariant %s failed (expected until its fix is merged): %s\n", invariant,
                         detail);
            return;
        }
    }
}

// Every violation the observer saw, through Check.
inline void CheckObserver(const chaos::HostObserver& observer)
{
    for (int i = 0; i < observer.Kinds(); ++i) {
        const chaos::Violation& v = observer.Violations()[i];
        Check(false, v.invariant, v.detail);
    }
}

}  // namespace k7v::fuzz
