// The plug-in DLL as the motion-control program sees it: every export resolved by name from the
// loaded library, and the host's window object laid out as the host's class library lays it out.
// The Windows end-to-end programs load the real DLL through this.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdio>

#include "host/host.h"
#include "host/host_string.h"
#include "host/host_window.h"

namespace k7v::e2e {

// A window object of the host's class library (host/host_window.h).
struct HostWindowObject {
    const void* table;
    HWND handle;
};
static_assert(offsetof(HostWindowObject, handle) == host::kHostWindowHandleOffset);
static_assert(sizeof(HostWindowObject) == host::kLayout.windowObject);

struct Exports {
    void (*SetDoButton)(void (*)(int));
    void (*SetSetDRO)(void (*)(int, double));
    void (*SetGetDRO)(double (*)(int));
    void (*SetGetLED)(bool (*)(int));
    void (*SetSetLED)(void (*)(int, bool));
    void (*SetCode)(void (*)(const char*));
    const char* (*SetProName)(host::HostString);
    bool (*InitControl)(void*, void*, void*, void*);
    void (*PostInitControl)();
    void (*Config)();
    void (*StopPlug)();
    void (*Update)();
    void (*DoDwell)();
    void (*Reset)();
    void (*JogOn)();
    void (*JogOff)();
    void (*Purge)();
    void (*Probe)();
    void (*Home)();
    HRESULT(__stdcall* DllGetClassObject)(REFCLSID, REFIID, void**);
    HRESULT(__stdcall* DllCanUnloadNow)();
    HRESULT(__stdcall* DllRegisterServer)();
    HRESULT(__stdcall* DllUnregisterServer)();
};

template <typename Fn>
void ResolveExport(HMODULE dll, const char* name, Fn& fn, int& missing)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (!fn) {
        std::printf("     export %s is missing\n", name);
        ++missing;
    }
}

// True when all 23 exports resolve; each missing one is named.
inline bool ResolveAll(HMODULE dll, Exports& e)
{
    int missing = 0;
#define K7V_RESOLVE(name) ResolveExport(dll, #name, e.name, missing)
    K7V_RESOLVE(SetDoButton);
    K7V_RESOLVE(SetSetDRO);
    K7V_RESOLVE(SetGetDRO);
    K7V_RESOLVE(SetGetLED);
    K7V_RESOLVE(SetSetLED);
    K7V_RESOLVE(SetCode);
    K7V_RESOLVE(SetProName);
    K7V_RESOLVE(InitControl);
    K7V_RESOLVE(PostInitControl);
    K7V_RESOLVE(Config);
    K7V_RESOLVE(StopPlug);
    K7V_RESOLVE(Update);
    K7V_RESOLVE(DoDwell);
    K7V_RESOLVE(Reset);
    K7V_RESOLVE(JogOn);
    K7V_RESOLVE(JogOff);
    K7V_RESOLVE(Purge);
    K7V_RESOLVE(Probe);
    K7V_RESOLVE(Home);
    K7V_RESOLVE(DllGetClassObject);
    K7V_RESOLVE(DllCanUnloadNow);
    K7V_RESOLVE(DllRegisterServer);
    K7V_RESOLVE(DllUnregisterServer);
#undef K7V_RESOLVE
    return missing == 0;
}

// Hands the host's six callbacks to the plug-in through its setters, the first thing a host does.
inline void HandOverCallbacks(const Exports& e, const host::Callbacks& callbacks)
{
    e.SetDoButton(callbacks.doButton);
    e.SetSetDRO(callbacks.setDro);
    e.SetGetDRO(callbacks.getDro);
    e.SetGetLED(callbacks.getLed);
    e.SetSetLED(callbacks.setLed);
    e.SetCode(callbacks.code);
}

// The class of the plug-in's hidden window.
inline constexpr const char* kPluginWindowClass = "K7VPendantWindow";

}  // namespace k7v::e2e
