/*
 * Carries out HostObserver's checks as the host's calls come in. Block records each axis's stop
 * and run values. Code decides which axes run at "DOJOG" from the latest blocks, so a block must
 * be recorded before the DOJOG it governs. "ENDJOG", HostStopped and the 204/205 pair of DoButton
 * calls end jogs and bursts. GetDro remembers non-finite values that the host held, so that SetDro
 * can accept them back. Every broken rule goes through Fail, which keeps the first violation of
 * each invariant in a fixed array and counts them all.
 */
#include "host_observer.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace k7v::chaos {
namespace {

// "nan" or "inf" anywhere in a line, in any case: a number the machine cannot take.
bool NotFiniteText(const char* line)
{
    // The check on three characters stops the scan before the terminator, so a line shorter than
    // three characters never matches; "SetDRO(3, NaN)" matches at "NaN".
    for (const char* p = line; p[0] && p[1] && p[2]; ++p) {
        const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
        const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(p[1])));
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[2])));
        if ((a == 'n' && b == 'a' && c == 'n') || (a == 'i' && b == 'n' && c == 'f')) return true;
    }
    return false;
}

// 0 means finite; 1, 2 and 3 are the same kinds that HeldValue stores.
int NotFiniteKind(double v)
{
    if (std::isnan(v)) return 1;
    if (std::isinf(v)) return v > 0 ? 2 : 3;
    return 0;
}

}  // namespace

void HostObserver::Fail(std::int64_t ms, const char* invariant, const char* format, ...)
{
    // Every violation is counted, even when its details are dropped below.
    ++count_;
    for (int i = 0; i < kindCount_; ++i)
        if (std::strcmp(kinds_[i].invariant, invariant) == 0) return;
    // Once kMaxKinds kinds are held, a new kind is counted but not kept.
    if (kindCount_ == kMaxKinds) return;
    Violation& v = kinds_[kindCount_++];
    v.invariant = invariant;
    v.timeMs = ms;
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text to fit the 192 bytes of detail, ending zero included.
    std::vsnprintf(v.detail, sizeof v.detail, format, args);
    va_end(args);
}

void HostObserver::Block(int axis, int stop, int run)
{
    // An axis out of range is ignored.
    if (axis < 0 || axis >= kAxes) return;
    stop_[axis] = stop;
    run_[axis] = run;
}

bool HostObserver::AnyRunning() const
{
    for (bool r : running_)
        if (r) return true;
    return false;
}

void HostObserver::Code(std::int64_t ms, const char* line)
{
    // This check covers every line, whatever the command.
    if (NotFiniteText(line)) Fail(ms, kFiniteValues, "Code(%.120s)", line);
    if (std::strcmp(line, "DOJOG") == 0) {
        // The host runs each axis whose block says run and not stop.
        bool runs = false;
        for (int a = 0; a < kAxes; ++a) {
            // For example, run 1 and stop 0 runs the axis, while run 1 and stop 1 does not.
            running_[a] = run_[a] != 0 && stop_[a] == 0;
            runs = runs || running_[a];
        }
        if (runs && !wheelMoved_) Fail(ms, kNoMoveWithoutWheel, "DOJOG runs an axis before the wheel moved");
    } else if (std::strcmp(line, "ENDJOG") == 0) {
        // Only axes whose block says stop are ended; the others keep jogging.
        for (int a = 0; a < kAxes; ++a)
            if (stop_[a] != 0) running_[a] = false;
    } else if (std::strncmp(line, "G91G1", 5) == 0) {
        if (!wheelMoved_) Fail(ms, kNoMoveWithoutWheel, "Code(%.120s) before the wheel moved", line);
    }
}

void HostObserver::DoButton(std::int64_t ms, int code)
{
    // A second 204 fails while a burst is open, and the burst stays open.
    if (code == 204) {
        if (burstOpen_) Fail(ms, kBurstButtons, "DoButton(204) while a burst is open");
        burstOpen_ = true;
    } else if (code == 205) {
        // A 205 with no burst open fails, and the burst is marked closed either way.
        if (!burstOpen_) Fail(ms, kBurstButtons, "DoButton(205) without a DoButton(204)");
        burstOpen_ = false;
        // The burst is over: so is every jog in it.
        for (int a = 0; a < kAxes; ++a)
            if (running_[a]) Fail(ms, kJogStopped, "axis %d still jogging at DoButton(205)", a);
    }
}

void HostObserver::GetDro(int code, double value)
{
    const int kind = NotFiniteKind(value);
    if (kind == 0) return;
    // The same code and kind are recorded once, and beyond kHeldValues entries no more are kept,
    // so a later SetDro of an unrecorded value fails.
    for (int i = 0; i < heldCount_; ++i)
        if (held_[i].code == code && held_[i].kind == kind) return;
    if (heldCount_ < kHeldValues) held_[heldCount_++] = {code, kind};
}

void HostObserver::SetDro(std::int64_t ms, int code, double value)
{
    const int kind = NotFiniteKind(value);
    if (kind == 0) return;
    // GetDro(818, NaN) then SetDro(818, NaN) passes; SetDro(818, +inf) fails, because the kind
    // differs.
    for (int i = 0; i < heldCount_; ++i)
        if (held_[i].code == code && held_[i].kind == kind) return;
    Fail(ms, kFiniteValues, "SetDRO(%d, %g)", code, value);
}

void HostObserver::Connected()
{
    // Only the wheel is reset; jog, burst and held values carry over.
    wheelMoved_ = false;
}

void HostObserver::HostStopped()
{
    // Burst state is untouched: a 205 may still be owed.
    for (bool& r : running_) r = false;
}

void HostObserver::MustBeStill(std::int64_t ms, const char* after, bool suspended)
{
    for (int a = 0; a < kAxes; ++a)
        if (running_[a]) Fail(ms, kJogStopped, "axis %d still jogging after %s", a, after);
    // `suspended` excuses only the owed 205, never a running axis.
    if (burstOpen_ && !suspended) Fail(ms, kJogStopped, "DoButton(205) still owed after %s", after);
}

const Violation* HostObserver::FirstNotListed(const char* pending) const
{
    // Kinds are searched in the order they were first broken.
    for (int i = 0; i < kindCount_; ++i)
        if (!Listed(pending, kinds_[i].invariant)) return &kinds_[i];
    return nullptr;
}

bool HostObserver::Listed(const char* list, const char* invariant)
{
    if (!list) return false;
    const std::size_t n = std::strlen(invariant);
    for (const char* p = list; *p;) {
        while (*p && (*p == ',' || std::isspace(static_cast<unsigned char>(*p)))) ++p;
        const char* start = p;
        while (*p && *p != ',' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        // The length must match exactly, so "jog" does not match "jog-stopped".
        if (static_cast<std::size_t>(p - start) == n && std::strncmp(start, invariant, n) == 0) return true;
    }
    return false;
}

}  // namespace k7v::chaos
