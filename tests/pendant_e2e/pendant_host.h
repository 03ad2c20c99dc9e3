// A Windows host for the real plug-in DLL with the virtual pendant behind it (tests/vhid): it loads
// the library from a folder of its own, hands over callbacks that record every host action with
// its time, records of their real sizes with a status text, and its own top-level window; it runs
// the host's message loop with Update calls, and feeds the pendant's reports.
//
// The plug-in's hidden window is subclassed so that every poll tick (WM_TIMER 1) and device-change
// message is timed from entry to return: that is how long the plug-in held the host's thread.
// Nothing here sleeps: the loop waits for messages with bounded timeouts until what a check waits
// for has happened or its time is up.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "control/report_layout.h"
#include "device/hid_port.h"
#include "host/host_fields.h"
#include "host/host_string.h"
#include "host_stand_in.h"
#include "platform/sim/temp_folder.h"
#include "plugin_dll.h"
#include "vhid_control.h"

namespace k7v::e2e {

// Plugs the virtual pendant in at a port (a device instance such as "0000").
inline bool PlugInPendant(const char* instance)
{
    return VhidAddDevice(instance, static_cast<unsigned short>(device::kPendantVendorId),
                         static_cast<unsigned short>(device::kPendantProductId));
}

inline constexpr double kStepX1 = 0.001;  // distance of one count in step x1 with the default settings

inline double NowMs()
{
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / perMs;
}

// ---- The host side of the boundary ------------------------------------------------------------

enum class CallKind { DoButton, SetDro, SetLed, Code };
struct HostCall {
    double atMs;
    CallKind kind;
    int code;
    double value;
    char text[64];
    bool IsCode(const char* line) const { return kind == CallKind::Code && std::strcmp(text, line) == 0; }
};

// The shared host stand-in, with a listener that keeps the host's actions with their time; the
// plug-in's questions (GetDRO, GetLED) are not kept.
struct HostState : hostsim::HostListener {
    void DoButton(int code) override { Record(CallKind::DoButton, code, 0, nullptr); }
    void SetDro(int code, double value) override { Record(CallKind::SetDro, code, value, nullptr); }
    void SetLed(int code, bool on) override { Record(CallKind::SetLed, code, on ? 1 : 0, nullptr); }
    void Code(const char* line) override { Record(CallKind::Code, 0, 0, line); }

    void Record(CallKind kind, int code, double value, const char* text)
    {
        HostCall call{NowMs(), kind, code, value, {}};
        if (text) std::snprintf(call.text, sizeof call.text, "%s", text);
        calls.push_back(call);
    }

    hostsim::HostStandIn host{this};
    std::vector<HostCall> calls;
};
inline HostState hostState;

// ---- What the plug-in did, from the record ----------------------------------------------------

// The straight step moves of one axis since call `from`: "G91G1 F100 X 0.0030", "G91G1 X 0.0050".
struct Moves {
    int lines = 0, backward = 0, forward = 0;
    double sum = 0;
    double lastAtMs = -1;
    int Counts(double unit) const { return static_cast<int>(std::lround(std::fabs(sum) / unit)); }
};
inline Moves MovesOf(char axis, const std::vector<HostCall>& calls, std::size_t from = 0)
{
    Moves m;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const HostCall& c = calls[i];
        if (c.kind != CallKind::Code || std::strncmp(c.text, "G91G1", 5) != 0) continue;
        const char* last = std::strrchr(c.text, ' ');
        if (!last || last < c.text + 2 || last[-1] != axis || last[-2] != ' ') continue;
        const double d = std::strtod(last + 1, nullptr);
        ++m.lines;
        ++(d < 0 ? m.backward : m.forward);
        m.sum += d;
        m.lastAtMs = c.atMs;
    }
    return m;
}
inline Moves MovesOf(char axis, std::size_t from = 0)
{
    return MovesOf(axis, hostState.calls, from);
}
// Index of the first call from `from` on that is the line `text`, or -1.
inline long FindCode(const char* text, std::size_t from = 0)
{
    for (std::size_t i = from; i < hostState.calls.size(); ++i)
        if (hostState.calls[i].IsCode(text)) return static_cast<long>(i);
    return -1;
}
inline long FindLastCode(const char* text, std::size_t from = 0)
{
    long found = -1;
    for (std::size_t i = from; i < hostState.calls.size(); ++i)
        if (hostState.calls[i].IsCode(text)) found = static_cast<long>(i);
    return found;
}
inline long CountCalls(CallKind kind, std::size_t from = 0)
{
    long n = 0;
    for (std::size_t i = from; i < hostState.calls.size(); ++i) n += hostState.calls[i].kind == kind;
    return n;
}

