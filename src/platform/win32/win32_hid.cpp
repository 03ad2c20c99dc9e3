#include "platform/win32/win32_hid.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/win32_compat.h"

extern "C" {
// The HID service's header declares its functions without C linkage of its own.
#include <hidsdi.h>
}

namespace k7v::platform {
namespace {

// The record sizes the device-setup and HID services check, for each target: they refuse a record
// whose size field holds any other value. The 32-bit column is the one the plug-in ships with.
struct ServiceRecordSizes {
    std::size_t interfaceData;    // SP_DEVICE_INTERFACE_DATA
    std::size_t interfaceDetail;  // SP_DEVICE_INTERFACE_DETAIL_DATA_A's size field: its fixed part
    std::size_t hidAttributes;    // HIDD_ATTRIBUTES
};
constexpr ServiceRecordSizes kRecordSizes32{28, 5, 12};
constexpr ServiceRecordSizes kRecordSizes64{32, 8, 12};
constexpr ServiceRecordSizes kRecordSizes = sizeof(void*) == 4 ? kRecordSizes32 : kRecordSizes64;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == kRecordSizes.interfaceData);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kRecordSizes.interfaceDetail);
static_assert(sizeof(HIDD_ATTRIBUTES) == kRecordSizes.hidAttributes);
static_assert(DIGCF_PRESENT + DIGCF_DEVICEINTERFACE == 0x12);

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE ToHandle(device::Handle h)
{
    return reinterpret_cast<HANDLE>(h);
}
device::Handle FromHandle(HANDLE h)
{
    return reinterpret_cast<device::Handle>(h);
}
bool IsOpen(device::Handle h)
{
    return h != device::kInvalidHandle;
}

}  // namespace

// An overlapped read's or write's record and the bytes the system reads or writes. The system may
// touch both until the I/O completes, so I/O that a cancellation could not end keeps them for good
// (EndOrAbandon) instead of letting the system use freed memory.
struct Win32HidPort::IoSlot {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;
    std::uint8_t data[64]{};  // the largest full-speed HID report
    bool pending = false;
    HANDLE handle = INVALID_HANDLE_VALUE;  // the handle the pending I/O was started on
    std::uint8_t* target = nullptr;        // a read's: the caller's buffer, filled when it completes
    std::size_t size = 0;
};

namespace {

// Asks the system to end the I/O of `overlapped` on `file`. CancelIoEx ends it whichever thread
// started it, so a teardown on another thread (an unload from a worker thread) ends it as well.
// Windows XP has only CancelIo, which reaches this thread's I/O alone: I/O of another thread then
// does not end, and its record is given up (EndOrAbandon). Every cancellation of this port comes
// through here.
void CancelIoOn(HANDLE file, OVERLAPPED* overlapped)
{
    compat::CancelFileIo(file, overlapped);
}

}  // namespace

Win32HidPort::Win32HidPort() : slot_(NewSlot(false)), writeSlot_(NewSlot(false)) {}

Win32HidPort::~Win32HidPort()
{
    EndEnumeration();
    // I/O still under way is cancelled; if it will not end, its record is abandoned to it.
    if (slot_->pending) CancelRead(FromHandle(slot_->handle));
    if (writeSlot_->pending) CancelWrite(FromHandle(writeSlot_->handle));
    for (IoSlot* slot : {slot_, writeSlot_}) {
        if (slot->event) CloseHandle(slot->event);
        delete slot;
    }
}

