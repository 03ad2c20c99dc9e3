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

#include "device/shuttle_win.h"
#include "host/host_fields.h"
#include "host/host_window.h"
#include "platform/win32/win32_compat.h"
#include "platform/win32/win32_hid.h"
#include "platform/win32/win32_host_window.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_startup.h"
#include "platform/win32/win32_window.h"
#include "plugin/plugin.h"

namespace k7v::platform {
namespace {

using device::Handle;
using device::kInvalidHandle;
using device::ReadStart;

Handle H(HANDLE h)
{
    return reinterpret_cast<Handle>(h);
}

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

TEST(Win32HidPort, EnumeratesTheSystemsHidDevicesAndNoneIsThePendant)
{
    Win32HidPort port;
    ASSERT_TRUE(port.BeginEnumeration());
    int interfaces = 0;
    std::string path;
    for (int index = 0; index < 256 && port.InterfacePath(index, path); ++index) {
        ++interfaces;
        const Handle handle = port.OpenForAttributes(path);
        device::HidAttributes attributes;
        if (handle != kInvalidHandle && port.GetAttributes(handle, attributes)) {
            std::printf("  HID interface %d: vendor 0x%04X product 0x%04X %s\n", index, attributes.VendorID,
                        attributes.ProductID, path.c_str());
            EXPECT_FALSE(attributes.VendorID == device::kPendantVendorId &&
                         attributes.ProductID == device::kPendantProductId);
        }
        port.Close(handle);
    }
    port.EndEnumeration();
    EXPECT_LT(interfaces, 256);
    EXPECT_FALSE(port.InterfacePath(0, path)) << "no enumeration after EndEnumeration";
}

TEST(Win32HidPort, DiscoveryOnTheRealPortsPassesOverEveryDeviceAndLeavesNothingOpen)
{
    host::Host host;
    settings::PendantSettings settings;
    control::LastingState lasting;
    device::ShuttleWin window(host, settings, lasting, std::make_unique<Win32HidPort>(),
                              std::make_unique<Win32WindowPort>(OwnModule()));
    window.CreateSystemWindow(nullptr);
    EXPECT_FALSE(window.DiscoverPendant());
    // An arrival searches the system's devices again, and finds no pendant among them either.
    window.OnDeviceChange(device::kDeviceArrival, nullptr);
    EXPECT_EQ(window.Link().DeviceConnected, 0);
    EXPECT_EQ(window.Link().AttributeHandle, kInvalidHandle);
    EXPECT_EQ(window.Link().ReadHandle, kInvalidHandle);
    EXPECT_EQ(window.Link().WriteHandle, kInvalidHandle);
}

TEST(Win32HidPort, FailuresAreReportedNotRaised)
{
    Win32HidPort port;
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(port.OpenForAttributes(""), kInvalidHandle);
    EXPECT_EQ(port.OpenForRead("\\\\?\\hid#no_such_device"), kInvalidHandle);
    EXPECT_EQ(port.OpenForWrite("\\\\?\\hid#no_such_device"), kInvalidHandle);
    device::HidAttributes attributes;
    EXPECT_FALSE(port.GetAttributes(kInvalidHandle, attributes));
    EXPECT_FALSE(port.HasReadEvent());
    EXPECT_EQ(port.StartRead(kInvalidHandle, buffer.data(), buffer.size()), ReadStart::Failed) << "no event yet";
    ASSERT_TRUE(port.CreateReadEvent());
    EXPECT_TRUE(port.CreateReadEvent()) << "a second call keeps the one event";
    EXPECT_TRUE(port.HasReadEvent());
    EXPECT_EQ(port.StartRead(kInvalidHandle, buffer.data(), buffer.size()), ReadStart::Failed);
    EXPECT_FALSE(port.FinishRead(kInvalidHandle)) << "no read outstanding";
    port.CancelRead(kInvalidHandle);  // nothing outstanding: nothing to do
    EXPECT_EQ(port.StartWrite(kInvalidHandle, buffer.data(), buffer.size()), device::WriteStart::Failed);
    port.CancelWrite(kInvalidHandle);  // nothing under way: nothing to do
    port.Close(kInvalidHandle);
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

class Win32HidPortRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[64];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\k7v-read-%lu-%d", GetCurrentProcessId(), counter_++);
        // Our end reads overlapped, as the pendant's read handle does; the far end writes plainly.
        device_ = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
        ASSERT_NE(device_, INVALID_HANDLE_VALUE);
        writer_ = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer_, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(port_.CreateReadEvent());
    }
    void TearDown() override
    {
        port_.CancelRead(H(device_));
        CloseHandle(writer_);
        CloseHandle(device_);
    }
    void Send(const std::array<std::uint8_t, 8>& report) { ASSERT_TRUE(Put(report.data(), 8)); }
    bool Put(const std::uint8_t* data, DWORD size)
    {
        DWORD written = 0;
        return WriteFile(writer_, data, size, &written, nullptr) && written == size;
    }

