// The Windows back-ends against the real system services, run under Wine: the HID port on Wine's
// own HID devices and on a named pipe standing in for a device's overlapped reads, the hidden
// window with its timer and device-change messages, and the host window layer's checks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <dbt.h>
// clang-format on
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/host_codes.h"
#include "device/shuttle_win.h"
#include "host/host_fields.h"
#include "host/host_window.h"
#include "host_stand_in.h"
#include "platform/win32/win32_compat.h"
#include "platform/win32/win32_hid.h"
#include "platform/win32/win32_host_window.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_startup.h"
#include "platform/win32/win32_window.h"
#include "plugin/plugin.h"
#include "support/controller_peer.h"

namespace k7v::platform {

// What the HID port keeps to itself: the I/O records it gave up, and whether a write is under way.
struct Win32HidPortPeer {
    static int AbandonedReads(const Win32HidPort& port) { return port.abandonedReads_; }
    static int AbandonedWrites(const Win32HidPort& port) { return port.abandonedWrites_; }
    static bool WriteUnderWay(const Win32HidPort& port) { return port.WriteUnderWay(); }
};

namespace {

// Serves this thread's messages until `done` holds or `limitMs` of real time have passed: the
// window manager's timer can only be observed in real time.
template <typename Done>
bool PumpUntil(Done done, DWORD limitMs = 5000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return true;
}

// A device-interface record with `name` in ANSI or in UTF-16, its size field giving the name
// `room` bytes, and filler after it where an overread would show as 'x'.
struct InterfaceRecord {
    DEV_BROADCAST_DEVICEINTERFACE_A head;
    char rest[240];
};
InterfaceRecord MakeRecord(const std::string& name, bool utf16, std::size_t room)
{
    InterfaceRecord r{};
    char* at = reinterpret_cast<char*>(&r) + offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    const std::size_t space = sizeof r - offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    for (std::size_t i = 0; i + 1 < space; i += 2) {
        at[i] = 'x';
        at[i + 1] = utf16 ? '\0' : 'x';
    }
    std::size_t n = 0;
    for (const char c : name) {
        at[n++] = c;
        if (utf16) at[n++] = '\0';
    }
    at[n++] = '\0';
    if (utf16) at[n++] = '\0';
    r.head.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    r.head.dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + room);
    return r;
}

// ---- HID port on the system's devices -------------------------------------------------------

TEST(Win32HidPort, ListsTheSystemsHidDevicesAndNoneIsThePendant)
{
    Win32HidPort port;
    device::HidError error;
    int devices = 0;
    ASSERT_TRUE(port.ListDevices(
        [&](const device::HidDevice& d) {
            ++devices;
            std::printf("  HID device %d: %s vendor 0x%04X product 0x%04X %s\n", devices,
                        d.identified ? "identified" : "not identified", d.vendorId, d.productId, d.path.c_str());
            EXPECT_FALSE(d.IsPendant());
            if (!d.identified) {
                EXPECT_NE(d.error.fault, device::HidFault::None);
            }
            return devices < 256;
        },
        error));
    EXPECT_LT(devices, 256);
}

TEST(Win32HidPort, DiscoveryOnTheRealPortsPassesOverEveryDeviceAndLeavesNothingOpen)
{
    host::Host host;
    settings::PendantSettings settings;
    control::LastingState lasting;
    auto port = std::make_unique<Win32HidPort>();
    const Win32HidPort* hid = port.get();
    device::ShuttleWin window(host, settings, lasting, std::move(port), std::make_unique<Win32WindowPort>(OwnModule()));
    window.CreateSystemWindow(nullptr);
    EXPECT_FALSE(window.DiscoverPendant());
    // An arrival searches the system's devices again, and finds no pendant among them either.
    window.OnDeviceChange(device::DeviceChange::Arrival, nullptr);
    EXPECT_EQ(window.Link().DeviceConnected, 0);
    EXPECT_FALSE(hid->OpenForReading());
    EXPECT_FALSE(hid->OpenForWriting());
}

TEST(Win32HidPort, FailuresAreReportedNotRaised)
{
    Win32HidPort port;
    std::array<device::PendantReport, 2> reports{};
    device::HidError error;
    const device::HidRead read = port.Read(reports.data(), 2, 5, error);
    EXPECT_EQ(read.reports, 0) << "no link";
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(port.Write(device::PendantFeedback{}, error), device::WriteStart::Failed);
    EXPECT_FALSE(port.Answers(error));
    EXPECT_STREQ(error.call, "HidD_GetAttributes");
    port.Close();  // nothing open: nothing to do

    const device::HidOpening opening = port.Open("\\\\?\\hid#no_such_device", device::kLeaveInputRing);
    EXPECT_FALSE(opening.reading);
    EXPECT_FALSE(opening.writing);
    EXPECT_STREQ(opening.readError.call, "CreateFileA");
    EXPECT_NE(opening.readError.fault, device::HidFault::None);
    EXPECT_NE(opening.readError.code, 0u);
    const std::string text = opening.readError.text;
    ASSERT_FALSE(text.empty()) << "the system's text";
    EXPECT_NE(text.back(), '\n') << "without its line break";
}

TEST(Win32HidPort, SamePathIgnoresLetterCaseOnly)
{
    const Win32HidPort port;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"\\\\?\\hid#vid_04d8&pid_fce6#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "\\\\?\\HID#VID_04D8&PID_FCE6#7&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}", true},
        {"\\\\?\\hid#vid_04d8&pid_fce6#1", "\\\\?\\hid#vid_04d8&pid_fce6#2", false},
        {"\\\\?\\hid#vid_04d8&pid_fce6", "\\\\?\\hid#vid_04d8&pid_fce6#2", false},
        {"", "", true},
        {"a-b", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(port.SamePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// ---- Overlapped reads, on a named pipe whose far end plays the device -------------------------

// A port whose link may read from one path and write to another: pipes stand in for the device.
class PipeLinkPort : public Win32HidPort {
public:
    using Win32HidPort::OpenPaths;
};

class Win32HidPortRead : public ::testing::Test {
protected:
    void SetUp() override { Connect(port); }
    void TearDown() override
    {
        port.Close();
        if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    }
    // A fresh pipe whose far end plays the device, and `target`'s link reading from it.
    void Connect(PipeLinkPort& target)
    {
        if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
        char name[64];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\k7v-read-%lu-%d", GetCurrentProcessId(), counter++);
        device = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(target.OpenPaths(name, "").reading);
    }
    void Send(const device::PendantReport& report) { ASSERT_TRUE(Put(report.data(), 8)); }
    bool Put(const std::uint8_t* data, DWORD size)
    {
        DWORD written = 0;
        return WriteFile(device, data, size, &written, nullptr) && written == size;
    }
    device::HidRead Read(int capacity, unsigned waitMs) { return port.Read(reports.data(), capacity, waitMs, error); }

    static inline int counter = 0;
    PipeLinkPort port;
    HANDLE device = INVALID_HANDLE_VALUE;
    std::array<device::PendantReport, 8> reports{};
    device::HidError error;
    const device::PendantReport first{1, 2, 3, 4, 5, 6, 7, 8};
    const device::PendantReport second{9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(Win32HidPortRead, ReportsAlreadyThereAreTakenAtOnceAndOnlyTheFirstMayWait)
{
    Send(first);
    Send(second);
    const DWORD start = GetTickCount();
    const device::HidRead read = Read(8, 2000);
    EXPECT_LT(GetTickCount() - start, 1000u) << "a wait after the first report";
    EXPECT_FALSE(read.failed);
    ASSERT_EQ(read.reports, 2);
    EXPECT_EQ(reports[0], first);
    EXPECT_EQ(reports[1], second);
}

TEST_F(Win32HidPortRead, AReportArrivingLaterCompletesTheReadLeftOutstanding)
{
    const device::HidRead nothing = Read(1, 5);
    EXPECT_EQ(nothing.reports, 0);
    EXPECT_FALSE(nothing.failed) << "a wait in vain is no failure";
    Send(first);
    ASSERT_EQ(Read(1, 2000).reports, 1);
    EXPECT_EQ(reports[0], first);
}

TEST_F(Win32HidPortRead, OnlyOneReadIsEverOutstanding)
{
    EXPECT_EQ(Read(1, 0).reports, 0);
    // Asked again while the first read is under way, the port starts no second read: the second
    // report below is read next, not swallowed by a duplicate read.
    EXPECT_EQ(Read(1, 0).reports, 0);
    Send(first);
    Send(second);
    ASSERT_EQ(Read(1, 2000).reports, 1);
    EXPECT_EQ(reports[0], first);
    ASSERT_EQ(Read(1, 2000).reports, 1);
    EXPECT_EQ(reports[0], second);
}

TEST_F(Win32HidPortRead, LessThanAWholeReportIsAFailedRead)
{
    const std::array<std::uint8_t, 3> part{7, 7, 7};
    ASSERT_TRUE(Put(part.data(), part.size()));
    device::HidRead read = Read(1, 2000);
    EXPECT_TRUE(read.failed) << "already there";
    EXPECT_EQ(read.reports, 0);
    EXPECT_EQ(error.fault, device::HidFault::ShortReport);
    EXPECT_STREQ(error.call, "ReadFile");
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_BAD_LENGTH));

    EXPECT_EQ(Read(1, 0).reports, 0);
    ASSERT_TRUE(Put(part.data(), part.size()));
    read = Read(1, 2000);
    EXPECT_TRUE(read.failed) << "arriving during the wait";
    EXPECT_EQ(read.reports, 0);

    Send(first);
    ASSERT_EQ(Read(1, 2000).reports, 1) << "whole reports read on";
    EXPECT_EQ(reports[0], first);
}

TEST_F(Win32HidPortRead, CloseEndsTheOutstandingReadAndTheNextLinkReadsAfresh)
{
    EXPECT_EQ(Read(1, 0).reports, 0);
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedReads(port), 0) << "the read was cancelled, not given up";
    EXPECT_FALSE(port.OpenForReading());
    // The poll cycle reads and writes without asking first: a closed link takes and starts
    // nothing, and neither counts as a failure.
    const device::HidRead none = Read(1, 0);
    EXPECT_EQ(none.reports, 0);
    EXPECT_FALSE(none.failed);
    device::HidError writeError;
    EXPECT_EQ(port.Write({}, writeError), device::WriteStart::Failed);
    EXPECT_EQ(writeError.fault, device::HidFault::None);
    Connect(port);
    Send(first);
    ASSERT_EQ(Read(1, 2000).reports, 1);
    EXPECT_EQ(reports[0], first);
}

// Starts a read on a thread of its own and keeps the thread alive until released.
struct ReadOnOtherThread {
    Win32HidPort* port;
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device::HidRead result{-1, true};

    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<ReadOnOtherThread*>(param);
        device::PendantReport report{};
        device::HidError error;
        self->result = self->port->Read(&report, 1, 0, error);
        SetEvent(self->started);
        WaitForSingleObject(self->release, 10000);  // a thread's reads end with the thread
        return 0;
    }
    // Runs the read on its thread; returns the thread, or null.
    HANDLE Start()
    {
        const HANDLE thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        if (thread && WaitForSingleObject(started, 10000) != WAIT_OBJECT_0) return nullptr;
        return thread;
    }
    void End(HANDLE thread)
    {
        SetEvent(release);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        CloseHandle(started);
        CloseHandle(release);
    }
};

TEST_F(Win32HidPortRead, AReadStartedOnAnotherThreadIsCancelledByACloseOnThisOne)
{
    // The read belongs to a thread that is still alive; the cancellation here must end it all the
    // same, without giving its record up.
    ReadOnOtherThread starter{&port};
    const HANDLE thread = starter.Start();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(starter.result.reports, 0);
    ASSERT_FALSE(starter.result.failed);
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedReads(port), 0) << "the read was cancelled, not given up";
    starter.End(thread);
}

// Tears a port down on a thread of its own, as an unload from a worker thread does: the window's
// teardown closes the link, then the port goes.
struct TearDownOnOtherThread {
    PipeLinkPort* port;
    int abandoned = -1;

    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<TearDownOnOtherThread*>(param);
        self->port->Close();
        self->abandoned = Win32HidPortPeer::AbandonedReads(*self->port);
        delete self->port;
        return 0;
    }
    int RunAndWait()
    {
        const HANDLE thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        if (!thread || WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) return -2;
        CloseHandle(thread);
        return abandoned;
    }
};

