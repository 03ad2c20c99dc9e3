/*
 * Implements the simulated bus and the ports that use it. The bus owns the devices, a table of
 * handle records indexed by handle value, and the list of live ports. Each port adds itself to
 * that list when built and removes itself when destroyed. Time moves only through Advance: it
 * first finishes held writes whose device takes reports again, then lets due scheduled reports
 * arrive in order. An arriving report either completes a pending read on a live read handle of
 * that device or joins the device's input buffer. Unplug bumps the device's generation, so Live
 * rejects every handle opened before it, even after Replug.
 */
#include "platform/sim/sim_hid_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace k7v::platform {
namespace {

// Handle values look like the system's: small multiples of 4, never 0 or the invalid value.
constexpr std::intptr_t kFirstHandle = 0x100;

// ASCII-only lowering that ignores the locale; bytes outside A to Z, including UTF-8 bytes, stay
// as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The system's text for each code the simulated devices fail with, as Windows words it.
const char* SystemText(std::uint32_t code)
{
    // Null for any code outside these five, which Fail then words as "error N".
    switch (code) {
        case kSimFileNotFound:
            return "The system cannot find the file specified.";
        case kSimAccessDenied:
            return "Access is denied.";
        case kSimSharingViolation:
            return "The process cannot access the file because it is being used by another process.";
        case kSimInvalidParameter:
            return "The parameter is incorrect.";
        case kSimDeviceNotConnected:
            return "The device is not connected.";
        default:
            return nullptr;
    }
}

device::HidFault FaultOf(std::uint32_t code)
{
    // Invalid parameter and every unlisted code map to Other.
    switch (code) {
        case kSimFileNotFound:
            return device::HidFault::NotFound;
        case kSimAccessDenied:
            return device::HidFault::AccessDenied;
        case kSimSharingViolation:
            return device::HidFault::InUse;
        case kSimDeviceNotConnected:
            return device::HidFault::Gone;
        default:
            return device::HidFault::Other;
    }
}

// A failure of the system call `call` with `code`, as the Windows back-end reports it.
void Fail(device::HidError& error, const char* call, std::uint32_t code)
{
    // error.call keeps the pointer, so callers pass string literals; snprintf cuts the text to fit
    // error.text and terminates it, and code 1234 would read "error 1234".
    error.fault = FaultOf(code);
    error.call = call;
    error.code = code;
    if (const char* text = SystemText(code)) {
        std::snprintf(error.text, sizeof error.text, "%s", text);
    } else {
        std::snprintf(error.text, sizeof error.text, "error %lu", static_cast<unsigned long>(code));
    }
}

}  // namespace

