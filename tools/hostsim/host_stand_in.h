// The host for everything that plays it without the motion-control program: the tests, the
// simulated host, the fuzz targets and the benchmarks. It holds the host's three records at their
// real sizes, with a status text that has room, keeps the DRO and LED values of the host codes, and
// hands each callback on to a listener once it has stored what the host stores. Past its
// construction it never allocates, so it can stand behind a poll cycle that must not allocate
// either; what a listener does is the listener's affair.
//
// The host's callbacks are plain C functions, so only one stand-in may be alive at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_fields.h"
#include "host/host_string.h"

namespace k7v::hostsim {

// Values by host code. Codes 0 to kCodes - 1 are kept; any other reads as T{} and keeps nothing.
template <typename T>
class CodeValues {
public:
    static constexpr int kCodes = 1100;

    T& operator[](int code) { return Kept(code) ? values_[code] : (other_ = T{}); }
    T At(int code) const { return Kept(code) ? values_[code] : T{}; }
    void Clear() { std::fill(std::begin(values_), std::end(values_), T{}); }

private:
    static bool Kept(int code) { return code >= 0 && code < kCodes; }

    T values_[kCodes] = {};
    T other_{};
};

// What a user of the stand-in hears of the host's callbacks; each does nothing unless overridden.
class HostListener {
public:
    virtual void DoButton(int) {}
    virtual void SetDro(int, double) {}
    virtual void GotDro(int, double) {}  // GetDRO answered with the value
    virtual void GotLed(int, bool) {}    // GetLED answered with the state
    virtual void SetLed(int, bool) {}
    virtual void Code(const char*) {}

protected:
    ~HostListener() = default;
};

class HostStandIn {
public:
    explicit HostStandIn(HostListener* listener = nullptr)
        : motion(host::kMotionRecordSize),
          options(host::kOptionsRecordSize),
          machine(host::kMachineRecordSize),
          listener_(listener)
    {
        if (current_) throw std::logic_error("only one host stand-in at a time");
        current_ = this;
        host.callbacks = Callbacks();
        host.records = {motion.data(), options.data(), machine.data(), nullptr};
        // The host's status line starts empty, with room for a status text.
        host::HostString status = host::HostStringCreate("", 128);
        std::memcpy(machine.data() + host::fields::HostStatusTextOffset, &status.data, sizeof status.data);
    }
    virtual ~HostStandIn()
    {
        // The plug-in may have replaced the string object; the one the record holds now goes.
        host::HostString status{nullptr};
        std::memcpy(&status.data, machine.data() + host::fields::HostStatusTextOffset, sizeof status.data);
        host::HostStringRelease(status);
        current_ = nullptr;
    }
    HostStandIn(const HostStandIn&) = delete;
    HostStandIn& operator=(const HostStandIn&) = delete;

    // The callbacks, as the host hands them to the plug-in's setters.
    static host::Callbacks Callbacks();

    // Who hears the callbacks from now on; null: nobody.
    void Listen(HostListener* listener) { listener_ = listener; }

    template <typename T>
    T Get(host::Field<T> field) const
    {
        return host.Get(field);
    }
    template <typename T, typename V>
    void Set(host::Field<T> field, V value)
    {
        host.Set(field, value);
    }
    std::string StatusText() const
    {
        return host::HostStringTextAt(machine.data() + host::fields::HostStatusTextOffset);
    }

    std::vector<std::uint8_t> motion, options, machine;
    host::Host host;  // wired to the records and the callbacks
    CodeValues<double> dro;
    CodeValues<bool> led;

private:
    friend struct StandInCalls;
    static inline HostStandIn* current_ = nullptr;  // the one alive now; the callbacks find it here
    HostListener* listener_;
};

// The callbacks' bodies, on the stand-in alive now.
struct StandInCalls {
    static HostStandIn* Current() { return HostStandIn::current_; }
    static HostListener* Listener() { return Current() ? Current()->listener_ : nullptr; }

    static void DoButton(int code)
    {
        if (HostListener* l = Listener()) l->DoButton(code);
    }
    static void SetDro(int code, double value)
    {
        if (!Current()) return;
        Current()->dro[code] = value;
        if (HostListener* l = Listener()) l->SetDro(code, value);
    }
    static double GetDro(int code)
    {
        const double value = Current() ? Current()->dro.At(code) : 0.0;
        if (HostListener* l = Listener()) l->GotDro(code, value);
        return value;
    }
    static bool GetLed(int code)
    {
        const bool on = Current() && Current()->led.At(code);
        if (HostListener* l = Listener()) l->GotLed(code, on);
        return on;
    }
    static void SetLed(int code, bool on)
    {
        if (HostListener* l = Listener()) l->SetLed(code, on);
    }
    static void Code(const char* line)
    {
        if (HostListener* l = Listener()) l->Code(line);
    }
};

extern "C" {
inline void StandInDoButton(int code)
{
    StandInCalls::DoButton(code);
}
inline void StandInSetDro(int code, double value)
{
    StandInCalls::SetDro(code, value);
}
inline double StandInGetDro(int code)
{
    return StandInCalls::GetDro(code);
}
inline bool StandInGetLed(int code)
{
    return StandInCalls::GetLed(code);
}
inline void StandInSetLed(int code, bool on)
{
    StandInCalls::SetLed(code, on);
}
inline void StandInCode(const char* line)
{
    StandInCalls::Code(line);
}
}

inline host::Callbacks HostStandIn::Callbacks()
{
    return {StandInDoButton, StandInSetDro, StandInGetDro, StandInGetLed, StandInSetLed, StandInCode};
}

}  // namespace k7v::hostsim