TEST_F(Win32HidPortRead, ATeardownOnAnotherThreadCancelsThePendingRead)
{
    auto* otherPort = new PipeLinkPort;
    Connect(*otherPort);
    std::array<device::PendantReport, 1> otherReports{};
    ASSERT_EQ(otherPort->Read(otherReports.data(), 1, 0, error).reports, 0);
    TearDownOnOtherThread teardown{otherPort};
    EXPECT_EQ(teardown.RunAndWait(), 0) << "the read was cancelled, not given up with its record";
}

// ---- The same reads where the system has no CancelIoEx, as on Windows XP ----------------------

class Win32HidPortReadWithoutCancelIoEx : public Win32HidPortRead {
protected:
    void SetUp() override
    {
        compat::ForceAbsent(compat::NewerApi::CancelIoEx, true);
        Win32HidPortRead::SetUp();
    }
    void TearDown() override
    {
        Win32HidPortRead::TearDown();
        compat::ForceAbsent(compat::NewerApi::CancelIoEx, false);
    }
};

TEST_F(Win32HidPortReadWithoutCancelIoEx, AReadOfThisThreadIsCancelledByClose)
{
    ASSERT_FALSE(compat::Has(compat::NewerApi::CancelIoEx));
    EXPECT_EQ(Read(1, 0).reports, 0);
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedReads(port), 0) << "CancelIo reaches this thread's read";
}

