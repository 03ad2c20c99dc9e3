// What the pendant window needs from the system's HID and device-setup services. The Windows
// back-end makes exactly the calls the pendant link is specified with; the simulated bus stands in
// for it in native builds. One HidPort serves one pendant window: it owns that window's read event
// and its overlapped-read record, so at most one report read is ever outstanding per port, and the
// record and bytes of the one feedback write that may be under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace k7v::device {

// A system handle as an opaque value; kInvalidHandle is the system's invalid-handle value.
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

inline constexpr std::uint32_t kPendantVendorId = 0x04D8;   // 1240
inline constexpr std::uint32_t kPendantProductId = 0xFCE6;  // 64742

struct HidAttributes {
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::uint16_t VersionNumber = 0;
};

enum class ReadStart {
    Completed,  // the report is in the buffer already
    Pending,    // the read is under way; wait on the read event
    Failed,     // no read is outstanding
};

enum class WriteStart {
    Written,  // the system took the report at once
    Pending,  // under way; the port keeps its copy of the bytes until it ends
    Busy,     // the previous write is still under way: this one was not started
    Failed,   // nothing is under way
};

// System error codes that tell the user something specific.
inline constexpr std::uint32_t kErrorFileNotFound = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kErrorAccessDenied = 5;           // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorSharingViolation = 32;      // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED

// The reports the HID service keeps for an open handle until they are read, unless told otherwise.
inline constexpr unsigned kDefaultInputRing = 32;

class HidPort {
public:
    virtual ~HidPort() = default;

    // Device enumeration: HidD_GetHidGuid, then SetupDiGetClassDevsA(DIGCF_PRESENT|DIGCF_DEVICEINTERFACE).
    virtual bool BeginEnumeration() = 0;
    // The device path of the interface at `index` (SetupDiEnumDeviceInterfaces and
    // SetupDiGetDeviceInterfaceDetailA). False when the list is exhausted at this index.
    virtual bool InterfacePath(int index, std::string& path) = 0;
    // SetupDiDestroyDeviceInfoList.
    virtual void EndEnumeration() = 0;

    // CreateFileA with no access rights, sharing read and write, for the attribute query.
    virtual Handle OpenForAttributes(const std::string& path) = 0;
    // HidD_GetAttributes.
    virtual bool GetAttributes(Handle handle, HidAttributes& attributes) = 0;
    // CreateFileA with GENERIC_READ and FILE_FLAG_OVERLAPPED, sharing read and write.
    virtual Handle OpenForRead(const std::string& path) = 0;
    // CreateFileA with GENERIC_WRITE and FILE_FLAG_OVERLAPPED, sharing read and write: a write
    // never holds the caller's thread.
    virtual Handle OpenForWrite(const std::string& path) = 0;
    virtual void Close(Handle handle) = 0;
    // HidD_SetNumInputBuffers(wanted) on an open handle, which discards the reports queued on it,
    // then HidD_GetNumInputBuffers: the size of the handle's input ring in force. Where the set
    // fails the ring keeps the size the service reports (LastError says why).
    virtual unsigned SetInputRing(Handle handle, unsigned wanted) = 0;

    // CreateEventA (manual reset, initially signalled); it becomes the event of the read record,
    // whose offsets are set to 0. Called once, at the first match.
    virtual bool CreateReadEvent() = 0;
    virtual bool HasReadEvent() const = 0;

    // Starts an overlapped ReadFile of `size` bytes into `buffer`. While a read is pending the
    // system may write into `buffer` at any time, so it must stay alive until the read completes
    // or is cancelled.
    virtual ReadStart StartRead(Handle handle, std::uint8_t* buffer, std::size_t size) = 0;
    // WaitForSingleObject on the read event for at most `milliseconds`. True when signalled.
    virtual bool WaitForRead(unsigned milliseconds) = 0;
    // After a signalled wait: GetOverlappedResult without waiting. True when the read delivered
    // its bytes; either way the read is then no longer outstanding.
    virtual bool FinishRead(Handle handle) = 0;
    // Cancels an outstanding read on `handle` (CancelIoEx, whichever thread started it) and awaits
    // its completion, so nothing lands in the buffer afterwards.
    virtual void CancelRead(Handle handle) = 0;

    // Starts an overlapped WriteFile of the feedback report from a copy the port owns, and never
    // waits for it. At most one write is under way: while the previous one is, none is started.
    virtual WriteStart StartWrite(Handle handle, const std::uint8_t* data, std::size_t size) = 0;
    // Cancels a write still under way on `handle` and awaits its end (bounded), so that none
    // outlives its handle; nothing happens when none is.
    virtual void CancelWrite(Handle handle) = 0;

    // Compares two device paths the way the system compares file names: without regard to case,
    // multibyte-aware.
    virtual bool SamePath(const std::string& a, const std::string& b) const = 0;

    // The system's error code of the last call on this port that failed (GetLastError), 0 when
    // the port cannot tell, and the system's text for a code, written into `out` (always
    // terminated, never allocated). For messages to people only: nothing acts on them.
    virtual std::uint32_t LastError() const { return 0; }
    virtual void ErrorText(std::uint32_t code, char* out, std::size_t size) const;
};

}  // namespace k7v::device
