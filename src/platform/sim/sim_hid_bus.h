// A simulated HID bus for native builds: devices with interface paths, vendor and product numbers,
// unplug and replug, timed input reports, the feedback reports written to them, and a clock in
// milliseconds that only the test or the simulated host moves.
//
// Input reports model the system's HID input buffer. A report carries the time at which the device
// sends it. When it arrives (the clock reaches that time) it completes a pending read of the
// device, or else joins the device's input buffer (the ring of its read handle), which holds 32
// reports unless the opening asks for 2 to 512 (discarding what is queued); a new read handle
// starts at 32. A report arriving at a full buffer pushes out the oldest, and from then on the
// buffer hands out its oldest survivor last, as Wine's hidclass does: 100 unread reports with 32
// buffers come out 70, 71, ..., 100, 69. Otherwise a read takes the oldest buffered report at
// once; with none buffered it stays pending. Waiting for a pending read moves no clock: the wait
// of `ms` completes when the next report's time lies within now + ms. So a report queued for `now`
// is read at once, one for now + 3 completes a 5 ms wait, and one for now + 10 is taken after the
// clock has been advanced to it.
//
// Feedback writes complete at once, unless the device holds its writes back (HoldWrites): a write
// then stays under way until the clock reaches the hold's end or the write is cancelled. A write
// under way when its device is unplugged stays so until it is cancelled.
//
// A port (SimHidPort) does for the pendant window what the Windows back-end does: it lists the
// devices, keeps the pendant's handles, its one outstanding read with the buffer that read fills,
// and its one write. Failures carry the system's call names, codes and texts, so the diagnostics
// read as on Windows.
//
// The bus also counts misuse that would be a fault on the real system (a second read while one is
// outstanding, closing a handle with a read or write still pending, closing what is not open);
// tests expect every count to stay 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_port.h"

namespace k7v::platform {

inline constexpr std::size_t kSimInputBufferReports = device::kDefaultInputRing;
inline constexpr std::size_t kSimMaxInputRing = 512;  // what HidD_SetNumInputBuffers takes at most
inline constexpr std::size_t kSimScheduleCapacity = 256;
inline constexpr std::size_t kSimWriteHistory = 64;

// The system's error codes the simulated devices fail with.
inline constexpr std::uint32_t kSimFileNotFound = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kSimAccessDenied = 5;           // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kSimSharingViolation = 32;      // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t kSimInvalidParameter = 87;      // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kSimDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED

// A fixed-capacity queue, so that feeding and reading reports never allocates.
template <typename T, std::size_t N>
class FixedQueue {
public:
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == N; }
    std::size_t Size() const { return count_; }
    const T& Front() const { return items_[head_]; }
    const T& Back() const { return items_[(head_ + count_ - 1) % N]; }
    const T& At(std::size_t i) const { return items_[(head_ + i) % N]; }
    void Push(const T& item)
    {
        if (Full()) Pop();
        items_[(head_ + count_) % N] = item;
        ++count_;
    }
    void Pop()
    {
        head_ = (head_ + 1) % N;
        --count_;
    }
    void Clear() { head_ = count_ = 0; }
    // Takes the item at `i` out; the ones before it move up.
    void EraseAt(std::size_t i)
    {
        for (std::size_t k = i; k > 0; --k) items_[(head_ + k) % N] = items_[(head_ + k - 1) % N];
        Pop();
    }

private:
    std::array<T, N> items_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct TimedReport {
    device::PendantReport bytes{};
    std::int64_t sentAtMs = 0;
};

struct SimDevice {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool present = true;
    bool openFails = false;                      // CreateFileA refuses every open
    bool readOpenFails = false;                  // ... only the open for reading
    bool writeOpenFails = false;                 // ... only the open for writing
    bool attributesFail = false;                 // HidD_GetAttributes fails
    std::uint32_t openError = kSimAccessDenied;  // what a refused open (or attribute query) reports
    int generation = 0;                          // advanced at every unplug; handles of an older one are dead
    // What a read fails with once the device is gone: Windows gives ERROR_DEVICE_NOT_CONNECTED,
    // Wine ERROR_ACCESS_DENIED.
    std::uint32_t goneError = kSimDeviceNotConnected;
    int readsToFail = 0;  // reads of the present device that fail with readError (FailReads)
    std::uint32_t readError = 0;
    std::int64_t writesHeldUntilMs = -1;  // the device takes no feedback report before this time
    int writesHeld = 0;                   // writes that had to wait for the device