    static inline int counter_ = 0;
    Win32HidPort port_;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    HANDLE writer_ = INVALID_HANDLE_VALUE;
    std::array<std::uint8_t, 8> buffer_{};
    const std::array<std::uint8_t, 8> first_{1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<std::uint8_t, 8> second_{9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(Win32HidPortRead, AReportAlreadyThereCompletesTheReadAtOnce)
{
    Send(first_);
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed);
    EXPECT_EQ(buffer_, first_);
}

TEST_F(Win32HidPortRead, AReportArrivingDuringTheWaitIsDeliveredByFinishRead)
{
    ASSERT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Pending);
    EXPECT_FALSE(port_.WaitForRead(5)) << "nothing sent yet";
    Send(first_);
    ASSERT_TRUE(port_.WaitForRead(2000));
    EXPECT_TRUE(port_.FinishRead(H(device_)));
    EXPECT_EQ(buffer_, first_);
}

TEST_F(Win32HidPortRead, OnlyOneReadIsEverOutstanding)
{
    ASSERT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Pending);
    // Asked again while the first read is under way, the port starts no second read: the second
    // report below is still in the pipe afterwards, not swallowed by a duplicate read.
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Pending);
    Send(first_);
    Send(second_);
    ASSERT_TRUE(port_.WaitForRead(2000));
    ASSERT_TRUE(port_.FinishRead(H(device_)));
    EXPECT_EQ(buffer_, first_);
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed);
    EXPECT_EQ(buffer_, second_);
}

TEST_F(Win32HidPortRead, ACancelledReadNeverWritesIntoTheCallersBuffer)
{
    ASSERT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Pending);
    port_.CancelRead(H(device_));
    EXPECT_FALSE(port_.FinishRead(H(device_))) << "the cancelled read is no longer outstanding";
    Send(first_);
    PumpUntil([] { return false; }, 50);  // give a wrongly surviving read the chance to land
    EXPECT_EQ(buffer_, (std::array<std::uint8_t, 8>{})) << "the report went into the cancelled read";
    // The report is still there for the next read.
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed);
    EXPECT_EQ(buffer_, first_);
}

TEST_F(Win32HidPortRead, LessThanAWholeReportIsAFailedReadThatLeavesTheBufferAlone)
{
    const std::array<std::uint8_t, 3> part{7, 7, 7};
    buffer_ = second_;
    ASSERT_TRUE(Put(part.data(), part.size()));
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Failed) << "already there";
    EXPECT_EQ(port_.LastError(), static_cast<std::uint32_t>(ERROR_BAD_LENGTH));
    EXPECT_EQ(buffer_, second_);

    ASSERT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Pending);
    ASSERT_TRUE(Put(part.data(), part.size()));
    ASSERT_TRUE(port_.WaitForRead(2000));
    EXPECT_FALSE(port_.FinishRead(H(device_))) << "arriving during the wait";
    EXPECT_EQ(buffer_, second_);

    Send(first_);
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed) << "whole reports read on";
    EXPECT_EQ(buffer_, first_);
}

