#include "platform/win32/win32_hid.h"

#include <setupapi.h>

#include <cstddef>
#include <cstdio>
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

constexpr std::size_t kReportSize = std::tuple_size_v<device::PendantReport>;

device::HidFault FaultOf(DWORD code)
{
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return device::HidFault::NotFound;
        case ERROR_ACCESS_DENIED:
            return device::HidFault::AccessDenied;
        case ERROR_SHARING_VIOLATION:
            return device::HidFault::InUse;
        case ERROR_DEVICE_NOT_CONNECTED:
            return device::HidFault::Gone;
        case ERROR_BAD_LENGTH:
            return device::HidFault::ShortReport;
        default:
            return device::HidFault::Other;
    }
}

// The failure of `call` with `code` as it crosses the port: our kind, and the system's own message
// for the code (FormatMessageA into the record's fixed text, without its line break).
void Fail(device::HidError& error, const char* call, DWORD code)
{
    error.fault = FaultOf(code);
    error.call = call;
    error.code = code;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, error.text,
                             sizeof error.text, nullptr);
    if (n == 0) {
        std::snprintf(error.text, sizeof error.text, "error %lu", static_cast<unsigned long>(code));
        return;
    }
    while (n > 0 && (error.text[n - 1] == '\r' || error.text[n - 1] == '\n' || error.text[n - 1] == ' '))
        error.text[--n] = '\0';
}

// The device path of one interface of the list. A detail that cannot be had leaves the path
// empty; the open of an empty path then fails, and the device is listed as not identified.
std::string InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& interfaceData)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, nullptr, 0, &required, nullptr);
    constexpr std::size_t kFixedPart = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (required <= kFixedPart) return {};
    // DWORD storage keeps the record's size field aligned.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = kRecordSizes.interfaceDetail;
    if (!SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, detail, required, nullptr, nullptr)) return {};
    return std::string(detail->DevicePath, strnlen(detail->DevicePath, required - kFixedPart));
}

// Reads the vendor and product numbers through a handle with no access rights, which even a
// device another program holds grants.
void Identify(device::HidDevice& device)
{
    const HANDLE h = CreateFileA(device.path.c_str(), 0, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail(device.error, "CreateFileA", GetLastError());
        return;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = kRecordSizes.hidAttributes;
    if (HidD_GetAttributes(h, &attributes)) {
        device.identified = true;
        device.vendorId = attributes.VendorID;
        device.productId = attributes.ProductID;
    } else {
        Fail(device.error, "HidD_GetAttributes", GetLastError());
    }
    CloseHandle(h);
}

HANDLE OpenOverlapped(const std::string& path, DWORD access, device::HidError& error)
{
    const HANDLE h =
        CreateFileA(path.c_str(), access, kShareReadWrite, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail(error, "CreateFileA", GetLastError());
    return h;
}

}  // namespace

// An overlapped read's or write's record and the bytes the system reads or writes. The system may
// touch both until the I/O completes, so I/O that a cancellation could not end keeps them for good
// (EndOrAbandon) instead of letting the system use freed memory.
struct Win32HidPort::IoSlot {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;
    std::uint8_t data[kReportSize]{};  // the bytes the system reads into or writes from
    bool pending = false;
    HANDLE handle = INVALID_HANDLE_VALUE;  // the handle the pending I/O was started on
};

Win32HidPort::Win32HidPort() : slot_(new IoSlot), writeSlot_(new IoSlot) {}

Win32HidPort::~Win32HidPort()
{
    // I/O still under way is cancelled; if it will not end, its record is abandoned to it.
    Close();
    for (IoSlot* slot : {slot_, writeSlot_}) {
        if (slot->event) CloseHandle(slot->event);
        delete slot;
    }
}

bool Win32HidPort::ListDevices(const std::function<bool(const device::HidDevice&)>& visit, device::HidError& error)
{
    GUID hidGuid{};
    HidD_GetHidGuid(&hidGuid);
    const HDEVINFO list = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) {
        Fail(error, "SetupDiGetClassDevsA", GetLastError());
        return false;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = kRecordSizes.interfaceData;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &hidGuid, index, &interfaceData); ++index) {
        device::HidDevice device;
        device.path = InterfacePath(list, interfaceData);
        Identify(device);
        if (!visit(device)) break;
    }
    SetupDiDestroyDeviceInfoList(list);
    return true;
}