// CancelIo cannot reach a read of another thread: the port gives the read's record up to it, and
// reads on with a fresh one.
TEST_F(Win32HidPortReadWithoutCancelIoEx, AReadOfAnotherThreadIsGivenUpAndTheNextLinkReadsWithAFreshRecord)
{
    ReadOnOtherThread starter{&port};
    const HANDLE thread = starter.Start();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(starter.result.reports, 0);
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedReads(port), 1);
    Connect(port);
    Send(first);
    ASSERT_EQ(Read(1, 2000).reports, 1);
    EXPECT_EQ(reports[0], first);
    starter.End(thread);
}

TEST_F(Win32HidPortReadWithoutCancelIoEx, ATeardownOnAnotherThreadGivesTheReadUpAndFreesNothingItUses)
{
    auto* otherPort = new PipeLinkPort;
    Connect(*otherPort);
    std::array<device::PendantReport, 1> otherReports{};
    ASSERT_EQ(otherPort->Read(otherReports.data(), 1, 0, error).reports, 0);
    TearDownOnOtherThread teardown{otherPort};
    EXPECT_EQ(teardown.RunAndWait(), 1) << "the read outlives the port, in a record given up to it";
    PumpUntil([] { return false; }, 50);  // the read ends into that record after the port is gone
}

