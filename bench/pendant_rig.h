// A pendant window on the simulated HID bus with a quiet host behind it, for the benchmarks.
//
// The quiet host (tests/support/quiet_host.h) records nothing and never allocates, so what a poll
// cycle costs and allocates is the plug-in's own. A program counts its host actions through
// `g_tally` when it needs them (the report-lag table does).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "control/lasting_state.h"
#include "device/shuttle_win.h"
#include "host/host_fields.h"
#include "platform/sim/sim_hid_bus.h"
#include "platform/sim/sim_window.h"
#include "settings/pendant_settings.h"
#include "support/quiet_host.h"
#include "support/sim_pendant.h"

namespace k7v::bench {

using test::g_tally;
using test::HostTally;

// One input report as the pendant sends it. Bytes 5 to 7 are not decoded; the lag program puts a
// sequence number there to tell which report a cycle decoded.
struct PendantControls {
    int wheel = 0;         // byte 1, wraps at 256
    int speed = 0;         // byte 2
    int axisSelector = 1;  // byte 3, bits 0 to 3: 1 = X
    int modeSelector = 0;  // byte 4: 1 = step mode 9, 4 = mode 2, 5 = mode 3, 6 = mode 12
    std::uint32_t sequence = 0;

    device::PendantReport Bytes() const
    {
        device::PendantReport bytes = test::PendantBytes(
            {.wheelCount = wheel, .wheelSpeed = speed, .axisSelector = axisSelector, .modeSelector = modeSelector});
        bytes[5] = static_cast<std::uint8_t>(sequence & 0xFF);
        bytes[6] = static_cast<std::uint8_t>((sequence >> 8) & 0xFF);
        bytes[7] = static_cast<std::uint8_t>((sequence >> 16) & 0xFF);
        return bytes;
    }
    static std::uint32_t SequenceOf(const device::PendantReport& r)
    {
        return static_cast<std::uint32_t>(r[5]) | static_cast<std::uint32_t>(r[6]) << 8 |
               static_cast<std::uint32_t>(r[7]) << 16;
    }
};

// The pendant window made, the pendant discovered and connected, the poll timer running, with a
// host that jogs: jogging enabled, feeds set and every axis at 1000.
class PendantRig {
public:
    PendantRig()
    {
        quiet.led[83] = true;  // jogging enabled
        quiet.led[15] = true;  // the host wants to hear when a jog burst starts
        quiet.dro[3] = 40.0;   // rate jog at 40 per cent
        quiet.dro[818] = 250.0;
        quiet.dro[821] = 90.0;
        for (int axis = 0; axis < host::kAxisCount; ++axis)
            quiet.host.Set(host::fields::HostAxisVelocity[axis], 1000.0);
        pendant = &bus.AddDevice(test::kPendantPath, device::kPendantVendorId, device::kPendantProductId);
        auto hid = bus.CreatePort();
        port = hid.get();
        shuttle = std::make_unique<device::ShuttleWin>(quiet.host, settings, lasting, std::move(hid),
                                                       std::make_unique<platform::SimWindowPort>(&window));
        shuttle->CreateSystemWindow(&hostWindowObject);
        connected = shuttle->DiscoverPendant();
    }
    ~PendantRig() { shuttle.reset(); }
    PendantRig(const PendantRig&) = delete;
    PendantRig& operator=(const PendantRig&) = delete;

    bool Send(const PendantControls& controls) { return bus.Send(test::kPendantPath, controls.Bytes()); }
    bool SendAt(const PendantControls& controls, std::int64_t ms)
    {
        return bus.SendAt(test::kPendantPath, controls.Bytes(), ms);
    }

    test::QuietHost quiet;  // first: its reset precedes everything below
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    platform::SimHidBus bus;
    platform::SimDevice* pendant = nullptr;
    platform::SimHidPort* port = nullptr;  // owned by the pendant window
    platform::SimWindowPort* window = nullptr;
    std::unique_ptr<device::ShuttleWin> shuttle;
    bool connected = false;
    int hostWindowObject = 0;
};

}  // namespace k7v::bench