bool Win32HidPort::BeginEnumeration()
{
    EndEnumeration();
    HidD_GetHidGuid(&hidGuid_);
    deviceInfo_ = SetupDiGetClassDevsA(&hidGuid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    return deviceInfo_ != INVALID_HANDLE_VALUE ? true : Failed(false);
}

bool Win32HidPort::InterfacePath(int index, std::string& path)
{
    path.clear();
    if (deviceInfo_ == INVALID_HANDLE_VALUE || index < 0) return false;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = kRecordSizes.interfaceData;
    if (!SetupDiEnumDeviceInterfaces(deviceInfo_, nullptr, &hidGuid_, static_cast<DWORD>(index), &interfaceData)) {
        return false;
    }
    // From here on the interface exists: a detail that cannot be had leaves the path empty, the
    // open of an empty path fails, and discovery goes on with the next index.
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(deviceInfo_, &interfaceData, nullptr, 0, &required, nullptr);
    constexpr std::size_t kFixedPart = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (required <= kFixedPart) return true;
    // DWORD storage keeps the record's size field aligned.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = kRecordSizes.interfaceDetail;
    if (!SetupDiGetDeviceInterfaceDetailA(deviceInfo_, &interfaceData, detail, required, nullptr, nullptr)) {
        return true;
    }
    const std::size_t room = required - kFixedPart;
    path.assign(detail->DevicePath, strnlen(detail->DevicePath, room));
    return true;
}

void Win32HidPort::EndEnumeration()
{
    if (deviceInfo_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(deviceInfo_);
    deviceInfo_ = INVALID_HANDLE_VALUE;
}

device::Handle Win32HidPort::OpenForAttributes(const std::string& path)
{
    const HANDLE h = CreateFileA(path.c_str(), 0, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    return h != INVALID_HANDLE_VALUE ? FromHandle(h) : Failed(device::kInvalidHandle);
}

bool Win32HidPort::GetAttributes(device::Handle handle, device::HidAttributes& attributes)
{
    if (!IsOpen(handle)) return false;
    HIDD_ATTRIBUTES raw{};
    raw.Size = kRecordSizes.hidAttributes;
    if (!HidD_GetAttributes(ToHandle(handle), &raw)) return Failed(false);
    attributes.VendorID = raw.VendorID;
    attributes.ProductID = raw.ProductID;
    attributes.VersionNumber = raw.VersionNumber;
    return true;
}

device::Handle Win32HidPort::OpenForRead(const std::string& path)
{
    const HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    return h != INVALID_HANDLE_VALUE ? FromHandle(h) : Failed(device::kInvalidHandle);
}

void Win32HidPort::Close(device::Handle handle)
{
    if (IsOpen(handle)) CloseHandle(ToHandle(handle));
}

unsigned Win32HidPort::SetInputRing(device::Handle handle, unsigned wanted)
{
    if (!IsOpen(handle)) return device::kDefaultInputRing;
    const HANDLE file = ToHandle(handle);
    // Both since Windows 2000; the service takes 2 to 512 reports (XP and later).
    const bool set = HidD_SetNumInputBuffers(file, static_cast<ULONG>(wanted)) != FALSE;
    if (!set) lastError_ = GetLastError();
    ULONG inForce = 0;
    if (!HidD_GetNumInputBuffers(file, &inForce) || inForce == 0) {
        if (set) return wanted;
        return device::kDefaultInputRing;
    }
    return static_cast<unsigned>(inForce);
}

bool Win32HidPort::CreateReadEvent()
{
    if (slot_->event) return true;
    // Manual reset, initially signalled, empty name.
    slot_->event = CreateEventA(nullptr, TRUE, TRUE, "");
    slot_->overlapped = OVERLAPPED{};
    slot_->overlapped.hEvent = slot_->event;
    return slot_->event != nullptr;
}

bool Win32HidPort::HasReadEvent() const
{
    return slot_->event != nullptr;
}

device::ReadStart Win32HidPort::StartRead(device::Handle handle, std::uint8_t* buffer, std::size_t size)
{
    if (slot_->pending) {
        // One read at a time: the outstanding read on this handle goes on. One on another handle
        // belongs to a handle the caller has given up; end it before starting afresh.
        if (slot_->handle == ToHandle(handle)) return device::ReadStart::Pending;
        CancelRead(FromHandle(slot_->handle));
    }
    if (!slot_->event || !IsOpen(handle) || !buffer || size == 0 || size > sizeof slot_->data) {
        return device::ReadStart::Failed;
    }
    OVERLAPPED& overlapped = slot_->overlapped;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = slot_->event;
    const HANDLE file = ToHandle(handle);
    if (ReadFile(file, slot_->data, static_cast<DWORD>(size), nullptr, &overlapped)) {
        DWORD got = 0;
        GetOverlappedResult(file, &overlapped, &got, FALSE);
        // Less than a whole report would leave the rest of the caller's buffer from the report
        // before, a mix the pendant never sent.
        if (got < size) {
            lastError_ = ERROR_BAD_LENGTH;
            return device::ReadStart::Failed;
        }
        std::memcpy(buffer, slot_->data, size);
        return device::ReadStart::Completed;
    }
    if (GetLastError() != ERROR_IO_PENDING) return Failed(device::ReadStart::Failed);
    slot_->pending = true;
    slot_->handle = file;
    slot_->target = buffer;
    slot_->size = size;
    return device::ReadStart::Pending;
}

bool Win32HidPort::WaitForRead(unsigned milliseconds)
{
    return slot_->event && WaitForSingleObject(slot_->event, milliseconds) == WAIT_OBJECT_0;
}

bool Win32HidPort::FinishRead(device::Handle)
{
    if (!slot_->pending) return false;
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(slot_->handle, &slot_->overlapped, &got, FALSE);
    if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) return false;  // still under way
    if (!ok) lastError_ = GetLastError();
    slot_->pending = false;
    if (!ok) return false;
    if (got < slot_->size) {  // as in StartRead
        lastError_ = ERROR_BAD_LENGTH;
        return false;
    }
    std::memcpy(slot_->target, slot_->data, slot_->size);
    return true;
}

void Win32HidPort::CancelRead(device::Handle)
{
    if (slot_->pending) EndOrAbandon(slot_, abandonedReads_);
}

Win32HidPort::IoSlot* Win32HidPort::NewSlot(bool withEvent)
{
    auto* slot = new IoSlot;
    // Manual reset, initially signalled, as the read's event.
    if (withEvent) slot->event = CreateEventA(nullptr, TRUE, TRUE, "");
    slot->overlapped.hEvent = slot->event;
    return slot;
}

void Win32HidPort::EndOrAbandon(IoSlot*& slot, int& abandoned)
{
    CancelIoOn(slot->handle, &slot->overlapped);
    DWORD done = 0;
    if (WaitForSingleObject(slot->event, kCancelWaitMs) == WAIT_OBJECT_0 &&
        (GetOverlappedResult(slot->handle, &slot->overlapped, &done, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE)) {
        slot->pending = false;
        return;
    }
    // The cancelled I/O did not end in time. The system may still use the record, its bytes and
    // its event, so all three are left alive for good (a small, rare leak) and the port goes on
    // with a fresh record; a read's caller buffer is never written after this.
    ++abandoned;
    slot = NewSlot(slot->event != nullptr);
}

device::Handle Win32HidPort::OpenForWrite(const std::string& path)
{
    // The write's own event, made with the first write handle and kept for the port's lifetime.
    if (!writeSlot_->event) {
        writeSlot_->event = CreateEventA(nullptr, TRUE, TRUE, "");
        writeSlot_->overlapped.hEvent = writeSlot_->event;
        if (!writeSlot_->event) return Failed(device::kInvalidHandle);
    }
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
    return h != INVALID_HANDLE_VALUE ? FromHandle(h) : Failed(device::kInvalidHandle);
}

device::WriteStart Win32HidPort::StartWrite(device::Handle handle, const std::uint8_t* data, std::size_t size)
{
    IoSlot& slot = *writeSlot_;
    if (slot.pending) {
        // One write at a time: while the last one is under way on this handle, this one is not
        // started. One on another handle belongs to a handle the caller has given up.
        DWORD done = 0;
        if (slot.handle != ToHandle(handle)) {
            CancelWrite(FromHandle(slot.handle));
        } else if (!GetOverlappedResult(slot.handle, &slot.overlapped, &done, FALSE) &&
                   GetLastError() == ERROR_IO_INCOMPLETE) {
            return device::WriteStart::Busy;
        } else {
            writeSlot_->pending = false;  // it ended; its outcome concerns nobody now
        }
    }
    IoSlot& next = *writeSlot_;
    if (!next.event || !IsOpen(handle) || !data || size == 0 || size > sizeof next.data) {
        return device::WriteStart::Failed;
    }
    std::memcpy(next.data, data, size);
    next.overlapped = OVERLAPPED{};
    next.overlapped.hEvent = next.event;
    const HANDLE file = ToHandle(handle);
    DWORD written = 0;
    if (WriteFile(file, next.data, static_cast<DWORD>(size), &written, &next.overlapped)) {
        return device::WriteStart::Written;
    }
    if (GetLastError() != ERROR_IO_PENDING) return Failed(device::WriteStart::Failed);
    next.pending = true;
    next.handle = file;
    next.size = size;
    return device::WriteStart::Pending;
}

bool Win32HidPort::WriteUnderWay() const
{
    return writeSlot_->pending;
}

void Win32HidPort::CancelWrite(device::Handle)
{
    if (writeSlot_->pending) EndOrAbandon(writeSlot_, abandonedWrites_);
}

bool Win32HidPort::SamePath(const std::string& a, const std::string& b) const
{
    // The system's own case-insensitive compare in the ANSI code page, so multibyte characters are
    // compared whole.
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

void Win32HidPort::ErrorText(std::uint32_t code, char* out, std::size_t size) const
{
    if (size == 0) return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, out,
                             static_cast<DWORD>(size), nullptr);
    if (n == 0) {
        HidPort::ErrorText(code, out, size);
        return;
    }
    while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == ' ')) out[--n] = '\0';
}

}  // namespace k7v::platform