bool SimHidBus::SamePath(const std::string& a, const std::string& b)
{
    // Sizes are compared first, so std::equal never reads past b; paths differing only in ASCII
    // case match.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

SimDevice& SimHidBus::AddDevice(const std::string& path, std::uint16_t vendorId, std::uint16_t productId)
{
    // Devices are held by unique_ptr, so the returned reference survives later push_backs, while
    // handle records keep the device's index. Duplicate paths are not refused; Find and SendAt
    // then reach the first one added.
    auto device = std::make_unique<SimDevice>();
    device->path = path;
    device->vendorId = vendorId;
    device->productId = productId;
    devices_.push_back(std::move(device));
    return *devices_.back();
}

SimDevice* SimHidBus::Find(const std::string& path)
{
    // Returns the first device added with a matching path, present or not.
    for (auto& device : devices_)
        if (SamePath(device->path, path)) return device.get();
    return nullptr;
}

void SimHidBus::Unplug(const std::string& path)
{
    SimDevice* device = Find(path);
    // Does nothing for an unknown or already unplugged device.
    if (!device || !device->present) return;
    // A read pending on the device completes with an error, as the system ends it.
    for (SimHidPort* port : ports_) {
        const SimHidPort::PendingRead& read = port->read_;
        if (!read.outstanding || read.completed) continue;
        // Uses Record rather than Live, so the pending read's handle is matched by device index
        // alone, whatever its kind or open state.
        const HandleRecord* record = Record(read.handle);
        if (record && devices_[record->device].get() == device) port->Complete(false, device->goneError);
    }
    // A write under way to it stays so until it is cancelled: the system ends it in its own time,
    // and the plug-in must not close its handle before. Plugged in again, the device takes writes.
    device->writesHeldUntilMs = -1;
    device->present = false;
    // Bumping the generation makes Live fail for every handle opened before; handles opened after
    // Replug record the new generation.
    ++device->generation;
    // Buffered reports are lost. Reports still scheduled stay, and Arrive drops them while the
    // device is absent.
    device->inputBuffer.Clear();
    device->overflowed = false;
}

void SimHidBus::FailReads(const std::string& path, int count, std::uint32_t error)
{
    SimDevice* device = Find(path);
    if (!device || !device->present) return;
    // The count is stored before the loop, so pending reads on live read handles use it up first,
    // one per port; what is left fails the next StartRead calls.
    device->readsToFail = count;
    device->readError = error;
    const HandleKind kind = HandleKind::Read;
    for (SimHidPort* port : ports_) {
        const SimHidPort::PendingRead& read = port->read_;
        if (device->readsToFail == 0 || !read.outstanding || read.completed || Live(read.handle, &kind) != device)
            continue;
        --device->readsToFail;
        port->Complete(false, error);
    }
}

void SimHidBus::HoldWrites(const std::string& path, std::int64_t untilMs)
{
    // Applies even to an absent device. A time at or before Now() lets the next Write through at
    // once; a held write ends at the first Advance that reaches the time.
    if (SimDevice* device = Find(path)) device->writesHeldUntilMs = untilMs;
}

void SimHidBus::Replug(const std::string& path)
{
    // Only sets present: the generation stays, so a new Open is needed.
    if (SimDevice* device = Find(path)) device->present = true;
}

bool SimHidBus::Send(const std::string& path, const device::PendantReport& report)
{
    // The current time counts as due, so SendAt delivers the report at once.
    return SendAt(path, report, nowMs_);
}

bool SimHidBus::SendAt(const std::string& path, const device::PendantReport& report, std::int64_t sentAtMs)
{
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        SimDevice& device = *devices_[i];
        if (!SamePath(device.path, path)) continue;
        // Every report still scheduled lies in the future, so one due now arrives at once.
        if (sentAtMs <= nowMs_) {
            Arrive(i, {report, sentAtMs});
            return true;
        }
        // Refusing a full schedule or an earlier time keeps scheduled sorted, so Advance and
        // WaitForRead look only at its front. With 10 and 20 queued, 15 is refused and 20
        // accepted.
        if (device.scheduled.Full()) return false;
        if (!device.scheduled.Empty() && sentAtMs < device.scheduled.Back().sentAtMs) return false;
        device.scheduled.Push({report, sentAtMs});
        return true;
    }
    // False when no device has the path.
    return false;
}

void SimHidBus::Advance(std::int64_t ms)
{
    nowMs_ += ms;
    // Writes held back end once their device, still present, takes reports again.
    const HandleKind writeKind = HandleKind::Write;
    // Held writes finish before reports arrive. A write whose handle is dead gets null from Live
    // and stays outstanding until cancelled.
    for (SimHidPort* port : ports_) {
        SimHidPort::PendingWrite& write = port->write_;
        SimDevice* device = write.outstanding ? Live(write.handle, &writeKind) : nullptr;
        if (device && nowMs_ >= device->writesHeldUntilMs) {
            Take(*device, write.bytes);
            write.outstanding = false;
        }
    }
    // Due reports arrive in schedule order. Once one completes a port's read, later ones skip that
    // port and go to the buffer.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        FixedQueue<TimedReport, kSimScheduleCapacity>& scheduled = devices_[i]->scheduled;
        while (!scheduled.Empty() && scheduled.Front().sentAtMs <= nowMs_) {
            const TimedReport report = scheduled.Front();
            scheduled.Pop();
            Arrive(i, report);
        }
    }
}

