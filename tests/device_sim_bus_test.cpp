// The simulated HID bus that the pendant window is tested on: its input buffer, unplug and
// replug, and the misuse it reports.
#include <gtest/gtest.h>

#include <vector>

#include "device_fixture.h"
#include "platform/sim/sim_hid_bus.h"

namespace k7v::test {
namespace {

using device::kInvalidHandle;
using device::ReadStart;
using platform::SimHidBus;

class SimBusTest : public testing::Test {
protected:
    SimBusTest() : port(bus.CreatePort()) { bus.AddDevice(kPendantPath, 0x04D8, 0xFCE6); }

    // Opens the pendant for reading and gives it a read event, as the pendant window does.
    device::Handle OpenReader()
    {
        port->CreateReadEvent();
        return port->OpenForRead(kPendantPath);
    }

    SimHidBus bus;
    std::unique_ptr<platform::SimHidPort> port;
    platform::SimReport buffer{};
};

TEST_F(SimBusTest, TheInputRingKeepsTheNewestAndHandsAnOverflowsOldestSurvivorOutLast)
{
    // As Wine's hidclass: 100 unread reports with 32 buffers come out 70, 71, ..., 100, 69 (here
    // counted from 0). The ring is 32 until SetInputRing asks for 2 to 512.
    struct Case {
        const char* name;
        unsigned wanted;  // 0: the ring is left at its default
        unsigned inForce;
        int sent;
        std::vector<int> order;  // the markers read, in order
    };
    auto run = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    auto then = [](std::vector<int> v, int last) {
        v.push_back(last);
        return v;
    };
    const Case cases[] = {
        {"default ring, 40 reports", 0, 32, 40, then(run(9, 39), 8)},
        {"default ring, 100 reports", 0, 32, 100, then(run(69, 99), 68)},
        {"default ring, 32 reports keep their order", 0, 32, 32, run(0, 31)},
        {"a ring of 512, 200 reports", 512, 512, 200, run(0, 199)},
        {"a ring of 4, 6 reports", 4, 4, 6, then(run(3, 5), 2)},
        {"513 is refused: the ring stays at 32", 513, 32, 40, then(run(9, 39), 8)},
        {"1 is refused", 1, 32, 32, run(0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const device::Handle reader = OpenReader();
        bus.Send(kPendantPath, Marked(250));
        if (c.wanted != 0) {
            EXPECT_EQ(port->SetInputRing(reader, c.wanted), c.inForce);
        }
        EXPECT_EQ(bus.Find(kPendantPath)->inputBuffer.Size(), c.wanted >= 2 && c.wanted <= 512 ? 0u : 1u)
            << "a ring that changes size discards what it held";
        bus.Find(kPendantPath)->inputBuffer.Clear();
        for (int i = 0; i < c.sent; ++i) bus.Send(kPendantPath, Marked(static_cast<std::uint8_t>(i)));
        std::vector<int> order;
        while (port->StartRead(reader, buffer.data(), buffer.size()) == ReadStart::Completed)
            order.push_back(buffer[0]);
        port->CancelRead(reader);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(bus.Find(kPendantPath)->reportsDropped, static_cast<std::uint64_t>(c.sent - c.order.size()));
        bus.Find(kPendantPath)->reportsDropped = 0;
        port->Close(reader);
    }
    EXPECT_EQ(bus.faults.Total(), 0);
}

TEST_F(SimBusTest, AWaitCompletesOnlyForAReportDueWithinIt)
{
    const device::Handle reader = OpenReader();
    bus.SendAt(kPendantPath, Marked(1), 6);
    ASSERT_EQ(port->StartRead(reader, buffer.data(), buffer.size()), ReadStart::Pending);
    EXPECT_FALSE(port->WaitForRead(5));
    EXPECT_EQ(bus.Now(), 0) << "waiting moves no clock";
    EXPECT_TRUE(port->WaitForRead(6));
    EXPECT_TRUE(port->FinishRead(reader));
    EXPECT_EQ(buffer[0], 1);
    port->Close(reader);
}

TEST_F(SimBusTest, UnplugKillsEveryHandleAndReplugNeedsNewOnes)
{
    const device::Handle reader = OpenReader();
    const device::Handle writer = port->OpenForWrite(kPendantPath);
    const std::uint8_t feedback[5] = {0, 1, 0, 2, 0};
    ASSERT_EQ(port->StartRead(reader, buffer.data(), buffer.size()), ReadStart::Pending);

    bus.Unplug(kPendantPath);
    EXPECT_TRUE(port->WaitForRead(0)) << "the pending read ends";
    EXPECT_FALSE(port->FinishRead(reader)) << "with an error";
    EXPECT_EQ(port->StartWrite(writer, feedback, 5), device::WriteStart::Failed);
    EXPECT_EQ(port->OpenForRead(kPendantPath), kInvalidHandle);

    bus.Replug(kPendantPath);
    bus.Send(kPendantPath, Marked(2));
    EXPECT_EQ(port->StartRead(reader, buffer.data(), buffer.size()), ReadStart::Failed) << "old handles stay dead";
    const device::Handle reader2 =
        port->OpenForRead(R"(\\?\HID#VID_04D8&PID_FCE6#7&2F0A1C3&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030})");
    ASSERT_NE(reader2, kInvalidHandle) << "paths compare without regard to case";
    EXPECT_EQ(port->StartRead(reader2, buffer.data(), buffer.size()), ReadStart::Completed);
    for (const device::Handle h : {reader, writer, reader2}) port->Close(h);
    EXPECT_EQ(bus.faults.Total(), 0);
}

TEST_F(SimBusTest, AWriteTheDeviceHoldsBackStaysUnderWayAloneUntilTheHoldEnds)
{
    const device::Handle writer = port->OpenForWrite(kPendantPath);
    const std::uint8_t first[5] = {0, 1, 0, 7, 0};
    const std::uint8_t second[5] = {0, 0, 0, 8, 0};
    bus.HoldWrites(kPendantPath, 50);
    EXPECT_EQ(port->StartWrite(writer, first, 5), device::WriteStart::Pending);
    EXPECT_EQ(port->StartWrite(writer, second, 5), device::WriteStart::Busy) << "one write at a time";
    bus.Advance(49);
    EXPECT_TRUE(port->WriteUnderWay());
    bus.Advance(1);
    EXPECT_FALSE(port->WriteUnderWay());
    EXPECT_EQ(bus.Find(kPendantPath)->writeCount, 1u);
    EXPECT_EQ(bus.Find(kPendantPath)->LastWrite()[3], 7);
    EXPECT_EQ(port->StartWrite(writer, second, 5), device::WriteStart::Written);

    bus.HoldWrites(kPendantPath, 1000);
    EXPECT_EQ(port->StartWrite(writer, first, 5), device::WriteStart::Pending);
    bus.Unplug(kPendantPath);
    bus.Advance(2000);
    EXPECT_TRUE(port->WriteUnderWay()) << "a write to a device gone ends when it is cancelled";
    port->Close(writer);
    EXPECT_EQ(bus.faults.closedWithPendingWrite, 1) << "closing its handle first is misuse";
}

TEST_F(SimBusTest, MisuseThatWouldCorruptMemoryIsCounted)
{
    const device::Handle reader = OpenReader();
    ASSERT_EQ(port->StartRead(reader, buffer.data(), buffer.size()), ReadStart::Pending);
    EXPECT_EQ(port->StartRead(reader, buffer.data(), buffer.size()), ReadStart::Failed);
    EXPECT_EQ(bus.faults.secondRead, 1);
    port->Close(reader);
    EXPECT_EQ(bus.faults.closedWithPendingRead, 1);
    port->Close(reader);
    EXPECT_EQ(bus.faults.badClose, 1);

    const device::Handle reader2 = port->OpenForRead(kPendantPath);
    ASSERT_EQ(port->StartRead(reader2, buffer.data(), buffer.size()), ReadStart::Pending);
    port.reset();
    EXPECT_EQ(bus.faults.destroyedWithPendingRead, 1);
}

}  // namespace
}  // namespace k7v::test
