// The host's first step at start-up, for the native builds that link the plug-in: each of its six
// callback setters is handed its callback. The Windows test hosts, which load the DLL, do the same
// through its exports table (tests/win32/plugin_dll.h).
#pragma once

#include "host/host.h"
#include "plugin/exports.h"

namespace k7v::hostsim {

inline void HandOverCallbacks(const host::Callbacks& callbacks)
{
    SetDoButton(callbacks.doButton);
    SetSetDRO(callbacks.setDro);
    SetGetDRO(callbacks.getDro);
    SetGetLED(callbacks.getLed);
    SetSetLED(callbacks.setLed);
    SetCode(callbacks.code);
}

}  // namespace k7v::hostsim
