// A pendant window on the simulated HID bus, with a fake host behind it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "control/lasting_state.h"
#include "device/shuttle_win.h"
#include "platform/sim/sim_hid_bus.h"
#include "platform/sim/sim_window.h"
#include "settings/pendant_settings.h"
#include "support/controller_peer.h"
#include "support/fake_host.h"
#include "support/sim_pendant.h"

namespace k7v::test {

// A report of a resting pendant (axis selector on X, no function) with a marker in byte 0, which
// decoding passes over, and in the wheel-speed byte, which no function reads while none is
// selected: it shows which report was read and decoded without making the host do anything.
inline control::PendantReport Marked(std::uint8_t marker)
{
    return {marker, 0, marker, 0x01, 0, 0, 0, 0};
}

// The pendant on speed jog, its axis selector on X.
inline device::PendantReport SpeedJog(int wheel, int speed)
{
    return PendantBytes({.wheelCount = wheel & 0xFF, .wheelSpeed = speed, .axisSelector = 1, .modeSelector = 4});
}

class PendantWindowTest : public testing::Test {
protected:
    platform::SimDevice& AddPendant(const std::string& path = kPendantPath)
    {
        return bus->AddDevice(path, device::kPendantVendorId, device::kPendantProductId);
    }

    void MakeWindow()
    {
        auto hid = bus->CreatePort();
        port = hid.get();
        shuttle = std::make_unique<device::ShuttleWin>(host, settings, lasting, std::move(hid),
                                                       std::make_unique<platform::SimWindowPort>(&window));
        shuttle->CreateSystemWindow(&hostWindowObject);
    }

    // The window made and discovery run; the host's log starts empty.
    bool Start()
    {
        MakeWindow();
        const bool found = shuttle->DiscoverPendant();
        fake.Take();
        return found;
    }

    // One timer period passes, then its tick arrives.
    void NextPeriod()
    {
        bus->Advance(device::kPollPeriodMs);
        window->Tick();
    }

    int DecodedMarker() const { return test::StateOf(shuttle->Controller()).Input.wheelSpeed; }
    const device::DeviceLink& Link() const { return shuttle->Link(); }

    // Starts over on an empty bus, for tables of cases.
    void Restart()
    {
        TearDown();
        bus.emplace();
    }

    void TearDown() override
    {
        shuttle.reset();
        EXPECT_EQ(bus->faults.secondRead, 0);
        EXPECT_EQ(bus->faults.closedWithPendingRead, 0);
        EXPECT_EQ(bus->faults.destroyedWithPendingRead, 0);
        EXPECT_EQ(bus->faults.closedWithPendingWrite, 0);
        EXPECT_EQ(bus->faults.destroyedWithPendingWrite, 0);
        EXPECT_EQ(bus->faults.badClose, 0);
        EXPECT_EQ(bus->OpenHandleCount(), 0) << "the window leaves no handle open";
    }

    FakeHost fake;
    host::Host host = fake.Wire();
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    std::optional<platform::SimHidBus> bus{std::in_place};
    platform::SimWindowPort* window = nullptr;
    platform::SimHidPort* port = nullptr;
    std::unique_ptr<device::ShuttleWin> shuttle;
    int hostWindowObject = 0;
};

}  // namespace k7v::test