// ---- Overlapped writes, on a pipe nobody reads: a pendant whose output stalls ------------------

// A pipe with a one-byte buffer that nobody reads takes a report or two, then holds every write.
HANDLE StalledPipe(const char* kind, std::string& name)
{
    char text[64];
    std::snprintf(text, sizeof text, "\\\\.\\pipe\\k7v-%s-%lu", kind, GetCurrentProcessId());
    name = text;
    return CreateNamedPipeA(text, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1, 1, 0, nullptr);
}

// Writes until the pipe takes no more; the last write is then under way.
device::WriteStart WriteUntilHeld(Win32HidPort& port)
{
    const device::PendantFeedback feedback{0, 1, 0, 2, 0};
    device::HidError error;
    device::WriteStart result = device::WriteStart::Written;
    for (int i = 0; i < 100 && result == device::WriteStart::Written; ++i) result = port.Write(feedback, error);
    return result;
}

TEST(Win32HidPortWrite, AWriteNobodyTakesHoldsNobodyAndEndsWithClose)
{
    std::string name;
    const HANDLE stalled = StalledPipe("write", name);
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    PipeLinkPort port;
    ASSERT_TRUE(port.OpenPaths("", name).writing);
    const DWORD start = GetTickCount();
    EXPECT_EQ(WriteUntilHeld(port), device::WriteStart::Pending) << "the pipe takes no more";
    EXPECT_TRUE(Win32HidPortPeer::WriteUnderWay(port));
    device::HidError error;
    EXPECT_EQ(port.Write(device::PendantFeedback{}, error), device::WriteStart::Busy) << "one write at a time";
    EXPECT_LT(GetTickCount() - start, 1000u) << "WriteFile held the caller";

    port.Close();
    EXPECT_FALSE(Win32HidPortPeer::WriteUnderWay(port));
    EXPECT_EQ(Win32HidPortPeer::AbandonedWrites(port), 0) << "the cancel ended the write";
    CloseHandle(stalled);
}

// Starts a write on a thread of its own and keeps the thread alive until released.
struct WriteOnOtherThread {
    Win32HidPort* port;
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device::WriteStart result = device::WriteStart::Failed;

    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<WriteOnOtherThread*>(param);
        self->result = WriteUntilHeld(*self->port);
        SetEvent(self->started);
        WaitForSingleObject(self->release, 10000);  // a thread's I/O ends with the thread
        return 0;
    }
};

TEST(Win32HidPortWrite, WithoutCancelIoExAWriteOfAnotherThreadIsGivenUpAndTheNextStartsAfresh)
{
    // As on Windows XP: CancelIo reaches only this thread's write. One of another thread that the
    // cancellation cannot end keeps its record and bytes for good; the port writes on with new ones.
    compat::ForceAbsent(compat::NewerApi::CancelIoEx, true);
    std::string names[3];
    const HANDLE stalled[3] = {StalledPipe("write-xp-0", names[0]), StalledPipe("write-xp-1", names[1]),
                               StalledPipe("write-xp-2", names[2])};
    for (const HANDLE h : stalled) ASSERT_NE(h, INVALID_HANDLE_VALUE);
    PipeLinkPort port;
    ASSERT_TRUE(port.OpenPaths("", names[0]).writing);
    ASSERT_EQ(WriteUntilHeld(port), device::WriteStart::Pending);
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedWrites(port), 0) << "CancelIo reaches this thread's write";

    ASSERT_TRUE(port.OpenPaths("", names[1]).writing);
    WriteOnOtherThread starter{&port};
    const HANDLE thread = CreateThread(nullptr, 0, &WriteOnOtherThread::Run, &starter, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(starter.started, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(starter.result, device::WriteStart::Pending);
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedWrites(port), 1);
    EXPECT_FALSE(Win32HidPortPeer::WriteUnderWay(port)) << "the given-up write is no longer the port's";

    ASSERT_TRUE(port.OpenPaths("", names[2]).writing);
    EXPECT_EQ(WriteUntilHeld(port), device::WriteStart::Pending) << "a fresh record";
    port.Close();
    EXPECT_EQ(Win32HidPortPeer::AbandonedWrites(port), 1);

    SetEvent(starter.release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(starter.started);
    CloseHandle(starter.release);
    for (const HANDLE h : stalled) CloseHandle(h);
    compat::ForceAbsent(compat::NewerApi::CancelIoEx, false);
}

// ---- The pendant window's poll cycle on the Windows port, a pipe standing in for the pendant ----

// Presents the pipe as the one HID device, with the pendant's numbers; reads and writes go to the
// system as for the real device.
class PipePendantPort : public Win32HidPort {
public:
    explicit PipePendantPort(std::string path) : path_(std::move(path)) {}
    bool ListDevices(const std::function<bool(const device::HidDevice&)>& visit, device::HidError&) override
    {
        if (!present) return true;
        device::HidDevice pendant;
        pendant.path = path_;
        pendant.identified = true;
        pendant.vendorId = device::kPendantVendorId;
        pendant.productId = device::kPendantProductId;
        visit(pendant);
        return true;
    }
    // The feedback reports go to `writePath` where one is given.
    device::HidOpening Open(const std::string& path, unsigned) override
    {
        return OpenPaths(path, writePath.empty() ? path : writePath);
    }
    bool Answers(device::HidError&) override { return true; }

    bool present = true;  // false: the pendant is not plugged in yet
    std::string writePath;

private:
    std::string path_;
};

// ---- Tick counts where the system has no GetTickCount64 ---------------------------------------

TEST(Win32Compat, TheTickCountIsCarriedOverItsWrap)
{
    struct Case {
        ULONGLONG last;
        DWORD now;
        ULONGLONG extended;
    };
    const Case cases[] = {
        {0, 5000, 5000},                               // the first reading
        {5000, 7000, 7000},                            // on within the first 49.7 days
        {0xFFFFFF00ull, 0x10, 0x100000010ull},         // across the wrap
        {0x1FFFFFFF0ull, 0x5, 0x200000005ull},         // across the second wrap
        {0x100000010ull, 0x10, 0x100000010ull},        // the same reading again
        {0x100000010ull, 0xF0000000, 0x1F0000000ull},  // long after the last call, no wrap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compat::ExtendTickCount(c.last, c.now), c.extended) << std::hex << c.last << " " << c.now;
    }
}

TEST(Win32Compat, WithoutGetTickCount64TheFallbackFollowsTheSystemsCount)
{
    compat::ForceAbsent(compat::NewerApi::GetTickCount64, true);
    ASSERT_FALSE(compat::Has(compat::NewerApi::GetTickCount64));
    const ULONGLONG first = compat::TickCount64();
    const DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return GetTickCount() - start >= 20; }, 2000));
    const ULONGLONG second = compat::TickCount64();
    const DWORD system = GetTickCount();
    compat::ForceAbsent(compat::NewerApi::GetTickCount64, false);
    EXPECT_GE(second, first + 15);
    EXPECT_LE(static_cast<DWORD>(second), system) << "the low half is the system's count";
    EXPECT_LT(system - static_cast<DWORD>(second), 1000u);
    ASSERT_TRUE(compat::Has(compat::NewerApi::GetTickCount64)) << "Wine has it; the test must be able to give it back";
}

