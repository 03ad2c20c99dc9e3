// The plug-in's process-wide state and the work behind each export.
//
// One Plugin exists per loaded library (Plugin::Instance). Tests make their own to start clean.
// Every method is called on the host's user-interface thread; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/lasting_state.h"
#include "host/host.h"
#include "host/host_string.h"
#include "k7v_version.h"
#include "settings/pendant_settings.h"

namespace k7v::device {
class ShuttleWin;
}

namespace k7v::plugin {

class Platform;

inline constexpr const char* kVersionText = " Pendant --Halvorn Ver " K7V_VERSION;

// The base name of a module path: without its folders and without its last extension.
std::string ModuleBaseName(const std::string& path);

class Plugin {
public:
    static Plugin& Instance();

    explicit Plugin(Platform* platform = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void SetPlatform(Platform* platform) { platform_ = platform; }

    // The exports' work.
    const char* SetProName(host::HostString name);
    bool InitControl(void* motion, void* options, void* machine, void* hostWindowObject);
    void PostInitControl();
    void Config();
    void StopPlug();
    void Update() { lasting.ticks.OnUpdate(); }

    // For the library's unload at process exit, under the loader lock, when the host may already
    // have torn down what its callbacks use: the running jog block is stopped by its field alone,
    // and the pendant window with its system window and handles is left to the system, which
    // reclaims them. No host callback and no window function is called.
    void LeaveAtProcessExit();

    // The pendant window (the ShuttleWin object, not the system window it makes): made at
    // InitControl, gone after StopPlug.
    device::ShuttleWin* PendantWindow() const { return pendantWindow_.get(); }

    // Our own members are lowerCamel; ProfileName and DisplayName keep the names the system gives.
    host::Host host;
    settings::PendantSettings settings;
    control::LastingState lasting;
    std::string ProfileName;
    std::string DisplayName;

private:
    void EndPendantWindow();

    Platform* platform_;
    std::unique_ptr<device::ShuttleWin> pendantWindow_;
    bool configRunning_ = false;  // a Config call is inside its dialog
};

}  // namespace k7v::plugin