void SimHidBus::Arrive(std::size_t index, const TimedReport& report)
{
    SimDevice& device = *devices_[index];
    if (!device.present) return;  // an unplugged device sends nothing
    // Only a read that is outstanding and not yet completed takes the report, and only the first
    // such port; the report goes straight into that port's ioBuffer_.
    for (SimHidPort* port : ports_) {
        SimHidPort::PendingRead& read = port->read_;
        if (!read.outstanding || read.completed) continue;
        const HandleKind kind = HandleKind::Read;
        if (Live(read.handle, &kind) != &device) continue;
        Deliver(device, report, port->ioBuffer_);
        port->Complete(true);
        return;
    }
    // inputRing, not the queue's capacity, bounds the buffer. With a ring of 32 and 32 buffered,
    // the oldest is popped and counted, and overflowed changes the order StartRead hands reports
    // out.
    if (device.inputBuffer.Size() >= device.inputRing) {
        device.inputBuffer.Pop();
        ++device.reportsDropped;
        device.overflowed = true;
    }
    device.inputBuffer.Push(report);
}

void SimHidBus::Deliver(SimDevice& device, const TimedReport& report, device::PendantReport& buffer)
{
    // Arrive, StartRead and WaitForRead all hand reports over through here, so both counters see
    // every delivery.
    buffer = report.bytes;
    ++device.reportsDelivered;
    device.lastDeliveredSentAtMs = report.sentAtMs;
}

void SimHidBus::Take(SimDevice& device, const device::PendantFeedback& feedback)
{
    // Push drops the oldest when full, so writes keeps only the newest kSimWriteHistory, while
    // writeCount counts every one.
    device.writes.Push(feedback);
    ++device.writeCount;
}

std::unique_ptr<SimHidPort> SimHidBus::CreatePort()
{
    return std::make_unique<SimHidPort>(*this);
}

int SimHidBus::OpenHandleCount() const
{
    // Only CloseHandle clears open, so handles of unplugged devices still count.
    return static_cast<int>(
        std::count_if(handles_.begin(), handles_.end(), [](const HandleRecord& h) { return h.open; }));
}

SimHidBus::Handle SimHidBus::Open(const std::string& path, HandleKind kind, std::uint32_t& error)
{
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const SimDevice& device = *devices_[i];
        // An absent device or unknown path ends in kSimFileNotFound. openFails refuses every kind;
        // readOpenFails and writeOpenFails refuse only their own; all report openError.
        if (!device.present || !SamePath(device.path, path)) continue;
        if (device.openFails || (kind == HandleKind::Read && device.readOpenFails) ||
            (kind == HandleKind::Write && device.writeOpenFails)) {
            error = device.openError;
            return kNoHandle;
        }
        // A new read handle's ring has the service's default size.
        if (kind == HandleKind::Read) devices_[i]->inputRing = kSimInputBufferReports;
        // Records are never removed, so the value encodes the record index: the third record gets
        // 0x100 + 4 * 2 = 0x108, and Record reverses this.
        handles_.push_back({i, kind, device.generation, true});
        return kFirstHandle + 4 * static_cast<Handle>(handles_.size() - 1);
    }
    error = kSimFileNotFound;
    return kNoHandle;
}

SimHidBus::HandleRecord* SimHidBus::Record(Handle handle)
{
    // Rejects kNoHandle, values below 0x100, values off the step of 4, and indexes past the table.
    // A closed record is still returned, so callers check open.
    if (handle < kFirstHandle || (handle - kFirstHandle) % 4 != 0) return nullptr;
    const auto index = static_cast<std::size_t>((handle - kFirstHandle) / 4);
    return index < handles_.size() ? &handles_[index] : nullptr;
}

SimDevice* SimHidBus::Live(Handle handle, const HandleKind* kind)
{
    const HandleRecord* record = Record(handle);
    // Live only while the record is open, of the asked kind, and its device is present at the
    // generation the handle was opened under.
    if (!record || !record->open || (kind && record->kind != *kind)) return nullptr;
    SimDevice& device = *devices_[record->device];
    return device.present && device.generation == record->generation ? &device : nullptr;
}

// ---- SimHidPort ----

SimHidPort::SimHidPort(SimHidBus& bus) : bus_(bus)
{
    // Being on the list lets the bus complete this port's reads and finish its writes.
    bus_.ports_.push_back(this);
}