    FixedQueue<TimedReport, kSimScheduleCapacity> scheduled;  // not yet sent, in time order
    FixedQueue<TimedReport, kSimMaxInputRing> inputBuffer;    // arrived, not yet read
    std::size_t inputRing = kSimInputBufferReports;           // the reports inputBuffer holds at most
    bool overflowed = false;                                  // a report was pushed out since the buffer was last empty
    bool inputRingSetFails = false;                           // HidD_SetNumInputBuffers fails
    std::uint64_t reportsDropped = 0;                         // pushed out of a full input buffer
    std::uint64_t reportsDelivered = 0;                       // handed to a read
    std::int64_t lastDeliveredSentAtMs = -1;

    std::uint64_t writeCount = 0;
    FixedQueue<device::PendantFeedback, kSimWriteHistory> writes;  // the newest written feedback reports

    device::PendantFeedback LastWrite() const { return writes.Empty() ? device::PendantFeedback{} : writes.Back(); }
};

struct SimFaults {
    int secondRead = 0;                 // StartRead while a read is outstanding on the port
    int closedWithPendingRead = 0;      // CloseHandle of a handle whose read was not cancelled
    int destroyedWithPendingRead = 0;   // the port (and its buffer's owner) went with a read pending
    int closedWithPendingWrite = 0;     // CloseHandle of a handle whose write was not cancelled
    int destroyedWithPendingWrite = 0;  // the port went with a write under way
    int badClose = 0;                   // closing an invalid, unknown or already closed handle
    int Total() const
    {
        return secondRead + closedWithPendingRead + destroyedWithPendingRead + closedWithPendingWrite +
               destroyedWithPendingWrite + badClose;
    }
};

class SimHidPort;

class SimHidBus {
public:
    SimHidBus() = default;
    SimHidBus(const SimHidBus&) = delete;
    SimHidBus& operator=(const SimHidBus&) = delete;

    // Devices enumerate in the order they were added. The reference stays valid.
    SimDevice& AddDevice(const std::string& path, std::uint16_t vendorId, std::uint16_t productId);
    // Null when no device has this path (compared without regard to ASCII case).
    SimDevice* Find(const std::string& path);

    // Unplugging makes every handle of the device fail, fails its pending read and empties its
    // input buffer. Replugging makes it present again; old handles stay dead.
    void Unplug(const std::string& path);
    void Replug(const std::string& path);
    // The device, still present, fails its next `count` reads with `error`: a read pending now
    // completes with it at once, later ones fail as they start.
    void FailReads(const std::string& path, int count, std::uint32_t error);
    // The device takes no feedback report until the clock reaches `untilMs`, as a pendant whose
    // output endpoint stalls: a write to it stays under way until then.
    void HoldWrites(const std::string& path, std::int64_t untilMs);

    // The device sends `report` at `sentAtMs` (at the current time when omitted). False when the
    // time lies before the last scheduled report of the device, or the schedule is full.
    bool Send(const std::string& path, const device::PendantReport& report);
    bool SendAt(const std::string& path, const device::PendantReport& report, std::int64_t sentAtMs);

    std::int64_t Now() const { return nowMs_; }
    // Moves the clock on and lets every report due by then arrive.
    void Advance(std::int64_t ms);

    std::unique_ptr<SimHidPort> CreatePort();
    // Handles opened and not closed yet, dead ones included.
    int OpenHandleCount() const;

    SimFaults faults;
    int writesRefused = 0;          // WriteFile on a handle that is not a live write handle
    int writesCancelled = 0;        // writes under way that were cancelled
    bool enumerationFails = false;  // SetupDiGetClassDevsA fails

    // Path comparison as the system does it for device paths: ASCII letters without regard to case.
    static bool SamePath(const std::string& a, const std::string& b);

private:
    friend class SimHidPort;