// The host's presses of the command button, as the plug-in makes them.
struct CommandPresses : hostsim::HostListener {
    void DoButton(int code) override
    {
        if (code == control::codes::kCommandButton) ++count;
    }
    int count = 0;
};

// The message-only window of a window port in this process. Message-only windows are found
// desktop-wide; other test programs may run beside this one.
HWND MessageOnlyWindow()
{
    for (HWND w = nullptr; (w = FindWindowExA(HWND_MESSAGE, w, Win32WindowPort::kClassName, nullptr));) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

// The pendant window on the Win32 HID port, with a pipe playing the pendant: its reports are
// written into the pipe's far end, and the host stand-in counts the command button's presses.
class PendantWindowOnWin32Port : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::snprintf(pipeName, sizeof pipeName, "\\\\.\\pipe\\k7v-pendant-%lu-%d", GetCurrentProcessId(), counter++);
        pendant =
            CreateNamedPipeA(pipeName, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        ASSERT_NE(pendant, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        pendantWindow.reset();  // the window cancels its pending read and closes the pipe
        if (pendant != INVALID_HANDLE_VALUE) CloseHandle(pendant);
    }
    // The pendant window, on a port that lists the pipe as the pendant, and on `window` if given.
    device::ShuttleWin& MakeWindow(std::unique_ptr<device::WindowPort> window = nullptr)
    {
        auto port = std::make_unique<PipePendantPort>(pipeName);
        pipePort = port.get();
        pendantWindow = std::make_unique<device::ShuttleWin>(hostStandIn.host, settings, lasting, std::move(port),
                                                             std::move(window));
        return *pendantWindow;
    }
    // A pendant report with `marker` in its speed byte and `byte3` as its axis selector and buttons.
    void Send(std::uint8_t marker, std::uint8_t byte3 = 0x01)
    {
        const std::array<std::uint8_t, 8> report{marker, 0, marker, byte3, 0, 0, 0, 0};
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(pendant, report.data(), 8, &written, nullptr));
    }
    int Decoded() { return test::StateOf(pendantWindow->Controller()).Input.wheelSpeed; }

    char pipeName[64] = {};
    HANDLE pendant = INVALID_HANDLE_VALUE;
    CommandPresses commandPresses;
    hostsim::HostStandIn hostStandIn{&commandPresses};
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    PipePendantPort* pipePort = nullptr;  // owned by the pendant window
    std::unique_ptr<device::ShuttleWin> pendantWindow;
    static inline int counter = 0;
};