SimHidPort::~SimHidPort()
{
    // Close cancels any read and write and closes all three handles before the port leaves the
    // list.
    Close();
    if (read_.outstanding && !read_.completed) ++bus_.faults.destroyedWithPendingRead;
    if (write_.outstanding) ++bus_.faults.destroyedWithPendingWrite;
    std::erase(bus_.ports_, this);
}

bool SimHidPort::ListDevices(const std::function<bool(const device::HidDevice&)>& visit, device::HidError& error)
{
    // A failed enumeration visits nothing.
    if (bus_.enumerationFails) {
        Fail(error, "SetupDiGetClassDevsA", kSimAccessDenied);
        return false;
    }
    // The system's list is taken at once; a visit that changes the bus does not change it.
    std::vector<std::string> paths;
    for (const auto& device : bus_.devices_)
        if (device->present) paths.push_back(device->path);
    for (const std::string& path : paths) {
        device::HidDevice entry;
        entry.path = path;
        // Each probe opens and closes its own attributes handle, so a full listing leaves
        // OpenHandleCount unchanged. A device that fails to open is visited unidentified with the
        // open's error.
        Handle handle = OpenHandle(path, SimHidBus::HandleKind::Attributes, entry.error);
        const SimDevice* device = handle != kNoHandle ? bus_.Live(handle) : nullptr;
        if (device && !device->attributesFail) {
            entry.identified = true;
            entry.vendorId = device->vendorId;
            entry.productId = device->productId;
        } else if (device) {
            // Wine 8 opens a device that refuses access, then fails its requests with that refusal.
            Fail(entry.error, "HidD_GetAttributes", device->openError);
        }
        CloseHandle(handle);
        // A visit returning false stops the listing, which still counts as success.
        if (!visit(entry)) break;
    }
    return true;
}

device::HidOpening SimHidPort::Open(const std::string& path, unsigned inputRing)
{
    // Closes any earlier link first, so reopening does not pile up handles.
    Close();
    device::HidOpening opening;
    if (!hasEvent_) {
        // The read's event is made once, with the first link, and kept.
        ++eventsCreated;
        hasEvent_ = true;
        signalled_ = true;  // created signalled
    }
    // The three handles open independently: with readOpenFails the link still writes, and opening
    // carries each failure separately. The ring is set only when the read handle opened.
    reader_ = OpenHandle(path, SimHidBus::HandleKind::Read, opening.readError);
    if (reader_ != kNoHandle) SetInputRing(inputRing, opening);
    writer_ = OpenHandle(path, SimHidBus::HandleKind::Write, opening.writeError);
    // The attributes are asked through a handle of their own, as at discovery.
    device::HidError ignored;
    query_ = OpenHandle(path, SimHidBus::HandleKind::Attributes, ignored);
    opening.reading = reader_ != kNoHandle;
    opening.writing = writer_ != kNoHandle;
    return opening;
}

void SimHidPort::SetInputRing(unsigned wanted, device::HidOpening& opening)
{
    // HidD_SetNumInputBuffers, then HidD_GetNumInputBuffers for the size in force.
    const auto kind = SimHidBus::HandleKind::Read;
    SimDevice* device = bus_.Live(reader_, &kind);
    if (!device) return;
    // kLeaveInputRing keeps the size Open set (32 for a new read handle).
    if (wanted != device::kLeaveInputRing) {
        // 1 or 513 is refused and the earlier size stays; an accepted size empties the buffer.
        if (device->inputRingSetFails || wanted < 2 || wanted > kSimMaxInputRing) {
            opening.ringRefused = true;
            Fail(opening.ringError, "HidD_SetNumInputBuffers", kSimInvalidParameter);
        } else {
            device->inputRing = wanted;
            device->inputBuffer.Clear();
            device->overflowed = false;
        }
    }
    // Reports the size in force whether the request was taken, refused or not made.
    opening.inputRing = static_cast<unsigned>(device->inputRing);
}