// Starts a read on a thread of its own and keeps the thread alive until released.
struct ReadOnOtherThread {
    Win32HidPort* port;
    HANDLE device;
    std::uint8_t* buffer;
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ReadStart result = ReadStart::Failed;

    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<ReadOnOtherThread*>(param);
        self->result = self->port->StartRead(H(self->device), self->buffer, 8);
        SetEvent(self->started);
        WaitForSingleObject(self->release, 10000);  // a thread's reads end with the thread
        return 0;
    }
};

TEST_F(Win32HidPortRead, AReadStartedOnAnotherThreadIsCancelledFromThisOne)
{
    // The read belongs to a thread that is still alive; the cancellation here must end it all the
    // same, without giving its record up.
    ReadOnOtherThread starter{&port_, device_, buffer_.data()};
    const HANDLE thread = CreateThread(nullptr, 0, &ReadOnOtherThread::Run, &starter, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(starter.started, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(starter.result, ReadStart::Pending);

    port_.CancelRead(H(device_));
    EXPECT_EQ(port_.AbandonedReads(), 0) << "the read was cancelled, not given up";
    EXPECT_FALSE(port_.FinishRead(H(device_))) << "the cancelled read is no longer outstanding";
    Send(first_);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(buffer_, (std::array<std::uint8_t, 8>{})) << "the cancelled read took a report";
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed);
    EXPECT_EQ(buffer_, first_) << "the report is still there for the next read";

    SetEvent(starter.release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(starter.started);
    CloseHandle(starter.release);
}

// Tears a port down on a thread of its own, as an unload from a worker thread does: the window's
// teardown cancels the read, then the port goes.
struct TearDownOnOtherThread {
    Win32HidPort* port;
    HANDLE device;
    int abandoned = -1;

    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<TearDownOnOtherThread*>(param);
        self->port->CancelRead(H(self->device));
        self->abandoned = self->port->AbandonedReads();
        delete self->port;
        return 0;
    }
};

TEST_F(Win32HidPortRead, ATeardownOnAnotherThreadCancelsThePendingRead)
{
    std::array<std::uint8_t, 8> buffer{};
    auto* port = new Win32HidPort;
    ASSERT_TRUE(port->CreateReadEvent());
    ASSERT_EQ(port->StartRead(H(device_), buffer.data(), 8), ReadStart::Pending);
    TearDownOnOtherThread teardown{port, device_};
    const HANDLE thread = CreateThread(nullptr, 0, &TearDownOnOtherThread::Run, &teardown, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(teardown.abandoned, 0) << "the read was cancelled, not given up with its record";
    Send(first_);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{})) << "the torn-down port's read took a report";
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed);
    EXPECT_EQ(buffer_, first_);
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

TEST_F(Win32HidPortReadWithoutCancelIoEx, AReadOfThisThreadIsCancelledAndItsReportKept)
{
    ASSERT_FALSE(compat::Has(compat::NewerApi::CancelIoEx));
    ASSERT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Pending);
    port_.CancelRead(H(device_));
    EXPECT_EQ(port_.AbandonedReads(), 0) << "CancelIo reaches this thread's read";
    EXPECT_FALSE(port_.FinishRead(H(device_)));
    Send(first_);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(buffer_, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(port_.StartRead(H(device_), buffer_.data(), 8), ReadStart::Completed);
    EXPECT_EQ(buffer_, first_);
}