TEST_F(PendantWindowOnWin32Port, ALatePendantIsFoundAndEachCycleDecodesTheNewestReport)
{
    device::ShuttleWin& shuttle = MakeWindow();
    pipePort->present = false;
    EXPECT_FALSE(shuttle.DiscoverPendant());
    // Plugged in after start-up: the arrival searches again and opens it.
    pipePort->present = true;
    shuttle.OnDeviceChange(device::DeviceChange::Arrival, nullptr);
    ASSERT_TRUE(pipePort->OpenForReading());

    Send(1);
    shuttle.OnPollTimer(1);
    EXPECT_EQ(Decoded(), 1);
    // Three reports between two cycles, the command button pressed in the middle one only.
    Send(2);
    Send(3, 0x21);
    Send(9);
    shuttle.OnPollTimer(1);
    EXPECT_EQ(Decoded(), 9) << "the newest report";
    EXPECT_EQ(commandPresses.count, 1) << "the press in a report passed over";
    shuttle.OnPollTimer(1);
    EXPECT_EQ(commandPresses.count, 2) << "and its release";
}

TEST_F(PendantWindowOnWin32Port, ARemovalNoticeInUtf16AndUpperCaseClosesThePendant)
{
    // As Wine sends it: the name in UTF-16 to an ANSI window, in upper case where the pendant's
    // path, as the device-setup service gave it, is in lower case.
    device::ShuttleWin& shuttle = MakeWindow(std::make_unique<Win32WindowPort>(OwnModule()));
    shuttle.CreateSystemWindow(nullptr);
    ASSERT_TRUE(shuttle.DiscoverPendant());
    ASSERT_TRUE(pipePort->OpenForReading());
    const HWND window = MessageOnlyWindow();
    ASSERT_NE(window, nullptr);
    std::string upper = pipeName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    InterfaceRecord other = MakeRecord(upper + "-2", true, 2 * (upper.size() + 3));
    SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(shuttle.Link().DeviceConnected, 1) << "another device's removal";

    InterfaceRecord removal = MakeRecord(upper, true, 2 * (upper.size() + 1));
    SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&removal));
    EXPECT_EQ(shuttle.Link().DeviceConnected, 0);
    EXPECT_FALSE(pipePort->OpenForReading());
    EXPECT_FALSE(pipePort->OpenForWriting());
}

TEST_F(PendantWindowOnWin32Port, AFeedbackWriteNobodyTakesHoldsNoCycleAndIsCancelledWithTheLink)
{
    std::string writeName;
    const HANDLE stalled = StalledPipe("feedback", writeName);
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    device::ShuttleWin& shuttle = MakeWindow();
    pipePort->writePath = writeName;
    ASSERT_TRUE(shuttle.DiscoverPendant());
    ASSERT_TRUE(pipePort->OpenForWriting());

    // Forty cycles, a report in each, while the pendant takes no feedback report.
    const DWORD start = GetTickCount();
    for (std::uint8_t marker = 1; marker <= 40; ++marker) {
        Send(marker);
        shuttle.OnPollTimer(1);
    }
    EXPECT_LT(GetTickCount() - start, 2000u) << "a cycle was held by its write";
    EXPECT_EQ(Decoded(), 40) << "every cycle read its report";
    EXPECT_TRUE(Win32HidPortPeer::WriteUnderWay(*pipePort));

    // Removed: the write still under way is cancelled and ended before its handle closes.
    const device::DeviceNotice removal{true, pipeName};
    shuttle.OnDeviceChange(device::DeviceChange::Removal, &removal);
    EXPECT_FALSE(pipePort->OpenForWriting());
    EXPECT_FALSE(Win32HidPortPeer::WriteUnderWay(*pipePort));
    EXPECT_EQ(Win32HidPortPeer::AbandonedWrites(*pipePort), 0);
    pendantWindow.reset();
    CloseHandle(stalled);
}

// ---- The hidden window ------------------------------------------------------------------------

struct RecordingEvents : device::WindowEvents {
    struct Change {
        device::DeviceChange event;
        std::optional<device::DeviceNotice> notice;
    };
    std::vector<unsigned> ticks;
    std::vector<Change> changes;
    void OnPollTimer(unsigned timerId) override { ticks.push_back(timerId); }
    bool OnDeviceChange(device::DeviceChange event, const device::DeviceNotice* notice) override
    {
        changes.push_back({event, notice ? std::optional(*notice) : std::nullopt});
        return true;
    }
};

// A window object as the host's class library lays it out: a table pointer, then the handle.
struct FakeHostWindowObject {
    const void* table;
    HWND handle;
};
static_assert(offsetof(FakeHostWindowObject, handle) == host::kHostWindowHandleOffset);
static_assert(sizeof(FakeHostWindowObject) == host::kLayout.windowObject);

class Win32WindowPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = OwnModule();
        windowClass.lpszClassName = "K7VTestHostWindow";
        RegisterClassA(&windowClass);
        host = CreateWindowExA(0, "K7VTestHostWindow", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               OwnModule(), nullptr);
        ASSERT_NE(host, nullptr);
        object = {&object, host};
    }
    void TearDown() override
    {
        port.Destroy();
        DestroyWindow(host);
    }
    // The port's window as the system lists it: the host window's child, or the message-only one.
    HWND PortWindow() const
    {
        const HWND child = FindWindowExA(host, nullptr, Win32WindowPort::kClassName, nullptr);
        return child ? child : MessageOnlyWindow();
    }

    HWND host = nullptr;
    FakeHostWindowObject object{};
    RecordingEvents events;
    Win32WindowPort port{OwnModule()};
};

