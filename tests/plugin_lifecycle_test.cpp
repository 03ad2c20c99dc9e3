// The plug-in's life as the host drives it, on the simulated platform: InitControl makes the
// pendant window, PostInitControl finds the pendant and starts the poll timer, Update and timer
// ticks run the cycle, StopPlug ends the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "device/shuttle_win.h"
#include "device_fixture.h"
#include "host/host_fields.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/temp_folder.h"
#include "plugin/plugin.h"

namespace k7v::test {
namespace {

// Fixture order matters: the pendant is on the simulated bus before any entry point runs, and the
// destructor checks that the bus saw no faults and that every handle the plug-in opened was closed
// again.
class PluginLifecycleTest : public testing::Test {
protected:
    PluginLifecycleTest() : plugin(&platform)
    {
        platform.Bus().AddDevice(kPendantPath, 0x04D8, 0xFCE6);
        plugin.host.callbacks = FakeHost::CallbackTable();
        plugin.SetProName(host::HostStringCreate(profile.c_str()));
    }
    ~PluginLifecycleTest() override
    {
        // StopPlug here ends every test with the window gone, even one that already stopped; a
        // second StopPlug without a window does nothing.
        plugin.StopPlug();
        EXPECT_EQ(platform.Bus().faults.Total(), 0);
        EXPECT_EQ(platform.Bus().OpenHandleCount(), 0);
    }

    void InitControl(void* hostWindow)
    {
        plugin.InitControl(fake.motion.data(), fake.options.data(), fake.machine.data(), hostWindow);
    }
    // One poll period: the bus clock moves first so due reads can complete, then the window's
    // timer fires. After StopPlug there is no window, and only the clock moves.
    void Period()
    {
        platform.Bus().Advance(device::kPollPeriodMs);
        if (platform.Window()) platform.Window()->Tick();
    }
    platform::SimDevice& Pendant() { return *platform.Bus().Find(kPendantPath); }
    // The plug-in started as the host starts it, and the wheel turning a speed jog on X.
    void StartSpeedJog()
    {
        // The first report has the wheel at rest, so it sets the baseline; the second differs only
        // in its second and third bytes (6 and 40), which turns the wheel into a speed jog on X.
        // Jogging must be enabled (LED 83) and X given a velocity before those reports are
        // decoded.
        InitControl(&hostWindow);
        plugin.PostInitControl();
        fake.led[83] = true;
        fake.Set(host::fields::HostAxisVelocity[0], 1000);
        platform.Bus().Send(kPendantPath, {0, 0, 0, 0x01, 0x04, 0, 0, 0});
        Period();
        platform.Bus().Send(kPendantPath, {0, 6, 40, 0x01, 0x04, 0, 0, 0});
        Period();
    }

    // Declared before `profile`, which is built from it; `platform` is declared before `plugin`,
    // so the plug-in gets a platform that is already built and is destroyed before it.
    const platform::TempFolder folder{"k7v-lifecycle-"};
    const std::string profile = folder.File("profile.xml");
    FakeHost fake;
    platform::SimPlatform platform;
    plugin::Plugin plugin;
    int hostWindow = 0;
};

TEST_F(PluginLifecycleTest, StartRunAndStop)
{
    InitControl(&hostWindow);
    platform::SimWindowPort* window = platform.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->created);
    EXPECT_EQ(window->parentObject, &hostWindow);
    EXPECT_FALSE(window->timerRunning) << "discovery waits for PostInitControl";
    EXPECT_EQ(platform.Bus().OpenHandleCount(), 0);

    // PostInitControl is the step that opens the pendant, starts the poll timer and registers for
    // device changes.
    plugin.PostInitControl();
    ASSERT_NE(plugin.PendantWindow(), nullptr);
    EXPECT_EQ(plugin.PendantWindow()->Link().DeviceConnected, 1);
    EXPECT_TRUE(window->timerRunning);
    EXPECT_TRUE(window->registered);

    // Two Update calls and a period later, the marked report must have gone through a full poll
    // cycle.
    platform.Bus().Send(kPendantPath, Marked(1));
    plugin.Update();
    plugin.Update();
    Period();
    EXPECT_EQ(Pendant().LastWrite(), (control::PendantFeedback{0, 0, 0, 3, 0}));
    EXPECT_EQ(test::StateOf(plugin.PendantWindow()->Controller()).Input.wheelSpeed, 1)
        << "the marked report was decoded";
    Period();  // the read stays pending across StopPlug's cancel

