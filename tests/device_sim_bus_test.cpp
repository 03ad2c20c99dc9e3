// The simulated HID bus that the pendant window is tested on: its input buffer, the bounded wait,
// unplug and replug, writes held back, and the failures it reports as the Windows back-end does.
#include <gtest/gtest.h>

#include <vector>

#include "device_fixture.h"
#include "platform/sim/sim_hid_bus.h"

namespace k7v::test {
namespace {

using platform::SimHidBus;

// Each test gets one simulated bus with the pendant added at kPendantPath, and one port made from
// that bus; the port stays closed until a test calls Open on it.
class SimBusTest : public testing::Test {
protected:
    SimBusTest() : port(bus.CreatePort()) { bus.AddDevice(kPendantPath, 0x04D8, 0xFCE6); }

    // One read call with room for `capacity` reports.
    device::HidRead Read(int capacity, unsigned waitMs) { return port->Read(reports.data(), capacity, waitMs, error); }

    SimHidBus bus;
    std::unique_ptr<platform::SimHidPort> port;
    std::array<device::PendantReport, 64> reports{};
    device::HidError error;
    // The two feedback reports differ only in byte 3 (7 and 8), which is how the write test tells
    // through LastWrite()[3] which one reached the device.
    const device::PendantFeedback first{0, 1, 0, 7, 0};
    const device::PendantFeedback second{0, 0, 0, 8, 0};
};

// Example: 40 reports into the default ring of 32 keep markers 8 to 39 and drop 0 to 7; the read
// order is 9 to 39, then 8, and the dropped count is 40 - 32 = 8.
TEST_F(SimBusTest, TheInputRingKeepsTheNewestAndHandsAnOverflowsOldestSurvivorOutLast)
{
    // As Wine's hidclass: 100 unread reports with 32 buffers come out 70, 71, ..., 100, 69 (here
    // counted from 0). A read handle's ring is 32 unless the opening asks for 2 to 512.
    struct Case {
        const char* name;
        unsigned wanted;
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
        {"default ring, 40 reports", device::kLeaveInputRing, 32, 40, then(run(9, 39), 8)},
        {"default ring, 100 reports", device::kLeaveInputRing, 32, 100, then(run(69, 99), 68)},
        {"default ring, 32 reports keep their order", device::kLeaveInputRing, 32, 32, run(0, 31)},
        {"a ring of 512, 200 reports", 512, 512, 200, run(0, 199)},
        {"a ring of 4, 6 reports", 4, 4, 6, then(run(3, 5), 2)},
        {"513 is refused: the ring stays at 32", 513, 32, 40, then(run(9, 39), 8)},
        {"1 is refused", 1, 32, 32, run(0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One report is already buffered when the port opens. A ring that changes size discards it
        // and a ring left as it was keeps it, which the size check below tests; the buffer is then
        // cleared so the report stays out of the read order.
        bus.Send(kPendantPath, Marked(250));
        const device::HidOpening opening = port->Open(kPendantPath, c.wanted);
        ASSERT_TRUE(opening.reading);
        EXPECT_EQ(opening.inputRing, c.inForce);
        const bool granted = c.wanted == c.inForce;
        // A refusal is expected only when a size was asked for and a different one is in force, as
        // with 513 or 1.
        EXPECT_EQ(opening.ringRefused, c.wanted != device::kLeaveInputRing && !granted);
        if (opening.ringRefused) {
            EXPECT_STREQ(opening.ringError.call, "HidD_SetNumInputBuffers");
        }
        EXPECT_EQ(bus.Find(kPendantPath)->inputBuffer.Size(), granted ? 0u : 1u)
            << "a ring that changes size discards what it held";
        bus.Find(kPendantPath)->inputBuffer.Clear();
        for (int i = 0; i < c.sent; ++i) bus.Send(kPendantPath, Marked(static_cast<std::uint8_t>(i)));
        std::vector<int> order;
        // Reads of up to 64 reports repeat until one returns nothing, so a ring of 512 holding 200
        // reports drains over four calls. The final empty call leaves a read pending.
        for (device::HidRead read = Read(64, 0); read.reports > 0; read = Read(64, 0)) {
            for (int i = 0; i < read.reports; ++i) order.push_back(reports[static_cast<std::size_t>(i)][0]);
        }
        EXPECT_TRUE(port->ReadOutstanding()) << "the read for the next report stays under way";
        EXPECT_EQ(order, c.order);
        // Every report sent but not read counts as dropped. The count is reset and the port
        // closed, so each case starts with a closed port and a count of zero.
        EXPECT_EQ(bus.Find(kPendantPath)->reportsDropped, static_cast<std::uint64_t>(c.sent - c.order.size()));
        bus.Find(kPendantPath)->reportsDropped = 0;
        port->Close();
    }
    // Each case closed its port with a read still pending, and none of these closes was counted as
    // a fault.
    EXPECT_EQ(bus.faults.Total(), 0);
}

// The report is due at 6 ms. A 5 ms wait misses it, while a 6 ms wait takes it, so the wait
// includes its own end. Waiting does not advance the bus clock.
TEST_F(SimBusTest, TheWaitCompletesOnlyForAReportDueWithinIt)
{
    ASSERT_TRUE(port->Open(kPendantPath, device::kLeaveInputRing).reading);
    bus.SendAt(kPendantPath, Marked(1), 6);
    EXPECT_EQ(Read(1, 5).reports, 0);
    EXPECT_EQ(bus.Now(), 0) << "waiting moves no clock";
    EXPECT_TRUE(port->ReadOutstanding());
    ASSERT_EQ(Read(1, 6).reports, 1);
    EXPECT_EQ(reports[0][0], 1);
}

// After an unplug, the pending read fails as Gone on ReadFile, writes fail, and Answers is false.
// A replug does not revive the old handles; only a new Open on the same device, here given its
// path in different letter case, reads again.
TEST_F(SimBusTest, UnplugFailsTheLinkAndReplugNeedsANewOne)
{
    ASSERT_TRUE(port->Open(kPendantPath, device::kLeaveInputRing).writing);
    EXPECT_EQ(Read(1, 0).reports, 0);  // pending

    bus.Unplug(kPendantPath);
    const device::HidRead read = Read(1, 0);
    EXPECT_TRUE(read.failed) << "the pending read ends with an error";
    EXPECT_EQ(error.fault, device::HidFault::Gone);
    EXPECT_STREQ(error.call, "ReadFile");
    EXPECT_STREQ(error.text, "The device is not connected.");
    EXPECT_EQ(port->Write(first, error), device::WriteStart::Failed);
    EXPECT_FALSE(port->Answers(error));

    bus.Replug(kPendantPath);
    bus.Send(kPendantPath, Marked(2));
    EXPECT_TRUE(Read(1, 0).failed) << "the old link stays dead";
    const device::HidOpening opening =
        port->Open(R"(\\?\HID#VID_04D8&PID_FCE6#7&2F0A1C3&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030})",
                   device::kLeaveInputRing);
    ASSERT_TRUE(opening.reading && opening.writing) << "paths compare without regard to case";
    EXPECT_TRUE(port->Answers(error));
    ASSERT_EQ(Read(1, 0).reports, 1);
    EXPECT_EQ(reports[0][0], 2);
    port->Close();
    EXPECT_EQ(bus.OpenHandleCount(), 0);
    EXPECT_EQ(bus.faults.Total(), 0);
}

// While the device holds writes until 50 ms, the first write stays Pending and the next one is
// refused as Busy rather than queued. At 50 ms the first write lands (byte 3 is 7), and only then
// is the second one written.
TEST_F(SimBusTest, AWriteTheDeviceHoldsBackStaysUnderWayAloneUntilTheHoldEndsOrTheLinkCloses)
{
    ASSERT_TRUE(port->Open(kPendantPath, device::kLeaveInputRing).writing);
    bus.HoldWrites(kPendantPath, 50);
    EXPECT_EQ(port->Write(first, error), device::WriteStart::Pending);
    EXPECT_EQ(port->Write(second, error), device::WriteStart::Busy) << "one write at a time";
    bus.Advance(49);
    EXPECT_TRUE(port->WriteUnderWay());
    bus.Advance(1);
    EXPECT_FALSE(port->WriteUnderWay());
    EXPECT_EQ(bus.Find(kPendantPath)->writeCount, 1u);
    EXPECT_EQ(bus.Find(kPendantPath)->LastWrite()[3], 7);
    EXPECT_EQ(port->Write(second, error), device::WriteStart::Written);

    bus.HoldWrites(kPendantPath, 1000);
    EXPECT_EQ(port->Write(first, error), device::WriteStart::Pending);
    bus.Unplug(kPendantPath);
    bus.Advance(2000);
    // A held write to an unplugged device outlasts its hold; only Close cancels it, and it is
    // counted in writesCancelled rather than as a fault.
    EXPECT_TRUE(port->WriteUnderWay()) << "a write to a device gone ends when it is cancelled";
    port->Close();
    EXPECT_FALSE(port->WriteUnderWay());
    EXPECT_EQ(bus.writesCancelled, 1);
    EXPECT_EQ(bus.faults.Total(), 0) << "the write was ended before its handle closed";
}

// The keyboard fails to open at all, and the pendant fails only its read open, with the error set
// in openError. The listing still identifies the pendant and reports the keyboard's failure as
// AccessDenied.
TEST_F(SimBusTest, ListingAndOpeningSayWhatFailedInTheSystemsWords)
{
    bus.AddDevice(kKeyboardPath, 0x046D, 0xC31C).openFails = true;
    bus.Find(kPendantPath)->readOpenFails = true;
    bus.Find(kPendantPath)->openError = platform::kSimSharingViolation;
    std::vector<device::HidDevice> seen;
    const device::PendantSearch search =
        device::SearchForPendant(*port, true, [&](const device::HidDevice& d) { seen.push_back(d); });
    ASSERT_TRUE(search.listed);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].IsPendant());
    EXPECT_FALSE(seen[1].identified);
    EXPECT_EQ(seen[1].error.fault, device::HidFault::AccessDenied);
    EXPECT_EQ(search.pendantIndex, 0);

    const device::HidOpening opening = port->Open(kPendantPath, device::kLeaveInputRing);
    EXPECT_FALSE(opening.reading);
    EXPECT_TRUE(opening.writing) << "each direction opens on its own";
    EXPECT_EQ(opening.readError.fault, device::HidFault::InUse);
    EXPECT_STREQ(opening.readError.call, "CreateFileA");
    EXPECT_EQ(opening.readError.code, 32u);
    EXPECT_EQ(Read(1, 5).reports, 0) << "nothing to read without a read handle";

    bus.enumerationFails = true;
    EXPECT_FALSE(device::SearchForPendant(*port, false).listed);
    // A failed listing opens nothing; the handles still open belong to the earlier Open, whose
    // read side failed.
    EXPECT_EQ(bus.OpenHandleCount(), 2) << "only the link's write and attribute handles";
}

// The fault counters stay at zero only if Close cancels the pending read before it closes the read
// handle.
TEST_F(SimBusTest, CloseEndsAPendingReadBeforeItsHandle)
{
    ASSERT_TRUE(port->Open(kPendantPath, device::kLeaveInputRing).reading);
    EXPECT_EQ(Read(1, 0).reports, 0);
    ASSERT_TRUE(port->ReadOutstanding());
    port->Close();
    EXPECT_EQ(bus.faults.Total(), 0) << "Close cancels the read first";
}

}  // namespace
}  // namespace k7v::test