device::HidOpening Win32HidPort::Open(const std::string& path, unsigned inputRing)
{
    device::HidOpening opening = OpenPaths(path, path);
    if (opening.reading) SetInputRing(inputRing, opening);
    // The attributes are asked through a handle of their own, as at discovery; a device that
    // refuses it is found out by its reads.
    query_ = CreateFileA(path.c_str(), 0, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    return opening;
}

device::HidOpening Win32HidPort::OpenPaths(const std::string& readPath, const std::string& writePath)
{
    Close();
    device::HidOpening opening;
    reader_ = OpenDirection(*slot_, readPath, GENERIC_READ, opening.readError);
    // The write has an event of its own: a write never holds the caller's thread.
    writer_ = OpenDirection(*writeSlot_, writePath, GENERIC_WRITE, opening.writeError);
    opening.reading = reader_ != INVALID_HANDLE_VALUE;
    opening.writing = writer_ != INVALID_HANDLE_VALUE;
    return opening;
}

HANDLE Win32HidPort::OpenDirection(IoSlot& slot, const std::string& path, DWORD access, device::HidError& error)
{
    // The slot's event is made with its first link and kept: manual reset, initially signalled,
    // empty name. Each read or write puts it into its record.
    if (!slot.event) slot.event = CreateEventA(nullptr, TRUE, TRUE, "");
    if (!slot.event) {
        Fail(error, "CreateEventA", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    return OpenOverlapped(path, access, error);
}

void Win32HidPort::SetInputRing(unsigned wanted, device::HidOpening& opening)
{
    // Both since Windows 2000; the service takes 2 to 512 reports (XP and later) and discards what
    // it had queued for the handle.
    bool set = false;
    if (wanted != device::kLeaveInputRing) {
        set = HidD_SetNumInputBuffers(reader_, static_cast<ULONG>(wanted)) != FALSE;
        if (!set) {
            opening.ringRefused = true;
            Fail(opening.ringError, "HidD_SetNumInputBuffers", GetLastError());
        }
    }
    ULONG inForce = 0;
    if (HidD_GetNumInputBuffers(reader_, &inForce) && inForce != 0) {
        opening.inputRing = static_cast<unsigned>(inForce);
    } else {
        opening.inputRing = set ? wanted : device::kDefaultInputRing;
    }
}

bool Win32HidPort::Answers(device::HidError& error)
{
    // The HID service refuses its calls on a handle of a device that has gone (Windows with
    // ERROR_DEVICE_NOT_CONNECTED, Wine with ERROR_ACCESS_DENIED).
    const HANDLE h = query_ != INVALID_HANDLE_VALUE ? query_ : reader_ != INVALID_HANDLE_VALUE ? reader_ : writer_;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = kRecordSizes.hidAttributes;
    if (h != INVALID_HANDLE_VALUE && HidD_GetAttributes(h, &attributes)) return true;
    Fail(error, "HidD_GetAttributes", h != INVALID_HANDLE_VALUE ? GetLastError() : ERROR_INVALID_HANDLE);
    return false;
}

void Win32HidPort::Close()
{
    // CloseHandle alone would let the system complete a read or write into a record freed later.
    CancelRead();
    if (reader_ != INVALID_HANDLE_VALUE) CloseHandle(reader_);
    reader_ = INVALID_HANDLE_VALUE;
    CancelWrite();
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
    writer_ = INVALID_HANDLE_VALUE;
    if (query_ != INVALID_HANDLE_VALUE) CloseHandle(query_);
    query_ = INVALID_HANDLE_VALUE;
}

device::HidRead Win32HidPort::Read(device::PendantReport* reports, int capacity, unsigned waitMs,
                                   device::HidError& error)
{
    device::HidRead read;
    if (reader_ == INVALID_HANDLE_VALUE) return read;
    while (read.reports < capacity) {
        if (!slot_->pending) {
            const ReadStart start = StartRead(error);
            if (start == ReadStart::Failed) {
                read.failed = true;
                break;
            }
        }
        if (slot_->pending) {
            // Only the first report may take the wait; a read still under way after it stays
            // outstanding, into the port's record, for the next call.
            if (WaitForSingleObject(slot_->event, read.reports > 0 ? 0 : waitMs) != WAIT_OBJECT_0) break;
            if (!FinishRead(error)) {
                if (slot_->pending) break;  // not ended after all: nothing read, nothing failed
                read.failed = true;
                break;
            }
        }
        std::memcpy(reports[read.reports++].data(), slot_->data, kReportSize);
    }
    return read;
}

Win32HidPort::ReadStart Win32HidPort::StartRead(device::HidError& error)
{
    OVERLAPPED& overlapped = slot_->overlapped;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = slot_->event;
    if (ReadFile(reader_, slot_->data, kReportSize, nullptr, &overlapped)) {
        slot_->handle = reader_;
        return FinishRead(error) ? ReadStart::Completed : ReadStart::Failed;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
        Fail(error, "ReadFile", code);
        return ReadStart::Failed;
    }
    slot_->pending = true;
    slot_->handle = reader_;
    return ReadStart::Pending;
}

bool Win32HidPort::FinishRead(device::HidError& error)
{
    DWORD got = 0;
    if (!GetOverlappedResult(slot_->handle, &slot_->overlapped, &got, FALSE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return false;  // still under way
        slot_->pending = false;
        Fail(error, "ReadFile", code);
        return false;
    }
    slot_->pending = false;
    // Less than a whole report would be a mix the pendant never sent.
    if (got < kReportSize) {
        Fail(error, "ReadFile", ERROR_BAD_LENGTH);
        return false;
    }
    return true;
}

void Win32HidPort::CancelRead()
{
    if (slot_->pending) EndOrAbandon(slot_, abandonedReads_);
}

void Win32HidPort::EndOrAbandon(IoSlot*& slot, int& abandoned)
{
    // Every cancellation of this port comes through here. CancelIoEx ends the I/O whichever thread
    // started it, so a teardown on another thread (an unload from a worker thread) ends it as well.
    // Windows XP has only CancelIo, which reaches this thread's I/O alone: I/O of another thread
    // then does not end, and its record is given up below.
    compat::CancelFileIo(slot->handle, &slot->overlapped);
    DWORD done = 0;
    if (WaitForSingleObject(slot->event, kCancelWaitMs) == WAIT_OBJECT_0 &&
        (GetOverlappedResult(slot->handle, &slot->overlapped, &done, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE)) {
        slot->pending = false;
        return;
    }
    // The cancelled I/O did not end in time. The system may still use the record, its bytes and
    // its event, so all three are left alive for good (a small, rare leak) and the port goes on
    // with a fresh record, which the next link gives its event.
    ++abandoned;
    slot = new IoSlot;
}

device::WriteStart Win32HidPort::Write(const device::PendantFeedback& feedback, device::HidError& error)
{
    if (writer_ == INVALID_HANDLE_VALUE) return device::WriteStart::Failed;
    IoSlot& slot = *writeSlot_;
    if (slot.pending) {
        // One write at a time: while the last one is under way, this one is not started.
        DWORD done = 0;
        if (!GetOverlappedResult(slot.handle, &slot.overlapped, &done, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE)
            return device::WriteStart::Busy;
        slot.pending = false;  // it ended; its outcome concerns nobody now
    }
    static_assert(sizeof slot.data >= std::tuple_size_v<device::PendantFeedback>);
    std::memcpy(slot.data, feedback.data(), feedback.size());
    slot.overlapped = OVERLAPPED{};
    slot.overlapped.hEvent = slot.event;
    DWORD written = 0;
    if (WriteFile(writer_, slot.data, static_cast<DWORD>(feedback.size()), &written, &slot.overlapped)) {
        return device::WriteStart::Written;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
        Fail(error, "WriteFile", code);
        return device::WriteStart::Failed;
    }
    slot.pending = true;
    slot.handle = writer_;
    return device::WriteStart::Pending;
}

bool Win32HidPort::WriteUnderWay() const
{
    return writeSlot_->pending;
}

void Win32HidPort::CancelWrite()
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

}  // namespace k7v::platform