    plugin.StopPlug();
    EXPECT_EQ(plugin.PendantWindow(), nullptr);
    EXPECT_EQ(platform.Window(), nullptr) << "the system window went with it";
    EXPECT_EQ(platform.Bus().OpenHandleCount(), 0);
    // Update after StopPlug must also run without a window.
    plugin.StopPlug();  // without a window: nothing
    plugin.Update();
    EXPECT_EQ(plugin.lasting.ticks.HeartbeatCounter, 4);
    EXPECT_EQ(Pendant().writeCount, 2u);
}

TEST_F(PluginLifecycleTest, InitControlMakesAPendantWindowWhateverTheHostGivesAndASecondOneReplacesIt)
{
    InitControl(nullptr);  // no host window object
    ASSERT_NE(platform.Window(), nullptr);
    EXPECT_TRUE(platform.Window()->created);
    plugin.PostInitControl();
    EXPECT_EQ(platform.Bus().OpenHandleCount(), 3);

    // The second InitControl replaces the first window even though its own system window fails to
    // be made.
    platform.windowCreateFails = true;
    InitControl(&hostWindow);  // the system window cannot be made
    ASSERT_NE(platform.Window(), nullptr);
    EXPECT_FALSE(platform.Window()->created);
    EXPECT_EQ(plugin.PendantWindow()->Link().DeviceConnected, 0) << "a fresh window";
    EXPECT_EQ(platform.Bus().OpenHandleCount(), 0) << "the old window closed its handles";

    // The device is still found, but with no system window no timer can run.
    plugin.PostInitControl();
    EXPECT_EQ(plugin.PendantWindow()->Link().DeviceConnected, 1);
    EXPECT_FALSE(platform.Window()->timerRunning);
}

TEST_F(PluginLifecycleTest, StopPlugStopsARunningJog)
{
    StartSpeedJog();
    ASSERT_TRUE(test::StateOf(plugin.PendantWindow()->Controller()).JogActive)
        << "precondition: the wheel started a jog";
    // Clears the actions recorded so far, so that only what StopPlug does is checked.
    fake.Take();

    plugin.StopPlug();
    const auto calls = fake.TakeActions();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Code(ENDJOG)"), calls.end());
    EXPECT_EQ(fake.Get(host::fields::JogStop[0]), 1);
}

TEST_F(PluginLifecycleTest, AtProcessExitTheRunningBlockIsStoppedAndNothingElseIsCalled)
{
    StartSpeedJog();
    ASSERT_EQ(fake.Get(host::fields::JogStop[0]), 0) << "precondition: the block runs";
    fake.Take();

    device::ShuttleWin* left = plugin.PendantWindow();
    // The window is detached, not deleted; only the running block's stop flag is written, with no
    // callback.
    plugin.LeaveAtProcessExit();
    EXPECT_EQ(fake.Get(host::fields::JogStop[0]), 1);
    EXPECT_EQ(fake.Take(), std::vector<std::string>{}) << "no host callback";
    EXPECT_EQ(plugin.PendantWindow(), nullptr);
    ASSERT_NE(platform.Window(), nullptr) << "the system window is left to the system";
    EXPECT_TRUE(platform.Window()->created);
    // The fixture's StopPlug then finds no window.
    delete left;  // what the system would reclaim
}

// Without a platform there is no bus and no system window, so the poll timer is fired by hand;
// with no pendant, a cycle calls nothing on the host.
TEST(PluginWithoutPlatform, RunsTheLifecycleWithoutAPendant)
{
    FakeHost fake;
    plugin::Plugin plugin;
    plugin.host.callbacks = FakeHost::CallbackTable();
    plugin.InitControl(fake.motion.data(), fake.options.data(), fake.machine.data(), nullptr);
    plugin.PostInitControl();
    ASSERT_NE(plugin.PendantWindow(), nullptr);
    plugin.PendantWindow()->OnPollTimer(device::kPollTimerId);
    EXPECT_TRUE(fake.Take().empty());
    plugin.StopPlug();
    EXPECT_EQ(plugin.PendantWindow(), nullptr);
}

}  // namespace
}  // namespace k7v::test