    // A system handle as the bus hands it out: small multiples of 4, as the system's look.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1;
    enum class HandleKind { Attributes, Read, Write };
    struct HandleRecord {
        std::size_t device = 0;
        HandleKind kind = HandleKind::Attributes;
        int generation = 0;
        bool open = false;
    };

    Handle Open(const std::string& path, HandleKind kind, std::uint32_t& error);
    // The device behind a live handle of the given kind (any kind when null), or null.
    SimDevice* Live(Handle handle, const HandleKind* kind = nullptr);
    HandleRecord* Record(Handle handle);
    void Arrive(std::size_t device, const TimedReport& report);
    void Take(SimDevice& device, const device::PendantFeedback& feedback);
    void Deliver(SimDevice& device, const TimedReport& report, device::PendantReport& buffer);

    std::vector<std::unique_ptr<SimDevice>> devices_;
    std::vector<HandleRecord> handles_;
    std::vector<SimHidPort*> ports_;
    std::int64_t nowMs_ = 0;
};

// One window's HID port on the bus: the pendant link's handles, its read event, its one
// outstanding read and its one write under way.
class SimHidPort : public device::HidPort {
public:
    explicit SimHidPort(SimHidBus& bus);
    ~SimHidPort() override;

    bool ListDevices(const std::function<bool(const device::HidDevice&)>& visit, device::HidError& error) override;
    device::HidOpening Open(const std::string& path, unsigned inputRing) override;
    bool OpenForReading() const override { return reader_ != kNoHandle; }
    bool OpenForWriting() const override { return writer_ != kNoHandle; }
    bool Answers(device::HidError& error) override;
    void Close() override;
    device::HidRead Read(device::PendantReport* reports, int capacity, unsigned waitMs,
                         device::HidError& error) override;
    device::WriteStart Write(const device::PendantFeedback& feedback, device::HidError& error) override;
    bool SamePath(const std::string& a, const std::string& b) const override { return SimHidBus::SamePath(a, b); }

    bool ReadOutstanding() const { return read_.outstanding; }
    // The newest report a read handed to the plug-in: the one its cycle decoded.
    const device::PendantReport& LastReportRead() const { return lastRead_; }
    bool WriteUnderWay() const { return write_.outstanding; }
    int readsStarted = 0;
    int eventsCreated = 0;

private:
    friend class SimHidBus;
    using Handle = SimHidBus::Handle;
    static constexpr Handle kNoHandle = SimHidBus::kNoHandle;

    enum class ReadStart { Completed, Pending, Failed };
    // The system's primitives the port is built on, as the Windows back-end makes them.
    Handle OpenHandle(const std::string& path, SimHidBus::HandleKind kind, device::HidError& error);
    void CloseHandle(Handle& handle);
    ReadStart StartRead(device::HidError& error);
    bool WaitForRead(unsigned milliseconds);
    bool FinishRead(device::HidError& error);
    void CancelRead();
    void CancelWrite();
    // Asks for the read handle's input ring of `wanted` reports (unless kLeaveInputRing) and tells
    // the size in force in `opening`.
    void SetInputRing(unsigned wanted, device::HidOpening& opening);

    struct PendingRead {
        bool outstanding = false;
        bool completed = false;
        bool succeeded = false;
        std::uint32_t error = 0;  // of a read that failed
        Handle handle = kNoHandle;
    };

    struct PendingWrite {
        bool outstanding = false;
        Handle handle = kNoHandle;
        device::PendantFeedback bytes{};
    };

    // Completes the outstanding read; the event is signalled. `error` is a failed read's code.
    void Complete(bool succeeded, std::uint32_t error = 0);

    SimHidBus& bus_;
    Handle query_ = kNoHandle;  // for the device's attributes only
    Handle reader_ = kNoHandle;
    Handle writer_ = kNoHandle;
    bool hasEvent_ = false;
    bool signalled_ = false;
    PendingRead read_;
    device::PendantReport ioBuffer_{};  // what the outstanding read fills, at the bus's moment
    device::PendantReport lastRead_{};
    PendingWrite write_;
};

}  // namespace k7v::platform
