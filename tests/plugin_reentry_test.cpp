// A host may call back into the plug-in from inside one of its callbacks (a host that pumps
// messages there): StopPlug or InitControl then arrive while the pendant window's own poll cycle or
// device-change handler is running. The window must outlive that handler. Built with the address
// sanitizer, these cases fail on any use of the window after it was freed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "device/shuttle_win.h"
#include "device_fixture.h"
#include "hand_over_callbacks.h"
#include "host/host_fields.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/temp_folder.h"
#include "plugin/exports.h"
#include "plugin/plugin.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

// The host's re-entry: runs once, from inside the callback it is armed for.
std::string reenterOn;  // "GetLED(800)" or "Code(DOJOG)" or "Code(ENDJOG)"
std::function<void()> reenter;
host::Callbacks logged;

void Reenter(const std::string& call)
{
    if (call != reenterOn || !reenter) return;
    const auto once = std::move(reenter);
    reenter = nullptr;
    once();
}

extern "C" bool ReenteringGetLed(int code)
{
    const bool on = logged.getLed(code);
    Reenter("GetLED(" + std::to_string(code) + ")");
    return on;
}

extern "C" void ReenteringCode(const char* line)
{
    logged.code(line);
    Reenter(std::string("Code(") + line + ")");
}

class ReentryTest : public testing::Test {
protected:
    ReentryTest()
    {
        plugin::Plugin::Instance().SetPlatform(&platform);
        platform.Bus().AddDevice(kPendantPath, device::kPendantVendorId, device::kPendantProductId);
        logged = FakeHost::CallbackTable();
        host::Callbacks reentering = logged;
        reentering.getLed = &ReenteringGetLed;
        reentering.code = &ReenteringCode;
        hostsim::HandOverCallbacks(reentering);
        SetProName(host::HostStringCreate(profile.c_str()));
        InitControl(fake.motion.data(), fake.options.data(), fake.machine.data(), &hostWindow);
        PostInitControl();
        fake.led[83] = true;
        fake.Set(f::HostAxisVelocity[0], 1000);
    }
    ~ReentryTest() override
    {
        reenter = nullptr;
        StopPlug();
        plugin::Plugin::Instance().SetPlatform(nullptr);
        EXPECT_EQ(platform.Bus().faults.Total(), 0);
        EXPECT_EQ(platform.Bus().OpenHandleCount(), 0);
    }

    void Tick(const device::PendantReport& report)
    {
        platform.Bus().Send(kPendantPath, report);
        platform.Bus().Advance(device::kPollPeriodMs);
        if (platform::SimWindowPort* window = platform.Window()) window->Tick();
    }
    // A speed jog on X, running.
    void StartJog()
    {
        Tick({0, 0, 0, 0x01, 0x04, 0, 0, 0});
        Tick({0, 6, 40, 0x01, 0x04, 0, 0, 0});
        ASSERT_EQ(fake.Get(f::JogStop[0]), 0);
    }

    const platform::TempFolder folder{"k7v-reentry-"};
    const std::string profile = folder.File("profile.xml");
    FakeHost fake;
    platform::SimPlatform platform;
    int hostWindow = 0;
};

TEST_F(ReentryTest, AnEntryPointCalledFromACallbackNeverFreesTheWindowUnderItsHandler)
{
    struct Case {
        const char* name;
        const char* callback;
        bool replaces;  // InitControl: a new window takes over
        bool removal;   // the callback comes from the removal handler, not a poll cycle
    };
    const Case cases[] = {
        {"StopPlug while the feedback asks for LED 800", "GetLED(800)", false, false},
        {"StopPlug while decoding hands over DOJOG", "Code(DOJOG)", false, false},
        {"InitControl while the feedback asks for LED 800", "GetLED(800)", true, false},
        {"StopPlug while the removal stops the jog", "Code(ENDJOG)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!plugin::Plugin::Instance().PendantWindow()) {
            InitControl(fake.motion.data(), fake.options.data(), fake.machine.data(), &hostWindow);
            PostInitControl();
        }
        StartJog();
        fake.Take();
        reenterOn = c.callback;
        reenter = [&] {
            if (c.replaces) {
                InitControl(fake.motion.data(), fake.options.data(), fake.machine.data(), &hostWindow);
            } else {
                StopPlug();
            }
        };
        platform::SimWindowPort* before = platform.Window();
        if (c.removal) {
            before->NotifyRemoval(kPendantPath);
        } else {
            Tick({0, 9, 40, 0x01, 0x04, 0, 0, 0});  // the wheel turns on: DOJOG
        }
        EXPECT_FALSE(reenter) << "the host re-entered";
        EXPECT_EQ(plugin::Plugin::Instance().PendantWindow() != nullptr, c.replaces);
        if (!c.replaces) {
            EXPECT_EQ(platform.Window(), nullptr) << "the window went once its handler returned";
        }
        EXPECT_EQ(fake.Get(f::JogStop[0]), 1) << "and stopped the jog as it went";
        if (c.replaces) StopPlug();
        EXPECT_EQ(platform.Bus().OpenHandleCount(), 0);
    }
}

TEST_F(ReentryTest, APendantRemovedInsideAPollCycleLeavesNoJogRunning)
{
    // The removal arrives while the cycle asks for the jog LED, before it would hand over DOJOG.
    StartJog();
    reenterOn = "GetLED(83)";
    reenter = [&] { platform.Window()->NotifyRemoval(kPendantPath); };
    Tick({0, 9, 40, 0x01, 0x04, 0, 0, 0});
    EXPECT_FALSE(reenter) << "the host re-entered";
    EXPECT_EQ(fake.Get(f::JogStop[0]), 1);
    const auto lines = fake.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Code(ENDJOG)") << "the cycle ends with the jog stopped";
}

TEST_F(ReentryTest, APendantRemovedInsideAPollCycleLeavesTheHostItsDros)
{
    // Step x1 on X with a step rate, so a step move brings DRO 821 to 100. The removal arrives
    // while the step move asks for the jog LED, before it saves the DROs and sends its line.
    plugin::Plugin::Instance().settings.StepJogRate = 50;
    fake.dro[821] = 37;
    Tick({0, 0, 0, 0x01, 0x01, 0, 0, 0});
    reenterOn = "GetLED(83)";
    reenter = [&] { platform.Window()->NotifyRemoval(kPendantPath); };
    Tick({0, 3, 20, 0x01, 0x01, 0, 0, 0});
    EXPECT_FALSE(reenter) << "the host re-entered";
    EXPECT_EQ(fake.dro[821], 37) << "the pendant is gone: nothing will give DRO 821 back later";
}

TEST_F(ReentryTest, ATickSkippedInsideACallbackStopsTheRunningBlockUntilTheNextCycle)
{
    // The host stays inside DOJOG for a whole poll period, and the tick that falls due is skipped.
    StartJog();
    reenterOn = "Code(DOJOG)";
    reenter = [&] {
        platform.Bus().Advance(device::kPollPeriodMs);
        platform.Window()->Tick();
    };
    Tick({0, 9, 40, 0x01, 0x04, 0, 0, 0});
    EXPECT_FALSE(reenter) << "the host re-entered";
    EXPECT_EQ(fake.Get(f::JogStop[0]), 1) << "nobody read the wheel for that period";
    Tick({0, 12, 40, 0x01, 0x04, 0, 0, 0});
    EXPECT_EQ(fake.Get(f::JogStop[0]), 0) << "the next cycle jogs on while the wheel turns";
}

}  // namespace
}  // namespace k7v::test