// ---- The plug-in's hidden window, watched --------------------------------------------------------

struct WindowWatch {
    HWND window = nullptr;
    WNDPROC pluginProc = nullptr;
    long ticks = 0;
    double longestMs = 0;  // the longest the plug-in held the thread in one message, since Reset
    std::vector<double> tickStarts, tickEnds;
    double removalAtMs = -1, arrivalAtMs = -1;  // the last removal-complete and arrival messages
    void ResetLongest() { longestMs = 0; }
};
inline WindowWatch watch;

inline LRESULT CALLBACK WatchedWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    const double start = NowMs();
    if (message == WM_DEVICECHANGE && wParam == 0x8004) watch.removalAtMs = start;
    if (message == WM_DEVICECHANGE && wParam == 0x8000) watch.arrivalAtMs = start;
    const WNDPROC next = watch.pluginProc;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
        watch.window = nullptr;
    }
    const LRESULT result = CallWindowProcA(next, w, message, wParam, lParam);
    const double end = NowMs();
    if (message == WM_TIMER || message == WM_DEVICECHANGE)
        watch.longestMs = end - start > watch.longestMs ? end - start : watch.longestMs;
    if (message == WM_TIMER && wParam == 1) {
        ++watch.ticks;
        watch.tickStarts.push_back(start);
        watch.tickEnds.push_back(end);
    }
    return result;
}

// ---- The pendant -------------------------------------------------------------------------------

// One virtual pendant at a USB port; its controls, and the reports it sends.
struct Pendant {
    std::string instance;
    control::ReportFields fields{.wheelCount = 0, .wheelSpeed = 0, .axisSelector = 1, .modeSelector = 1};
    double lastFeedMs = -1;

    bool Send()
    {
        std::uint8_t report[control::kReportSize];
        control::EncodeFields(fields, report);
        // The report the plug-in reads is the report id 0 and these seven bytes.
        const bool ok = VhidFeed(instance.c_str(), report + 1);
        lastFeedMs = NowMs();
        return ok;
    }
    bool Turn(int counts, int speed)
    {
        fields.wheelCount = (fields.wheelCount + counts) & 0xFF;
        fields.wheelSpeed = speed;
        return Send();
    }
    bool Rest()
    {
        fields.wheelSpeed = 0;
        return Send();
    }
    int TakeWrites(unsigned char (*out)[4] = nullptr, int max = 0)
    {
        unsigned char scratch[64][4];
        if (!out) return VhidTakeWrites(instance.c_str(), scratch, 64);
        return VhidTakeWrites(instance.c_str(), out, max);
    }
};

// ---- The host running the plug-in ------------------------------------------------------------

