// What the pendant window and the check tool need from the system's HID devices: list them, open
// the pendant for reading and for writing, read the reports that have arrived, write a feedback
// report, close. The Windows back-end keeps the system's handles, its overlapped I/O, the
// cancellations and the buffers the system fills; the simulated bus stands in for it in native
// builds. One HidPort holds one pendant link at a time: at most one read is ever outstanding on it,
// and at most one feedback write is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/report_layout.h"

namespace k7v::device {

inline constexpr std::uint32_t kPendantVendorId = 0x04D8;   // 1240
inline constexpr std::uint32_t kPendantProductId = 0xFCE6;  // 64742

// The unread reports the HID service keeps for an open handle unless asked for another number.
inline constexpr unsigned kDefaultInputRing = 32;
// Open: leave the handle's input ring as the service gives it.
inline constexpr unsigned kLeaveInputRing = 0;

// The report and feedback arrays are the ones the report layout defines.
using control::PendantFeedback;
using control::PendantReport;

// Why a call of the port failed, in the terms the plug-in and the check tool act on.
enum class HidFault {
    None,
    NotFound,      // no such device (any more)
    AccessDenied,  // the system refused access
    InUse,         // another program holds the device
    Gone,          // the device is no longer connected
    ShortReport,   // a read returned less than a whole report
    Other,
};

// A failure as it crosses the port: our kind, and for people the system call that failed, the
// system's number and its text. Fixed-size, so that failing on the poll path allocates nothing.
struct HidError {
    HidFault fault = HidFault::None;
    const char* call = "";  // the system call, in the system's spelling (a literal)
    std::uint32_t code = 0;
    char text[160] = "";
};

// One HID device present. `identified` is false when its vendor and product could not be read.
struct HidDevice {
    std::string path;
    bool identified = false;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    HidError error;  // why it could not be identified
    bool IsPendant() const { return identified && vendorId == kPendantVendorId && productId == kPendantProductId; }
};

// What a pendant link's opening gave: either direction may fail on its own. `inputRing` is the
// number of unread reports the service keeps for the read handle; `ringRefused` says that the
// number asked for was not granted (`ringError` says why), and the ring keeps the size it had.
struct HidOpening {
    bool reading = false;
    bool writing = false;
    unsigned inputRing = kDefaultInputRing;
    bool ringRefused = false;
    HidError readError;
    HidError writeError;
    HidError ringError;
};

// What one read call took: `reports` whole reports into the caller's array, and whether it then
// stopped on a failed read (`error` says why). A wait that ended without a report is no failure.
struct HidRead {
    int reports = 0;
    bool failed = false;
};

enum class WriteStart {
    Written,  // the system took the report at once
    Pending,  // under way; the port keeps its copy of the bytes until it ends
    Busy,     // the previous write is still under way: this one was not started
    Failed,   // nothing is under way
};

class HidPort {
public:
    virtual ~HidPort() = default;

    // Hands every HID device present to `visit`, in the system's order, until `visit` returns
    // false. False, with `error`, when the system would not list them.
    virtual bool ListDevices(const std::function<bool(const HidDevice&)>& visit, HidError& error) = 0;

    // Opens the device at `path` as the pendant link, for reading and for writing, each without
    // holding the caller's thread afterwards; a link still open is closed first. Unless
    // `inputRing` is kLeaveInputRing, the service is asked to keep that many unread reports for the
    // read handle (2 to 512; it discards what it had queued), and the opening tells the size in force.
    virtual HidOpening Open(const std::string& path, unsigned inputRing) = 0;
    virtual bool OpenForReading() const = 0;
    virtual bool OpenForWriting() const = 0;
    // Whether the open link's device still answers the system; false, with `error`, once it has gone.
    virtual bool Answers(HidError& error) = 0;
    // Cancels the link's read and write still under way (the write for a bounded time), and closes it.
    virtual void Close() = 0;

    // Takes the reports that have arrived, in the order the service hands them out, into `reports`
    // (at most `capacity`), waiting at most `waitMs` for the first and not at all for the others.
    // That order is oldest first, except after the input ring overflowed: Wine's hidclass then
    // hands the oldest survivor out last. A read still under way when the wait ends stays
    // outstanding for the next call; the system never writes into `reports`. On a link without a
    // read handle it takes nothing and fails nothing.
    virtual HidRead Read(PendantReport* reports, int capacity, unsigned waitMs, HidError& error) = 0;

    // Starts writing the feedback report from a copy the port keeps, and never waits for it. While
    // the previous write is under way, none is started (Busy); on a link without a write handle,
    // none either (Failed, `error` untouched).
    virtual WriteStart Write(const PendantFeedback& feedback, HidError& error) = 0;

    // Compares two device paths the way the system compares file names: without regard to case.
    virtual bool SamePath(const std::string& a, const std::string& b) const = 0;
};

// The search for the pendant that the pendant window and the check tool share: every HID device
// present is handed to `seen` in the system's order, and the first with the pendant's vendor and
// product numbers is the pendant. Unless `listAll`, the search ends there.
struct PendantSearch {
    bool listed = false;  // false: the system would not list the devices (`error` says why)
    int looked = 0;       // devices looked at
    bool found = false;
    int pendantIndex = -1;  // its place among the devices, from 0
    std::string pendantPath;
    HidError error;
};
PendantSearch SearchForPendant(HidPort& hid, bool listAll, const std::function<void(const HidDevice&)>& seen = {});

}  // namespace k7v::device