TEST_F(Win32WindowPortTest, CreatesAHiddenTenByTenChildWithIdentifierOne)
{
    ASSERT_TRUE(port.Create(&object, &events));
    const HWND child = PortWindow();
    EXPECT_EQ(GetParent(child), host);
    EXPECT_EQ(GetDlgItem(host, 1), child);
    EXPECT_EQ(GetWindowLongA(child, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_POPUP), WS_CHILD);
    EXPECT_EQ(GetWindowTextLengthA(child), 0);
    RECT rect{};
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right - rect.left, 10);
    EXPECT_EQ(rect.bottom - rect.top, 10);
    EXPECT_EQ(MessageOnlyWindow(), nullptr);
}

TEST_F(Win32WindowPortTest, AWindowObjectWithoutAUsableWindowFallsBackToAMessageOnlyWindow)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    // An object whose table pointer is readable but whose handle lies in the page beyond.
    std::uint8_t* straddling = pages + page - sizeof(void*);
    std::memset(straddling, 0x11, sizeof(void*));
    auto* reserved = VirtualAlloc(nullptr, page, MEM_RESERVE, PAGE_NOACCESS);
    const HWND gone = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, OwnModule(), nullptr);
    DestroyWindow(gone);
    FakeHostWindowObject unattached{&unattached, nullptr};
    FakeHostWindowObject stale{&stale, gone};
    FakeHostWindowObject garbage{&garbage, reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5A5A5A5A))};

    struct Case {
        const char* what;
        void* object;
    };
    const Case cases[] = {
        {"null", nullptr},
        {"no window attached", &unattached},
        {"a destroyed window", &stale},
        {"a garbage handle", &garbage},
        {"an unreadable object", pages + page},
        {"a handle beyond the readable page", straddling},
        {"reserved, uncommitted memory", reserved},
        {"a small integer", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(port.Create(c.object, &events));
        EXPECT_NE(MessageOnlyWindow(), nullptr);
        EXPECT_EQ(FindWindowExA(host, nullptr, Win32WindowPort::kClassName, nullptr), nullptr);
        EXPECT_TRUE(port.StartTimer(1, 25));
        EXPECT_TRUE(port.RegisterDeviceEvents());
        port.Destroy();
        EXPECT_EQ(MessageOnlyWindow(), nullptr);
    }
    VirtualFree(reserved, 0, MEM_RELEASE);
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(Win32WindowPortTest, TimerTicksReachThePollHandlerThroughTheMessageLoop)
{
    ASSERT_TRUE(port.Create(&object, &events));
    ASSERT_TRUE(port.StartTimer(1, 25));
    ASSERT_TRUE(PumpUntil([&] { return events.ticks.size() >= 4; }));
    for (unsigned id : events.ticks) EXPECT_EQ(id, 1u);
    port.Destroy();
    const std::size_t seen = events.ticks.size();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(events.ticks.size(), seen) << "no tick after Destroy";
}

TEST_F(Win32WindowPortTest, DeviceChangeMessagesCarryTheEventAndTheNoticeOfTheRecord)
{
    ASSERT_TRUE(port.Create(&object, &events));
    EXPECT_TRUE(port.RegisterDeviceEvents());
    const char* path = "\\\\?\\HID#VID_04D8&PID_FCE6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    struct {
        DEV_BROADCAST_DEVICEINTERFACE_A record;
        char rest[96];
    } interfaceRecord{};
    interfaceRecord.record.dbcc_size = sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + std::strlen(path);
    interfaceRecord.record.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::strcpy(interfaceRecord.record.dbcc_name, path);
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    const HWND w = PortWindow();

    EXPECT_EQ(SendMessageA(w, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&interfaceRecord)),
              TRUE);
    EXPECT_EQ(SendMessageA(w, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume)), TRUE);
    EXPECT_EQ(SendMessageA(w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);

    ASSERT_EQ(events.changes.size(), 3u);
    EXPECT_EQ(events.changes[0].event, device::DeviceChange::Removal);
    ASSERT_TRUE(events.changes[0].notice);
    EXPECT_TRUE(events.changes[0].notice->deviceInterface);
    EXPECT_EQ(events.changes[0].notice->name, path);
    EXPECT_EQ(events.changes[1].event, device::DeviceChange::Arrival);
    ASSERT_TRUE(events.changes[1].notice);
    EXPECT_FALSE(events.changes[1].notice->deviceInterface) << "a volume's record";
    EXPECT_EQ(events.changes[1].notice->name, "");
    EXPECT_EQ(events.changes[2].event, device::DeviceChange::Other);
    EXPECT_FALSE(events.changes[2].notice) << "an event without a record";
}

