// The HID port on the system's HID and device-setup services and overlapped file I/O. The
// pendant link's handles, the read and write records the system fills and the cancellations that
// end them live here and nowhere else.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include "device/hid_port.h"

namespace k7v::platform {

class Win32HidPort : public device::HidPort {
public:
    Win32HidPort();
    ~Win32HidPort() override;
    Win32HidPort(const Win32HidPort&) = delete;
    Win32HidPort& operator=(const Win32HidPort&) = delete;

    bool ListDevices(const std::function<bool(const device::HidDevice&)>& visit, device::HidError& error) override;
    device::HidOpening Open(const std::string& path, unsigned inputRing) override;
    bool OpenForReading() const override { return reader_ != INVALID_HANDLE_VALUE; }
    bool OpenForWriting() const override { return writer_ != INVALID_HANDLE_VALUE; }
    bool Answers(device::HidError& error) override;
    void Close() override;
    device::HidRead Read(device::PendantReport* reports, int capacity, unsigned waitMs,
                         device::HidError& error) override;
    device::WriteStart Write(const device::PendantFeedback& feedback, device::HidError& error) override;
    bool SamePath(const std::string& a, const std::string& b) const override;

    // How long a cancellation waits for the cancelled read or write to end before giving its I/O
    // record up.
    static constexpr DWORD kCancelWaitMs = 100;

protected:
    // Opens the link for reading from `readPath` and for writing to `writePath`, without the
    // handle that asks whether the device answers (Answers then asks through the link's handles).
    device::HidOpening OpenPaths(const std::string& readPath, const std::string& writePath);

private:
    // Tests count the I/O records given up to a cancellation, and ask whether a write is under way.
    friend struct Win32HidPortPeer;

    // A write was under way when the port last looked (Write, Close).
    bool WriteUnderWay() const;
    struct IoSlot;
    enum class ReadStart { Completed, Pending, Failed };
    // Opens one direction of the link on `path` for overlapped I/O through `slot`.
    static HANDLE OpenDirection(IoSlot& slot, const std::string& path, DWORD access, device::HidError& error);
    // Cancels the slot's I/O and awaits its end; if it does not end in time, the slot is left to
    // the system for good and replaced by a fresh one.
    static void EndOrAbandon(IoSlot*& slot, int& abandoned);
    // Asks the HID service for the read handle's input ring of `wanted` reports (unless
    // kLeaveInputRing) and tells the size in force in `opening`.
    void SetInputRing(unsigned wanted, device::HidOpening& opening);
    ReadStart StartRead(device::HidError& error);
    bool FinishRead(device::HidError& error);
    void CancelRead();
    void CancelWrite();

    HANDLE query_ = INVALID_HANDLE_VALUE;  // no access rights: for the device's attributes only
    HANDLE reader_ = INVALID_HANDLE_VALUE;
    HANDLE writer_ = INVALID_HANDLE_VALUE;
    IoSlot* slot_ = nullptr;       // the read record; owned, unless abandoned to an unfinished read
    IoSlot* writeSlot_ = nullptr;  // the write record and its bytes, likewise
    int abandonedReads_ = 0;
    int abandonedWrites_ = 0;
};

}  // namespace k7v::platform