// CancelIo cannot reach a read of another thread: the port gives the read's record up to it, and the
// caller's buffer is never written, whether the report comes before or after.
TEST_F(Win32HidPortReadWithoutCancelIoEx, AReadOfAnotherThreadIsGivenUpAndNeverWritesTheBuffer)
{
    ReadOnOtherThread starter{&port_, device_, buffer_.data()};
    const HANDLE thread = CreateThread(nullptr, 0, &ReadOnOtherThread::Run, &starter, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(starter.started, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(starter.result, ReadStart::Pending);

    port_.CancelRead(H(device_));
    EXPECT_EQ(port_.AbandonedReads(), 1);
    EXPECT_FALSE(port_.FinishRead(H(device_))) << "the given-up read is no longer the port's";
    Send(first_);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(buffer_, (std::array<std::uint8_t, 8>{})) << "the given-up read wrote into the caller's buffer";
    // The port reads on with a fresh record.
    Send(second_);
    std::array<std::uint8_t, 8> next{};
    const ReadStart start = port_.StartRead(H(device_), next.data(), 8);
    ASSERT_NE(start, ReadStart::Failed);
    if (start == ReadStart::Pending) {
        ASSERT_TRUE(port_.WaitForRead(2000));
        ASSERT_TRUE(port_.FinishRead(H(device_)));
    }
    EXPECT_TRUE(next == first_ || next == second_);
    EXPECT_EQ(buffer_, (std::array<std::uint8_t, 8>{}));

    SetEvent(starter.release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(starter.started);
    CloseHandle(starter.release);
}

TEST_F(Win32HidPortReadWithoutCancelIoEx, ATeardownOnAnotherThreadGivesTheReadUpAndFreesNothingItUses)
{
    std::array<std::uint8_t, 8> buffer{};
    auto* port = new Win32HidPort;
    ASSERT_TRUE(port->CreateReadEvent());
    ASSERT_EQ(port->StartRead(H(device_), buffer.data(), 8), ReadStart::Pending);
    TearDownOnOtherThread teardown{port, device_};
    const HANDLE thread = CreateThread(nullptr, 0, &TearDownOnOtherThread::Run, &teardown, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(teardown.abandoned, 1) << "the read outlives the port, in a record given up to it";
    // The read completes into that record after the port is gone; nothing reaches the buffer.
    Send(first_);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{}));
}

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

TEST_F(Win32HidPortRead, AReportLargerThanTheReadRecordIsRefused)
{
    std::vector<std::uint8_t> large(65);
    EXPECT_EQ(port_.StartRead(H(device_), large.data(), large.size()), ReadStart::Failed);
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

TEST(Win32HidPortWrite, AWriteNobodyTakesHoldsNobodyAndEndsWithItsCancel)
{
    std::string name;
    const HANDLE stalled = StalledPipe("write", name);
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    Win32HidPort port;
    const Handle writer = port.OpenForWrite(name);
    ASSERT_NE(writer, kInvalidHandle);
    const std::uint8_t feedback[5] = {0, 1, 0, 2, 0};
    const DWORD start = GetTickCount();
    device::WriteStart result = device::WriteStart::Written;
    for (int i = 0; i < 100 && result == device::WriteStart::Written; ++i)
        result = port.StartWrite(writer, feedback, 5);
    EXPECT_EQ(result, device::WriteStart::Pending) << "the pipe takes no more";
    EXPECT_TRUE(port.WriteUnderWay());
    EXPECT_EQ(port.StartWrite(writer, feedback, 5), device::WriteStart::Busy) << "one write at a time";
    EXPECT_LT(GetTickCount() - start, 1000u) << "WriteFile held the caller";

    port.CancelWrite(writer);
    EXPECT_FALSE(port.WriteUnderWay());
    EXPECT_EQ(port.AbandonedWrites(), 0) << "the cancel ended the write";
    EXPECT_EQ(port.StartWrite(writer, feedback, 5), device::WriteStart::Pending) << "the record is free again";
    port.CancelWrite(writer);
    port.Close(writer);
    CloseHandle(stalled);
}

// Starts a write on a thread of its own and keeps the thread alive until released.
struct WriteOnOtherThread {
    Win32HidPort* port;
    Handle writer;
    const std::uint8_t* data;
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device::WriteStart result = device::WriteStart::Failed;

    static DWORD WINAPI Run(void* param)
    {
        auto* self = static_cast<WriteOnOtherThread*>(param);
        self->result = self->port->StartWrite(self->writer, self->data, 5);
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
    std::string name;
    const HANDLE stalled = StalledPipe("write-xp", name);
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    Win32HidPort port;
    const Handle writer = port.OpenForWrite(name);
    ASSERT_NE(writer, kInvalidHandle);
    const std::uint8_t feedback[5] = {0, 1, 0, 2, 0};
    device::WriteStart result = device::WriteStart::Written;
    for (int i = 0; i < 100 && result == device::WriteStart::Written; ++i)
        result = port.StartWrite(writer, feedback, 5);
    ASSERT_EQ(result, device::WriteStart::Pending);
    port.CancelWrite(writer);
    EXPECT_EQ(port.AbandonedWrites(), 0) << "CancelIo reaches this thread's write";

    WriteOnOtherThread starter{&port, writer, feedback};
    const HANDLE thread = CreateThread(nullptr, 0, &WriteOnOtherThread::Run, &starter, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(starter.started, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(starter.result, device::WriteStart::Pending);
    port.CancelWrite(writer);
    EXPECT_EQ(port.AbandonedWrites(), 1);
    EXPECT_FALSE(port.WriteUnderWay()) << "the given-up write is no longer the port's";
    EXPECT_EQ(port.StartWrite(writer, feedback, 5), device::WriteStart::Pending) << "a fresh record";
    port.CancelWrite(writer);
    EXPECT_EQ(port.AbandonedWrites(), 1);

    port.Close(writer);
    SetEvent(starter.release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(starter.started);
    CloseHandle(starter.release);
    CloseHandle(stalled);
    compat::ForceAbsent(compat::NewerApi::CancelIoEx, false);
}

// ---- The pendant window's poll cycle on the Windows port, a pipe standing in for the pendant ----

// Presents the pipe as the one HID interface, with the pendant's numbers; reads and writes go to
// the system as for the real device.
class PipePendantPort : public Win32HidPort {
public:
    explicit PipePendantPort(std::string path) : path_(std::move(path)) {}
    bool BeginEnumeration() override { return true; }
    bool InterfacePath(int index, std::string& path) override
    {
        path = path_;
        return present && index == 0;
    }
    void EndEnumeration() override {}
    // The feedback reports go to `writePath` where one is given.
    Handle OpenForWrite(const std::string& path) override
    {
        return Win32HidPort::OpenForWrite(writePath.empty() ? path : writePath);
    }
    Handle OpenForAttributes(const std::string&) override { return H(CreateEventA(nullptr, TRUE, FALSE, nullptr)); }
    bool GetAttributes(Handle, device::HidAttributes& attributes) override
    {
        attributes.VendorID = device::kPendantVendorId;
        attributes.ProductID = device::kPendantProductId;
        return true;
    }

    bool present = true;  // false: the pendant is not plugged in yet
    std::string writePath;

private:
    std::string path_;
};

int commandPresses = 0;
extern "C" void CountButton(int code)
{
    if (code == 1021) ++commandPresses;
}

TEST(PendantWindowOnWin32Port, ALatePendantIsFoundAndEachCycleDecodesTheNewestReport)
{
    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\k7v-pendant-%lu", GetCurrentProcessId());
    const HANDLE pendant =
        CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pendant, INVALID_HANDLE_VALUE);
    auto send = [&](std::uint8_t marker, std::uint8_t byte3) {
        const std::array<std::uint8_t, 8> report{marker, 0, marker, byte3, 0, 0, 0, 0};
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(pendant, report.data(), 8, &written, nullptr));
    };

    std::vector<std::uint8_t> motion(host::kMotionRecordSize), options(host::kOptionsRecordSize),
        machine(host::kMachineRecordSize);
    host::Host host;
    host.records = {motion.data(), options.data(), machine.data(), nullptr};
    host.callbacks.doButton = &CountButton;
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    {
        auto port = std::make_unique<PipePendantPort>(name);
        PipePendantPort* pipePort = port.get();
        pipePort->present = false;
        device::ShuttleWin shuttle(host, settings, lasting, std::move(port), nullptr);
        EXPECT_FALSE(shuttle.DiscoverPendant());
        // Plugged in after start-up: the arrival searches again and opens it.
        pipePort->present = true;
        shuttle.OnDeviceChange(device::kDeviceArrival, nullptr);
        ASSERT_NE(shuttle.Link().ReadHandle, kInvalidHandle);
        auto decoded = [&] { return shuttle.Controller().State().Input.wheelSpeed; };

        send(1, 0x01);
        shuttle.OnPollTimer(1);
        EXPECT_EQ(decoded(), 1);
        // Three reports between two cycles, the command button pressed in the middle one only.
        send(2, 0x01);
        send(3, 0x21);
        send(9, 0x01);
        shuttle.OnPollTimer(1);
        EXPECT_EQ(decoded(), 9) << "the newest report";
        EXPECT_EQ(commandPresses, 1) << "the press in a report passed over";
        shuttle.OnPollTimer(1);
        EXPECT_EQ(commandPresses, 2) << "and its release";
    }  // the window cancels its pending read and closes the pipe
    CloseHandle(pendant);
}

TEST(PendantWindowOnWin32Port, ARemovalNoticeInUtf16AndUpperCaseClosesThePendant)
{
    // As Wine sends it: the name in UTF-16 to an ANSI window, in upper case where the pendant's
    // path, as the device-setup service gave it, is in lower case.
    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\k7v-removed-%lu", GetCurrentProcessId());
    const HANDLE pendant =
        CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pendant, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> motion(host::kMotionRecordSize), options(host::kOptionsRecordSize),
        machine(host::kMachineRecordSize);
    host::Host host;
    host.records = {motion.data(), options.data(), machine.data(), nullptr};
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    {
        auto windowPort = std::make_unique<Win32WindowPort>(OwnModule());
        Win32WindowPort* window = windowPort.get();
        device::ShuttleWin shuttle(host, settings, lasting, std::make_unique<PipePendantPort>(name),
                                   std::move(windowPort));
        shuttle.CreateSystemWindow(nullptr);
        ASSERT_TRUE(shuttle.DiscoverPendant());
        ASSERT_NE(shuttle.Link().ReadHandle, kInvalidHandle);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        InterfaceRecord other = MakeRecord(upper + "-2", true, 2 * (upper.size() + 3));
        SendMessageA(window->Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&other));
        EXPECT_EQ(shuttle.Link().DeviceConnected, 1) << "another device's removal";

        InterfaceRecord removal = MakeRecord(upper, true, 2 * (upper.size() + 1));
        SendMessageA(window->Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&removal));
        EXPECT_EQ(shuttle.Link().DeviceConnected, 0);
        EXPECT_EQ(shuttle.Link().ReadHandle, kInvalidHandle);
        EXPECT_EQ(shuttle.Link().WriteHandle, kInvalidHandle);
    }
    CloseHandle(pendant);
}

TEST(PendantWindowOnWin32Port, AFeedbackWriteNobodyTakesHoldsNoCycleAndIsCancelledWithTheLink)
{
    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\k7v-stall-%lu", GetCurrentProcessId());
    const HANDLE pendant =
        CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pendant, INVALID_HANDLE_VALUE);
    std::string writeName;
    const HANDLE stalled = StalledPipe("feedback", writeName);
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> motion(host::kMotionRecordSize), options(host::kOptionsRecordSize),
        machine(host::kMachineRecordSize);
    host::Host host;
    host.records = {motion.data(), options.data(), machine.data(), nullptr};
    settings::PendantSettings settings = settings::PendantSettings::Defaults();
    control::LastingState lasting;
    {
        auto port = std::make_unique<PipePendantPort>(name);
        PipePendantPort* pipePort = port.get();
        pipePort->writePath = writeName;
        device::ShuttleWin shuttle(host, settings, lasting, std::move(port), nullptr);
        ASSERT_TRUE(shuttle.DiscoverPendant());
        ASSERT_NE(shuttle.Link().WriteHandle, kInvalidHandle);

        // Forty cycles, a report in each, while the pendant takes no feedback report.
        const DWORD start = GetTickCount();
        for (std::uint8_t marker = 1; marker <= 40; ++marker) {
            const std::array<std::uint8_t, 8> report{marker, 0, marker, 0x01, 0, 0, 0, 0};
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(pendant, report.data(), 8, &written, nullptr));
            shuttle.OnPollTimer(1);
        }
        EXPECT_LT(GetTickCount() - start, 2000u) << "a cycle was held by its write";
        EXPECT_EQ(shuttle.Controller().State().Input.wheelSpeed, 40) << "every cycle read its report";
        EXPECT_TRUE(pipePort->WriteUnderWay());

        // Removed: the write still under way is cancelled and ended before its handle closes.
        const device::DeviceNotice removal{device::kDeviceTypeInterface, name};
        shuttle.OnDeviceChange(device::kDeviceRemoveComplete, &removal);
        EXPECT_EQ(shuttle.Link().WriteHandle, kInvalidHandle);
        EXPECT_FALSE(pipePort->WriteUnderWay());
        EXPECT_EQ(pipePort->AbandonedWrites(), 0);
    }
    CloseHandle(stalled);
    CloseHandle(pendant);
}

// ---- The hidden window ------------------------------------------------------------------------

struct RecordingEvents : device::WindowEvents {
    struct Change {
        std::uint32_t event;
        std::optional<device::DeviceNotice> notice;
    };
    std::vector<unsigned> ticks;
    std::vector<Change> changes;
    void OnPollTimer(unsigned timerId) override { ticks.push_back(timerId); }
    bool OnDeviceChange(std::uint32_t event, const device::DeviceNotice* notice) override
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
        host_ = CreateWindowExA(0, "K7VTestHostWindow", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                OwnModule(), nullptr);
        ASSERT_NE(host_, nullptr);
        object_ = {&object_, host_};
    }
    void TearDown() override
    {
        port_.Destroy();
        DestroyWindow(host_);
    }
    // Message-only windows are found desktop-wide; other test programs may run beside this one.
    static HWND MessageOnlyWindow()
    {
        for (HWND w = nullptr; (w = FindWindowExA(HWND_MESSAGE, w, Win32WindowPort::kClassName, nullptr));) {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            if (process == GetCurrentProcessId()) return w;
        }
        return nullptr;
    }

    HWND host_ = nullptr;
    FakeHostWindowObject object_{};
    RecordingEvents events_;
    Win32WindowPort port_{OwnModule()};
};

