// What a host sees of the plug-in, checked as it happens: the jog state that the jog blocks,
// "DOJOG", "ENDJOG" and the burst buttons 204 and 205 add up to, the move lines, and every value
// written to the host. The random-input harnesses (tools/chaos and the fuzz targets) feed it and
// tell it what only they know: when the pendant connected, when its wheel moved, when the host
// raised its stop flag, and when the wheel has rested long enough for every jog to be over.
//
// It never allocates, so it can watch a poll cycle that must not allocate either. The first
// violation of each invariant is kept; later ones are counted.
#pragma once

#include <cstdint>

namespace k7v::chaos {

// The invariants, by the names the pending list and the reports use.
inline constexpr const char* kFiniteValues = "finite-values";
inline constexpr const char* kJogStopped = "jog-stopped";
inline constexpr const char* kNoMoveWithoutWheel = "no-move-without-wheel";
inline constexpr const char* kBurstButtons = "burst-buttons";

struct Violation {
    const char* invariant = nullptr;  // null: none
    std::int64_t timeMs = 0;
    char detail[192] = {};
};

class HostObserver {
public:
    static constexpr int kAxes = 4;

    // The jog block of `axis` as the host reads it now.
    void Block(int axis, int stop, int run);
    void Code(std::int64_t ms, const char* line);
    void DoButton(std::int64_t ms, int code);
    // A value that is not finite may go back to the DRO that held it: restoring what the host
    // had keeps its data whole. Any other value written must be finite.
    void GetDro(int code, double value);
    void SetDro(std::int64_t ms, int code, double value);

    // The pendant was found at start-up or plugged in again: a new connection, whose wheel has
    // not moved yet.
    void Connected();
    // A report decoded from now on moves the wheel (its count differs from the connection's first).
    void WheelMoved() { wheelMoved_ = true; }
    // The host raised its stop flag: it ends every jog itself.
    void HostStopped();
    // The pendant was pulled out, the host stopped the plug-in, or the wheel has rested long enough
    // for any burst to be over: no axis may be jogging. Unless `suspended` (the held suspend button keeps a burst's
    // DoButton(205) owed by design), no DoButton(205) may be owed either.
    void MustBeStill(std::int64_t ms, const char* after, bool suspended = false);

    bool Running(int axis) const { return running_[axis]; }
    bool AnyRunning() const;
    bool BurstOpen() const { return burstOpen_; }

    // The first violation of each invariant that was broken, in the order they were first broken.
    static constexpr int kMaxKinds = 8;
    const Violation* Violations() const { return kinds_; }
    int Kinds() const { return kindCount_; }
    int Count() const { return count_; }
    // The first violation of an invariant that is not in `pending`, or null.
    const Violation* FirstNotListed(const char* pending) const;
    // True when `invariant` is one of the names in `list` (comma or white-space separated).
    static bool Listed(const char* list, const char* invariant);

private:
    void Fail(std::int64_t ms, const char* invariant, const char* format, ...);

    struct HeldValue {
        int code;
        int kind;  // 1 NaN, 2 +inf, 3 -inf
    };
    static constexpr int kHeldValues = 32;
    HeldValue held_[kHeldValues] = {};
    int heldCount_ = 0;

    int stop_[kAxes] = {};
    int run_[kAxes] = {};
    bool running_[kAxes] = {};
    bool burstOpen_ = false;
    bool wheelMoved_ = false;
    Violation kinds_[kMaxKinds];
    int kindCount_ = 0;
    int count_ = 0;
};

}  // namespace k7v::chaos
