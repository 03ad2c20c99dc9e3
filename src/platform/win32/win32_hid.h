// The HID port on the system's HID and device-setup services and overlapped file I/O.
#pragma once

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include "device/hid_port.h"

namespace k7v::platform {

class Win32HidPort : public device::HidPort {
public:
    Win32HidPort();
    ~Win32HidPort() override;
    Win32HidPort(const Win32HidPort&) = delete;
    Win32HidPort& operator=(const Win32HidPort&) = delete;

    bool BeginEnumeration() override;
    bool InterfacePath(int index, std::string& path) override;
    void EndEnumeration() override;

    device::Handle OpenForAttributes(const std::string& path) override;
    bool GetAttributes(device::Handle handle, device::HidAttributes& attributes) override;
    device::Handle OpenForRead(const std::string& path) override;
    device::Handle OpenForWrite(const std::string& path) override;
    void Close(device::Handle handle) override;
    unsigned SetInputRing(device::Handle handle, unsigned wanted) override;

    bool CreateReadEvent() override;
    bool HasReadEvent() const override;

    device::ReadStart StartRead(device::Handle handle, std::uint8_t* buffer, std::size_t size) override;
    bool WaitForRead(unsigned milliseconds) override;
    bool FinishRead(device::Handle handle) override;
    void CancelRead(device::Handle handle) override;

    device::WriteStart StartWrite(device::Handle handle, const std::uint8_t* data, std::size_t size) override;
    void CancelWrite(device::Handle handle) override;

    bool SamePath(const std::string& a, const std::string& b) const override;

    std::uint32_t LastError() const override { return lastError_; }
    // The system's own message for the code (FormatMessageA), without its line break.
    void ErrorText(std::uint32_t code, char* out, std::size_t size) const override;

    // How long a cancellation waits for the cancelled read or write to end before giving its I/O
    // record up.
    static constexpr DWORD kCancelWaitMs = 100;
    // Reads and writes whose I/O record was given up to a cancellation that did not end them.
    int AbandonedReads() const { return abandonedReads_; }
    int AbandonedWrites() const { return abandonedWrites_; }
    // A write was under way when the port last looked (StartWrite, CancelWrite).
    bool WriteUnderWay() const;

private:
    struct IoSlot;
    static IoSlot* NewSlot(bool withEvent);
    // Cancels the slot's I/O and awaits its end; if it does not end in time, the slot is left to
    // the system for good and replaced by a fresh one.
    static void EndOrAbandon(IoSlot*& slot, int& abandoned);

    // Keeps GetLastError of a failed call; returns `failed` so a call site stays one line.
    template <typename T>
    T Failed(T failed)
    {
        lastError_ = GetLastError();
        return failed;
    }

    DWORD lastError_ = 0;
    GUID hidGuid_{};
    HDEVINFO deviceInfo_ = INVALID_HANDLE_VALUE;
    IoSlot* slot_ = nullptr;       // the read record; owned, unless abandoned to an unfinished read
    IoSlot* writeSlot_ = nullptr;  // the write record and its bytes, likewise
    int abandonedReads_ = 0;
    int abandonedWrites_ = 0;
};

}  // namespace k7v::platform