TEST_F(Win32WindowPortTest, CreatesAHiddenTenByTenChildWithIdentifierOne)
{
    ASSERT_TRUE(port_.Create(&object_, &events_));
    const HWND child = port_.Window();
    EXPECT_FALSE(port_.IsMessageOnly());
    EXPECT_EQ(GetParent(child), host_);
    EXPECT_EQ(GetDlgItem(host_, 1), child);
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
        ASSERT_TRUE(port_.Create(c.object, &events_));
        EXPECT_TRUE(port_.IsMessageOnly());
        EXPECT_EQ(MessageOnlyWindow(), port_.Window());
        EXPECT_TRUE(port_.StartTimer(1, 25));
        EXPECT_TRUE(port_.RegisterDeviceEvents());
        port_.Destroy();
        EXPECT_EQ(MessageOnlyWindow(), nullptr);
    }
    VirtualFree(reserved, 0, MEM_RELEASE);
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(Win32WindowPortTest, TimerTicksReachThePollHandlerThroughTheMessageLoop)
{
    ASSERT_TRUE(port_.Create(&object_, &events_));
    ASSERT_TRUE(port_.StartTimer(1, 25));
    ASSERT_TRUE(PumpUntil([&] { return events_.ticks.size() >= 4; }));
    for (unsigned id : events_.ticks) EXPECT_EQ(id, 1u);
    port_.Destroy();
    const std::size_t seen = events_.ticks.size();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(events_.ticks.size(), seen) << "no tick after Destroy";
}