class PluginHost {
public:
    PluginHost()
    {
        hostState.calls.reserve(200000);
        hostState.host.led[83] = true;  // jogging enabled
        hostState.host.dro[818] = 250.0;
        hostState.host.dro[821] = 90.0;
        hostState.host.dro[3] = 40.0;
        for (int axis = 0; axis < host::kAxisCount; ++axis) {
            Set(host::fields::HostAxisVelocity[axis], 1000);
            Set(host::fields::HostAxisAux[axis], 200);
        }

        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "K7VPendantE2EHost";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "pendant e2e host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
        windowObject_ = {&windowObject_, window_};
    }
    ~PluginHost()
    {
        if (dll_) FreeLibrary(dll_);
        if (window_) DestroyWindow(window_);
    }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Copies the DLL into a folder of this run's own and loads it, with a fresh profile.
    bool Load(const char* dllSource)
    {
        const std::string path = folder_.File("OrvaneK7V.dll");
        if (!CopyFileA(dllSource, path.c_str(), FALSE)) return false;
        dll_ = LoadLibraryA(path.c_str());
        if (!dll_ || !ResolveAll(dll_, e)) return false;
        HandOverCallbacks(e, hostsim::HostStandIn::Callbacks());
        return e.SetProName(host::HostStringCreate(folder_.File("profile.xml").c_str())) != nullptr;
    }
    // InitControl and PostInitControl, as the host starts the plug-in; the hidden window is watched.
    bool Start()
    {
        e.InitControl(hostState.host.motion.data(), hostState.host.options.data(), hostState.host.machine.data(),
                      &windowObject_);
        const HWND hidden = GetDlgItem(window_, 1);
        if (hidden) {
            watch.window = hidden;
            watch.pluginProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(hidden, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedWindowProc)));
        }
        e.PostInitControl();
        return hidden != nullptr;
    }
    void Stop() { e.StopPlug(); }
    bool Unload()
    {
        const bool ok = dll_ && FreeLibrary(dll_);
        dll_ = nullptr;
        return ok;
    }
    bool Loaded() const { return dll_ != nullptr; }
    HWND Window() const { return window_; }

    // The host's message loop, with an Update call every 50 ms while `updates` is on, until `done`
    // returns true or `limitMs` have passed. Returns what `done` says at the end.
    template <typename Done>
    bool PumpUntil(Done done, double limitMs)
    {
        const double start = NowMs();
        while (!done()) {
            const double now = NowMs();
            if (now - start >= limitMs) return done();
            if (updates && Loaded() && now - lastUpdateMs_ >= 50) {
                lastUpdateMs_ = now;
                Update();
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        return true;
    }
    // Runs the loop until `n` more poll ticks have reached the plug-in (at most `limitMs`).
    bool Ticks(long n, double limitMs = 2000)
    {
        const long until = watch.ticks + n;
        return PumpUntil([&] { return watch.ticks >= until; }, limitMs);
    }
    // Runs the loop for `ms` in which nothing is awaited (a check that something does not happen).
    void Run(double ms)
    {
        PumpUntil([] { return false; }, ms);
    }
    // Until the plug-in writes its feedback to `pendant`: it has found and opened it.
    bool AwaitWrites(Pendant& pendant, double limitMs = 5000)
    {
        return PumpUntil([&] { return pendant.TakeWrites() > 0; }, limitMs);
    }
    void Update()
    {
        e.Update();
        ++updateCount;
    }

    template <typename T>
    void Set(host::Field<T> field, T value)
    {
        std::memcpy(RecordBytes(field.record) + field.offset, &value, sizeof value);
    }
    template <typename T>
    T Get(host::Field<T> field)
    {
        T value;
        std::memcpy(&value, RecordBytes(field.record) + field.offset, sizeof value);
        return value;
    }

    Exports e{};
    bool updates = true;
    long updateCount = 0;  // Update calls since the library was loaded

private:
    std::uint8_t* RecordBytes(host::Record r)
    {
        return r == host::Record::Motion    ? hostState.host.motion.data()
               : r == host::Record::Options ? hostState.host.options.data()
                                            : hostState.host.machine.data();
    }

    platform::TempFolder folder_{"k7v-pendant-e2e-"};
    HWND window_ = nullptr;
    HostWindowObject windowObject_{};
    HMODULE dll_ = nullptr;
    double lastUpdateMs_ = 0;
};

// A fresh bus: every virtual device of an earlier run removed.
inline bool ClearVirtualDevices()
{
    return VhidRemoveAll() >= 0;
}

}  // namespace k7v::e2e