bool SimHidPort::Answers(device::HidError& error)
{
    // A query handle that is dead or never opened, or a device with attributesFail, both report
    // not connected.
    const SimDevice* device = bus_.Live(query_);
    if (device && !device->attributesFail) return true;
    Fail(error, "HidD_GetAttributes", kSimDeviceNotConnected);
    return false;
}

void SimHidPort::Close()
{
    // As on Windows: what is under way is cancelled and ended before its handle closes.
    CancelRead();
    // Cancelling before closing keeps CloseHandle from counting closedWithPendingRead; the same
    // order holds for the write.
    CloseHandle(reader_);
    CancelWrite();
    CloseHandle(writer_);
    CloseHandle(query_);
}

device::HidRead SimHidPort::Read(device::PendantReport* reports, int capacity, unsigned waitMs, device::HidError& error)
{
    device::HidRead read;
    // No read handle: an empty result, with error untouched.
    if (reader_ == kNoHandle) return read;
    // Each pass takes either a report StartRead got from the buffer at once, or the result of the
    // pending read. With capacity 4 and 2 buffered, the third pass starts a pending read and waits
    // 0 ms, so 2 return unless a report is due now.
    while (read.reports < capacity) {
        if (!read_.outstanding) {
            const ReadStart start = StartRead(error);
            if (start == ReadStart::Failed) {
                read.failed = true;
                break;
            }
        }
        if (read_.outstanding) {
            // Only the first report may take the wait; a read still under way after it stays
            // outstanding for the next call.
            if (!WaitForRead(read.reports > 0 ? 0 : waitMs)) break;
            if (!FinishRead(error)) {
                read.failed = true;
                break;
            }
        }
        // ioBuffer_ holds the report from StartRead's buffer or the one the completed read
        // received.
        reports[read.reports++] = ioBuffer_;
        lastRead_ = ioBuffer_;
    }
    return read;
}

device::WriteStart SimHidPort::Write(const device::PendantFeedback& feedback, device::HidError& error)
{
    // No write handle: Failed, with error untouched.
    if (writer_ == kNoHandle) return device::WriteStart::Failed;
    // A write still under way (it would have ended in Advance otherwise) keeps the port's one
    // write record: nothing else starts.
    if (write_.outstanding) return device::WriteStart::Busy;
    const auto kind = SimHidBus::HandleKind::Write;
    SimDevice* device = bus_.Live(writer_, &kind);
    if (!device) {
        Fail(error, "WriteFile", kSimDeviceNotConnected);
        ++bus_.writesRefused;
        return device::WriteStart::Failed;
    }
    // While the hold lasts, the feedback waits in write_. Advance hands it to the device once the
    // clock reaches the hold's end.
    if (bus_.Now() < device->writesHeldUntilMs) {
        write_ = {true, writer_, feedback};
        ++device->writesHeld;
        return device::WriteStart::Pending;
    }
    bus_.Take(*device, feedback);
    return device::WriteStart::Written;
}

SimHidPort::Handle SimHidPort::OpenHandle(const std::string& path, SimHidBus::HandleKind kind, device::HidError& error)
{
    std::uint32_t code = 0;
    const Handle handle = bus_.Open(path, kind, code);
    // Naming CreateFileA makes a refused open read as the system's, e.g. access denied with code
    // 5.
    if (handle == kNoHandle) Fail(error, "CreateFileA", code);
    return handle;
}

void SimHidPort::CloseHandle(Handle& handle)
{
    // kNoHandle is ignored without counting. Every other path leaves the caller's handle as
    // kNoHandle, so closing twice only counts badClose.
    if (handle == kNoHandle) return;
    SimHidBus::HandleRecord* record = bus_.Record(handle);
    if (!record || !record->open) {
        ++bus_.faults.badClose;
        handle = kNoHandle;
        return;
    }
    // The system would still complete such a read into its buffer after the handle is gone.
    for (SimHidPort* port : bus_.ports_) {
        PendingRead& read = port->read_;
        if (!read.outstanding || read.handle != handle) continue;
        if (!read.completed) ++bus_.faults.closedWithPendingRead;
        // Every port's read on this handle is dropped; only one not yet completed counts as a
        // fault, and a completed, unfinished one goes silently.
        read.outstanding = false;
    }
    for (SimHidPort* port : bus_.ports_) {
        PendingWrite& write = port->write_;
        if (!write.outstanding || write.handle != handle) continue;
        ++bus_.faults.closedWithPendingWrite;
        write.outstanding = false;
    }
    record->open = false;
    handle = kNoHandle;
}