TEST_F(Win32WindowPortTest, DeviceChangeMessagesCarryTheEventAndTheNoticeOfTheRecord)
{
    ASSERT_TRUE(port_.Create(&object_, &events_));
    EXPECT_TRUE(port_.RegisterDeviceEvents());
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
    const HWND w = port_.Window();

    EXPECT_EQ(SendMessageA(w, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&interfaceRecord)),
              TRUE);
    EXPECT_EQ(SendMessageA(w, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume)), TRUE);
    EXPECT_EQ(SendMessageA(w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);

    ASSERT_EQ(events_.changes.size(), 3u);
    EXPECT_EQ(events_.changes[0].event, device::kDeviceRemoveComplete);
    ASSERT_TRUE(events_.changes[0].notice);
    EXPECT_EQ(events_.changes[0].notice->deviceType, device::kDeviceTypeInterface);
    EXPECT_EQ(events_.changes[0].notice->name, path);
    EXPECT_EQ(events_.changes[1].event, device::kDeviceArrival);
    ASSERT_TRUE(events_.changes[1].notice);
    EXPECT_EQ(events_.changes[1].notice->deviceType, static_cast<std::uint32_t>(DBT_DEVTYP_VOLUME));
    EXPECT_EQ(events_.changes[1].notice->name, "");
    EXPECT_EQ(events_.changes[2].event, static_cast<std::uint32_t>(DBT_DEVNODES_CHANGED));
    EXPECT_FALSE(events_.changes[2].notice) << "an event without a record";
}