TEST_F(Win32WindowPortTest, ADeviceNameIsReadInAnsiOrUtf16AndOnlyAsFarAsTheRecordsSizeSays)
{
    // Windows hands an ANSI window the name in ANSI; Wine hands it over in UTF-16.
    ASSERT_TRUE(port.Create(&object, &events));
    const std::string path = "\\\\?\\HID#VID_04D8&PID_FCE6#7&2F1A3C5B&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::size_t whole = path.size() + 1;
    struct Case {
        const char* what;
        bool utf16;
        std::size_t room;  // bytes of the name inside the record's size
        std::string name;
    };
    const Case cases[] = {
        {"ANSI, terminated", false, whole, path},
        {"UTF-16, terminated", true, 2 * whole, path},
        {"ANSI cut short by the size, unterminated", false, 4, path.substr(0, 4)},
        {"UTF-16 cut short by the size, unterminated", true, 8, path.substr(0, 4)},
        {"UTF-16 with an odd size", true, 9, path.substr(0, 4)},
        {"UTF-16, one character", true, 2, path.substr(0, 1)},
        {"a size that ends where the name starts", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.changes.clear();
        InterfaceRecord record = MakeRecord(path, c.utf16, c.room);
        SendMessageA(PortWindow(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&record));
        ASSERT_EQ(events.changes.size(), 1u);
        ASSERT_TRUE(events.changes[0].notice);
        EXPECT_TRUE(events.changes[0].notice->deviceInterface);
        EXPECT_EQ(events.changes[0].notice->name, c.name);
    }
    // A header shorter than a device-interface record names nothing.
    events.changes.clear();
    InterfaceRecord header = MakeRecord(path, true, 0);
    header.head.dbcc_size = sizeof(DEV_BROADCAST_HDR);
    SendMessageA(PortWindow(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&header));
    ASSERT_EQ(events.changes.size(), 1u);
    EXPECT_EQ(events.changes[0].notice->name, "");
}

TEST_F(Win32WindowPortTest, DestroyEndsTheWindowAndAllowsANewOne)
{
    ASSERT_TRUE(port.Create(&object, &events));
    const HWND first = PortWindow();
    port.Destroy();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(GetDlgItem(host, 1), nullptr);
    EXPECT_FALSE(port.StartTimer(1, 25));
    port.Destroy();  // a second Destroy does nothing
    ASSERT_TRUE(port.Create(&object, &events)) << "the class was unregistered and registers again";
    EXPECT_EQ(GetDlgItem(host, 1), PortWindow());
}

// ---- Library start-up ------------------------------------------------------------------------

struct StartupLog {
    WORD version = 0;
    int cleanups = 0;
    std::vector<std::string> messages;
    UINT messageType = 0;
    int startupResult = 0;
};
StartupLog g_startup;

int WSAAPI FakeStartup(WORD version, LPWSADATA)
{
    g_startup.version = version;
    return g_startup.startupResult;
}
int WSAAPI FakeCleanup()
{
    ++g_startup.cleanups;
    return 0;
}
int WINAPI FakeMessageBox(HWND, LPCSTR text, LPCSTR, UINT type)
{
    g_startup.messages.push_back(text);
    g_startup.messageType = type;
    return IDOK;
}

TEST(LibraryStartup, SocketsFailureShowsTheMessageAndFailsTheLoad)
{
    const StartupCalls calls{FakeStartup, FakeCleanup, FakeMessageBox};
    g_startup = {};
    g_startup.startupResult = WSASYSNOTREADY;
    EXPECT_FALSE(StartLibrary(calls));
    EXPECT_EQ(g_startup.version, MAKEWORD(1, 1));
    EXPECT_EQ(g_startup.messages, std::vector<std::string>{"Sockets Init Failed"});
    EXPECT_EQ(g_startup.messageType & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    StopLibrary(false, calls);
    EXPECT_EQ(g_startup.cleanups, 0) << "sockets that never started are not cleaned up";
}

TEST(LibraryStartup, StartsSocketsOneOneInstallsThePlatformAndCleansUpOnlyAtFreeLibrary)
{
    const StartupCalls calls{FakeStartup, FakeCleanup, FakeMessageBox};
    g_startup = {};
    ASSERT_TRUE(StartLibrary(calls));
    EXPECT_EQ(g_startup.version, MAKEWORD(1, 1));
    EXPECT_TRUE(g_startup.messages.empty());
    {
        // The plug-in now makes its window through the Win32 back-end: a message-only one here.
        plugin::Plugin& plugin = plugin::Plugin::Instance();
        hostsim::HostStandIn hostStandIn;
        ASSERT_TRUE(plugin.InitControl(hostStandIn.motion.data(), hostStandIn.options.data(),
                                       hostStandIn.machine.data(), nullptr));
        EXPECT_NE(MessageOnlyWindow(), nullptr);
        plugin.StopPlug();
        EXPECT_EQ(MessageOnlyWindow(), nullptr);
    }
    StopLibrary(true, calls);
    EXPECT_EQ(g_startup.cleanups, 0) << "at process exit";

    ASSERT_TRUE(StartLibrary(calls));
    StopLibrary(false, calls);
    StopLibrary(false, calls);
    EXPECT_EQ(g_startup.cleanups, 1) << "one cleanup for one start-up";
}

}  // namespace
}  // namespace k7v::platform
