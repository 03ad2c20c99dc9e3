/*
 * Tests the controller's tick counters, how a module path is cut down to a base name, and what
 * SetProName and InitControl leave in the Plugin. NamedPlatform gives the plug-in a fixed module
 * path, so the display name can be checked without a loaded module.
 */
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include "plugin/platform.h"

namespace k7v::plugin {
namespace {

class NamedPlatform : public Platform {
public:
    explicit NamedPlatform(std::string path) : path_(std::move(path)) {}
    std::string ModuleFileName() const override { return path_; }

private:
    std::string path_;
};

// After 254 updates the heartbeat reads 255, and the next update gives 2 rather than 0.
TEST(TickCounters, AdvanceAsTheHostUpdates)
{
    control::TickCounters t;
    for (int i = 0; i < 254; ++i) t.OnUpdate();
    EXPECT_EQ(t.HeartbeatCounter, 255);
    t.OnUpdate();
    EXPECT_EQ(t.HeartbeatCounter, 2);

    // A reversal count of 1001 comes back as 101 after one update. From 0 it counts up by one per
    // update.
    t.ReversalTicks = 1001;
    t.OnUpdate();
    EXPECT_EQ(t.ReversalTicks, 101);
    t.ReversalTicks = 0;
    for (int i = 0; i < 3; ++i) t.OnUpdate();
    EXPECT_EQ(t.ReversalTicks, 3);

    // Both wheel counts fall by one per update and stop at zero: active 3 and rest 5 become 0 and
    // 2 after three updates, then both stay at 0.
    t.WheelActiveTicks = 3;
    t.WheelRestTicks = 5;
    for (int i = 0; i < 3; ++i) t.OnUpdate();
    EXPECT_EQ(t.WheelActiveTicks, 0);
    EXPECT_EQ(t.WheelRestTicks, 2);
    for (int i = 0; i < 3; ++i) t.OnUpdate();
    EXPECT_EQ(t.WheelActiveTicks, 0);
    EXPECT_EQ(t.WheelRestTicks, 0);
}

TEST(ModuleBaseName, DropsFoldersAndTheLastExtension)
{
    struct Case {
        const char* path;
        const char* base;
    };
    // Only the text after the last dot is dropped ("Orvane.K7V.dll" gives "Orvane.K7V"). A path
    // with no folder or extension comes back whole, and an empty path gives an empty name.
    for (const Case c :
         {Case{"C:\\Host\\PlugIns\\OrvaneK7V.dll", "OrvaneK7V"}, Case{"/opt/k7v/OrvaneK7V.dll", "OrvaneK7V"},
          Case{"C:\\p\\Orvane.K7V.dll", "Orvane.K7V"}, Case{"plain", "plain"}, Case{"", ""}})
        EXPECT_EQ(ModuleBaseName(c.path), c.base) << c.path;
}

TEST(Plugin, SetProNameStoresTheProfileAndBuildsTheDisplayName)
{
    NamedPlatform platform("C:\\Host\\PlugIns\\Orvane.K7V.dll");
    Plugin plugin(&platform);
    // The display name is built from the module's base name, not from the profile name that is
    // passed in.
    EXPECT_STREQ(plugin.SetProName(host::HostStringCreate("Mill")), "Orvane.K7V Pendant --Halvorn Ver " K7V_VERSION);
    EXPECT_EQ(plugin.ProfileName, "Mill");
    plugin.SetProName(host::HostStringCreate("Lathe"));
    EXPECT_EQ(plugin.ProfileName, "Lathe");
}

TEST(Plugin, InitControlStoresEachRecordInItsOwnPlace)
{
    Plugin plugin;
    std::uint8_t motion[4], options[4], machine[4];
    int windowObject = 0;
    plugin.InitControl(motion, options, machine, &windowObject);
    EXPECT_EQ(plugin.host.records.motion, motion);
    EXPECT_EQ(plugin.host.records.options, options);
    EXPECT_EQ(plugin.host.records.machine, machine);
    EXPECT_EQ(plugin.host.records.windowObject, &windowObject);
    // This Plugin was built without a platform, yet the window must still be created.
    EXPECT_NE(plugin.PendantWindow(), nullptr) << "the pendant window exists without a platform";
}

}  // namespace
}  // namespace k7v::plugin
