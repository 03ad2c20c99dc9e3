// Discovery of the pendant among the HID interfaces, its removal and return, and the safety stop
// of a running jog when the wheel goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "device_fixture.h"
#include "host/host_fields.h"

namespace k7v::test {
namespace {

// One device placed on the simulated bus. The defaults are the vendor and product that discovery
// matches, and the two flags make opening it, or reading its attributes, fail.
struct BusDevice {
    std::string path;
    std::uint16_t vendor = 0x04D8;
    std::uint16_t product = 0xFCE6;
    bool openFails = false;
    bool attributesFail = false;
};

TEST_F(PendantWindowTest, DiscoveryConnectsTheFirstMatchingInterfaceInEnumerationOrder)
{
    // Two paths that carry the pendant's ids and differ only in their interface and instance
    // parts.
    const std::string mi0 = R"(\\?\hid#vid_04d8&pid_fce6&mi_00#8&11&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    const std::string mi1 = R"(\\?\hid#vid_04d8&pid_fce6&mi_01#8&12&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    struct Case {
        const char* name;
        std::vector<BusDevice> devices;
        std::string expected;  // empty: no match
    };
    const std::vector<Case> cases = {
        {"a second pendant is ignored",
         {{kKeyboardPath, 0x046D, 0xC31C}, {kPendantPath}, {kOtherPendantPath}},
         kPendantPath},
        {"several interfaces of one pendant", {{mi0}, {mi1}}, mi0},
        {"unopenable or unreadable devices are passed over",
         {{kOtherPendantPath, 0x04D8, 0xFCE6, true}, {mi0, 0x04D8, 0xFCE6, false, true}, {kPendantPath}},
         kPendantPath},
        {"vendor or product alone does not match",
         {{mi0, 0x04D8, 0x0001}, {mi1, 0x1234, 0xFCE6}, {kPendantPath}},
         kPendantPath},
        {"no pendant among the devices", {{kKeyboardPath, 0x046D, 0xC31C}, {mi0, 0x04D8, 0xFCE7}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restart gives a fresh bus, so no device from the previous case remains.
        Restart();
        for (const BusDevice& d : c.devices) {
            platform::SimDevice& device = bus->AddDevice(d.path, d.vendor, d.product);
            device.openFails = d.openFails;
            device.attributesFail = d.attributesFail;
        }
        const bool found = Start();
        EXPECT_EQ(found, !c.expected.empty());
        EXPECT_EQ(Link().DeviceConnected, found ? 1 : 0);
        EXPECT_EQ(Link().DevicePath, c.expected);
        // The link's attribute, read and write handles; every other one was closed again.
        EXPECT_EQ(bus->OpenHandleCount(), found ? 3 : 0);
        EXPECT_TRUE(window->registered) << "a pendant plugged in later is to be found";
        EXPECT_TRUE(window->timerRunning) << "the poll timer starts with or without a pendant";
        EXPECT_EQ(window->timerId, 1u);
        EXPECT_EQ(window->timerPeriodMs, 25u);

        // After one period, only the connected interface has been written to, once; unmatched and
        // failing devices get no write.
        NextPeriod();
        for (const BusDevice& d : c.devices)
            EXPECT_EQ(bus->Find(d.path)->writeCount, d.path == c.expected ? 1u : 0u) << d.path;
    }
}

TEST_F(PendantWindowTest, WithoutAPendantTheCycleStaysIdle)
{
    EXPECT_FALSE(Start());
    // Without a pendant no read event is made; the timer still ticks, but the cycle reads no host
    // field and attempts no write.
    EXPECT_EQ(port->eventsCreated, 0);
    for (int i = 0; i < 3; ++i) NextPeriod();
    EXPECT_EQ(window->ticksDelivered, 3);
    EXPECT_TRUE(fake.Take().empty()) << "no host field read, no callback";
    EXPECT_EQ(bus->writesRefused, 0);
}

TEST_F(PendantWindowTest, DiscoveryRunsWithAFailedEnumerationAndWithoutASystemWindow)
{
    AddPendant();
    bus->enumerationFails = true;
    // A failed enumeration is reported as no pendant, yet the timer is still started.
    EXPECT_FALSE(Start());
    EXPECT_TRUE(window->timerRunning);
    TearDown();

    // No window could be made: discovery still connects; only the timer and notices are missing.
    bus->enumerationFails = false;
    auto hid = bus->CreatePort();
    port = hid.get();
    shuttle = std::make_unique<device::ShuttleWin>(host, settings, lasting, std::move(hid),
                                                   std::make_unique<platform::SimWindowPort>(&window, true));
    shuttle->CreateSystemWindow(nullptr);
    EXPECT_TRUE(shuttle->DiscoverPendant());
    EXPECT_FALSE(window->timerRunning);
    // Tick returns false: with no window there is no timer to deliver a period, though the link
    // itself is connected.
    EXPECT_FALSE(window->Tick());
    EXPECT_EQ(Link().DeviceConnected, 1);
}

TEST_F(PendantWindowTest, OnlyTheRemovalOfThePendantInterfaceDisconnects)
{
    struct Case {
        const char* name;
        std::string path;
        bool deviceInterface;
        bool disconnects;
    };
    std::string upper = kPendantPath;
    // An upper-case copy of the path: its removal must still disconnect, so the path comparison
    // ignores case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Case cases[] = {
        {"the pendant", kPendantPath, true, true},
        {"the pendant's path in upper case", upper, true, true},
        {"another device", kKeyboardPath, true, false},
        {"another device type", kPendantPath, false, false},
    };
    AddPendant();
    bus->AddDevice(kKeyboardPath, 0x046D, 0xC31C);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown rather than Restart keeps the pendant and keyboard on the bus, so Start finds
        // the pendant again in each case.
        if (shuttle) TearDown();
        ASSERT_TRUE(Start());
        bus->Send(kPendantPath, Marked(7));
        NextPeriod();

        // The notice is reported as handled in every case, whether or not it disconnects.
        EXPECT_TRUE(window->NotifyRemoval(c.path, c.deviceInterface));
        EXPECT_EQ(Link().DeviceConnected, c.disconnects ? 0 : 1);
        // A disconnect closes both the reading and the writing side of the link.
        EXPECT_EQ(port->OpenForReading(), !c.disconnects);
        EXPECT_EQ(port->OpenForWriting(), !c.disconnects);
        EXPECT_EQ(Link().DevicePath, kPendantPath) << "the path is kept for the return";

        fake.Take();
        const auto writes = bus->Find(kPendantPath)->writeCount;
        NextPeriod();
        // A disconnected link reads no host field and writes nothing in the next period; a kept
        // one writes once.
        EXPECT_EQ(fake.Take().empty(), c.disconnects);
        EXPECT_EQ(bus->Find(kPendantPath)->writeCount, writes + (c.disconnects ? 0 : 1));
    }
}

TEST_F(PendantWindowTest, AnArrivalWhileNoPendantIsOpenSearchesForOneOnEveryPort)
{
    struct Case {
        const char* name;
        bool presentAtStart;       // the pendant was found at start-up, then pulled out
        std::string arrivingPath;  // what is plugged in
        std::uint16_t arrivingProduct;
        bool connects;
    };
    const Case cases[] = {
        {"a pendant plugged in after start-up", false, kPendantPath, 0xFCE6, true},
        {"the pendant back in its own port", true, kPendantPath, 0xFCE6, true},
        {"the pendant back in another port", true, kOtherPendantPath, 0xFCE6, true},
        {"another device arriving", true, kKeyboardPath, 0xC31C, false},
        {"another device arriving before any pendant", false, kKeyboardPath, 0xC31C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        if (c.presentAtStart) AddPendant();
        EXPECT_EQ(Start(), c.presentAtStart);
        if (c.presentAtStart) {
            bus->Unplug(kPendantPath);
            window->NotifyRemoval(kPendantPath);
            EXPECT_EQ(Link().DeviceConnected, 0);
        }
        // A path already on the bus was unplugged above and is plugged back; any other path is
        // added with ids chosen from its product.
        platform::SimDevice* arriving = bus->Find(c.arrivingPath);
        if (arriving) {
            bus->Replug(c.arrivingPath);
        } else {
            arriving =
                &bus->AddDevice(c.arrivingPath, c.arrivingProduct == 0xFCE6 ? 0x04D8 : 0x046D, c.arrivingProduct);
        }
        EXPECT_TRUE(window->NotifyArrival(c.arrivingPath));
        EXPECT_EQ(Link().DeviceConnected, c.connects ? 1 : 0);
        EXPECT_EQ(bus->OpenHandleCount(), c.connects ? 3 : 0) << "nothing left open by a search that failed";
        bus->Send(c.arrivingPath, Marked(5));
        NextPeriod();
        EXPECT_EQ(DecodedMarker(), c.connects ? 5 : 0);
        EXPECT_EQ(arriving->writeCount, c.connects ? 1u : 0u);
        if (c.connects) {
            EXPECT_EQ(Link().DevicePath, c.arrivingPath);
        }
        // The read event survives a removal: a pendant that returns reuses the one made at
        // start-up.
        EXPECT_EQ(port->eventsCreated, c.connects || c.presentAtStart ? 1 : 0) << "the read event is made once";
        // Arrivals never register for notices again; only the start-up registration exists.
        EXPECT_EQ(window->registrations, 1);
    }
}

TEST_F(PendantWindowTest, AnArrivalWhileThePendantIsOpenLeavesItAlone)
{
    AddPendant();
    ASSERT_TRUE(Start());
    NextPeriod();  // nothing to read: the read stays pending
    // The pending read serves as a probe: it is still outstanding after the arrival only if the
    // link was left as it was.
    ASSERT_TRUE(port->ReadOutstanding());

    bus->AddDevice(kOtherPendantPath, 0x04D8, 0xFCE6);  // a second pendant, or any other device
    EXPECT_TRUE(window->NotifyArrival(kOtherPendantPath));
    EXPECT_TRUE(port->ReadOutstanding()) << "the link was not opened again";
    EXPECT_TRUE(port->OpenForWriting());
    EXPECT_EQ(Link().DevicePath, kPendantPath);
    bus->Send(kPendantPath, Marked(4));
    NextPeriod();
    // The report sent to the first pendant is decoded, so its link still reads.
    EXPECT_EQ(DecodedMarker(), 4);
}

TEST_F(PendantWindowTest, DestructionCancelsAPendingReadAndClosesEveryHandle)
{
    AddPendant();
    ASSERT_TRUE(Start());
    NextPeriod();
    ASSERT_TRUE(port->ReadOutstanding());
    // Destroys the object with a read in flight; the window port is owned by it and goes with it.
    shuttle.reset();
    EXPECT_TRUE(window == nullptr) << "the window port went with the object";
    // TearDown checks that no read was left pending and no handle is open.
}

// A jog burst in mode 2 on X: the wheel turns with the jog LED lit.
class RunningJogTest : public PendantWindowTest {
protected:
    // LED 83 is lit and an X velocity is set before the reports. The first report only sets the
    // wheel reference, and the second, with the wheel moved, must start the jog the assertion
    // requires.
    void StartJog()
    {
        AddPendant();
        ASSERT_TRUE(Start());
        fake.led[83] = true;
        fake.Set(host::fields::HostAxisVelocity[0], 1000);
        const device::PendantReport rest = {0, 0, 0, 0x01, 0x04, 0, 0, 0};
        const device::PendantReport turning = {0, 6, 40, 0x01, 0x04, 0, 0, 0};
        bus->Send(kPendantPath, rest);
        NextPeriod();
        bus->Send(kPendantPath, turning);
        NextPeriod();
        ASSERT_TRUE(test::StateOf(shuttle->Controller()).JogActive) << "precondition: the wheel started a jog";
        // Calls from start-up are taken here, so each test sees only those made by the removal or
        // the destruction.
        fake.Take();
    }
};

TEST_F(RunningJogTest, RemovalOfThePendantStopsTheJog)
{
    StartJog();
    bus->Unplug(kPendantPath);
    window->NotifyRemoval(kPendantPath);
    const auto calls = fake.TakeActions();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Code(ENDJOG)"), calls.end());
    // Every axis's JogStop is set, not only X's, and the host gets ENDJOG.
    for (int axis = 0; axis < host::kAxisCount; ++axis) EXPECT_EQ(fake.Get(host::fields::JogStop[axis]), 1) << axis;
    EXPECT_FALSE(test::StateOf(shuttle->Controller()).JogActive);
}

TEST_F(RunningJogTest, DestructionStopsTheJog)
{
    StartJog();
    // Destruction alone, with no removal notice, must stop the jog the same way.
    shuttle.reset();
    const auto calls = fake.TakeActions();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Code(ENDJOG)"), calls.end());
    for (int axis = 0; axis < host::kAxisCount; ++axis) EXPECT_EQ(fake.Get(host::fields::JogStop[axis]), 1) << axis;
}

}  // namespace
}  // namespace k7v::test