TEST_F(Win32WindowPortTest, ADeviceNameIsReadInAnsiOrUtf16AndOnlyAsFarAsTheRecordsSizeSays)
{
    // Windows hands an ANSI window the name in ANSI; Wine hands it over in UTF-16.
    ASSERT_TRUE(port_.Create(&object_, &events_));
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
        events_.changes.clear();
        InterfaceRecord record = MakeRecord(path, c.utf16, c.room);
        SendMessageA(port_.Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&record));
        ASSERT_EQ(events_.changes.size(), 1u);
        ASSERT_TRUE(events_.changes[0].notice);
        EXPECT_EQ(events_.changes[0].notice->deviceType, device::kDeviceTypeInterface);
        EXPECT_EQ(events_.changes[0].notice->name, c.name);
    }
    // A header shorter than a device-interface record names nothing.
    events_.changes.clear();
    InterfaceRecord header = MakeRecord(path, true, 0);
    header.head.dbcc_size = sizeof(DEV_BROADCAST_HDR);
    SendMessageA(port_.Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&header));
    ASSERT_EQ(events_.changes.size(), 1u);
    EXPECT_EQ(events_.changes[0].notice->name, "");
}

TEST_F(Win32WindowPortTest, DestroyEndsTheWindowAndAllowsANewOne)
{
    ASSERT_TRUE(port_.Create(&object_, &events_));
    const HWND first = port_.Window();
    port_.Destroy();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(GetDlgItem(host_, 1), nullptr);
    EXPECT_FALSE(port_.StartTimer(1, 25));
    port_.Destroy();  // a second Destroy does nothing
    ASSERT_TRUE(port_.Create(&object_, &events_)) << "the class was unregistered and registers again";
    EXPECT_EQ(GetDlgItem(host_, 1), port_.Window());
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
    EXPECT_EQ(plugin::Plugin::Instance().GetPlatform(), &TheWin32Platform());
    StopLibrary(true, calls);
    EXPECT_EQ(g_startup.cleanups, 0) << "at process exit";

    ASSERT_TRUE(StartLibrary(calls));
    StopLibrary(false, calls);
    StopLibrary(false, calls);
    EXPECT_EQ(g_startup.cleanups, 1) << "one cleanup for one start-up";
}

}  // namespace
}  // namespace k7v::platform