SimHidPort::ReadStart SimHidPort::StartRead(device::HidError& error)
{
    ++readsStarted;
    if (read_.outstanding) {
        ++bus_.faults.secondRead;
        return ReadStart::Failed;
    }
    const auto kind = SimHidBus::HandleKind::Read;
    SimDevice* device = bus_.Live(reader_, &kind);
    // A missing event or dead handle fails with the device's goneError when the handle has a
    // record, else with not connected.
    if (!hasEvent_ || !device) {
        const SimHidBus::HandleRecord* record = bus_.Record(reader_);
        Fail(error, "ReadFile", record ? bus_.devices_[record->device]->goneError : kSimDeviceNotConnected);
        return ReadStart::Failed;
    }
    // Reads owed by FailReads fail here, one each, before the buffer is looked at.
    if (device->readsToFail > 0) {
        --device->readsToFail;
        Fail(error, "ReadFile", device->readError);
        return ReadStart::Failed;
    }
    signalled_ = false;  // ReadFile resets the event of its overlapped record
    if (!device->inputBuffer.Empty()) {
        // An overflowed buffer hands its oldest survivor out last.
        const std::size_t next = device->overflowed && device->inputBuffer.Size() > 1 ? 1 : 0;
        bus_.Deliver(*device, device->inputBuffer.At(next), ioBuffer_);
        device->inputBuffer.EraseAt(next);
        if (device->inputBuffer.Empty()) device->overflowed = false;
        signalled_ = true;
        return ReadStart::Completed;
    }
    // No buffered report: the read stays pending on ioBuffer_. Arrive, WaitForRead, FailReads or
    // Unplug complete it.
    read_ = {true, false, false, 0, reader_};
    return ReadStart::Pending;
}

bool SimHidPort::WaitForRead(unsigned milliseconds)
{
    // With no read pending, the event answers: it is signalled after creation, a cancel, or a read
    // served from the buffer.
    if (!read_.outstanding) return signalled_;
    if (!read_.completed) {
        const auto kind = SimHidBus::HandleKind::Read;
        SimDevice* device = bus_.Live(read_.handle, &kind);
        // The front scheduled report completes the read if due within now + milliseconds. It is
        // taken out of the schedule so Advance does not deliver it again. A dead handle gets
        // nothing.
        if (device && !device->scheduled.Empty() &&
            device->scheduled.Front().sentAtMs <= bus_.Now() + static_cast<std::int64_t>(milliseconds)) {
            const TimedReport report = device->scheduled.Front();
            device->scheduled.Pop();
            bus_.Deliver(*device, report, ioBuffer_);
            Complete(true);
        }
    }
    return read_.completed;
}

bool SimHidPort::FinishRead(device::HidError& error)
{
    // GetOverlappedResult after the signalled wait: the read is no longer outstanding either way.
    read_.outstanding = false;
    // A failed read reports the code Complete stored, e.g. goneError from Unplug or FailReads'
    // error.
    if (!read_.succeeded) Fail(error, "ReadFile", read_.error);
    return read_.succeeded;
}

void SimHidPort::CancelRead()
{
    if (!read_.outstanding) return;
    // A completed but unfinished read is dropped too, losing the report it received.
    read_.outstanding = false;
    signalled_ = true;  // the cancelled read completes
}

void SimHidPort::CancelWrite()
{
    if (!write_.outstanding) return;
    // The held feedback never reaches the device's writes.
    write_.outstanding = false;
    ++bus_.writesCancelled;
}

void SimHidPort::Complete(bool succeeded, std::uint32_t error)
{
    // outstanding stays set until FinishRead clears it, so no new read starts before the result is
    // taken.
    read_.completed = true;
    read_.succeeded = succeeded;
    read_.error = error;
    signalled_ = true;
}

}  // namespace k7v::platform
