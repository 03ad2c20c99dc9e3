// Shared by the fuzz targets: how a broken invariant is reported, the list of invariants whose
// failures are expected for now, and a scratch folder.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

// The target's scratch folder, made at the first use and removed when the fuzzer exits normally:
// under K7V_FUZZ_SCRATCH when fuzz/run sets it (it removes that folder at the end, also after a
// crash), else in memory when the system offers it. `target` names the folder. The name is kept in
// a plain array, which outlives every other static until the removal at exit.
inline std::string ScratchFolder(const char* target)
{
    static char folderName[320] = "/tmp";
    static const bool made = [target] {
        const char* scratch = std::getenv("K7V_FUZZ_SCRATCH");
        char base[256];
        std::snprintf(base, sizeof base, "%s/k7v-%s-fuzz-XXXXXX", scratch && *scratch ? scratch : "/dev/shm", target);
        char fallback[256];
        std::snprintf(fallback, sizeof fallback, "/tmp/k7v-%s-fuzz-XXXXXX", target);
        const char* dir = ::mkdtemp(base);
        if (!dir) dir = ::mkdtemp(fallback);
        if (!dir) return false;
        std::snprintf(folderName, sizeof folderName, "%s", dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folderName, ignored);
        });
        return true;
    }();
    (void)made;
    return folderName;
}

}  // namespace k7v::fuzz
