#include "device/shuttle_win.h"

#include <utility>

#include "control/report_layout.h"
#include "diag/log.h"
#include "host/host_fields.h"

namespace k7v::device {
namespace {

// "<what> failed: <the system's text> (error N)", for the machinist's debug-output viewer.
void LogSystemFailure(const HidPort& hid, const char* what)
{
    char text[256];
    const std::uint32_t code = hid.LastError();
    hid.ErrorText(code, text, sizeof text);
    diag::Log("%s failed: %s (error %lu)", what, text, static_cast<unsigned long>(code));
}

std::uint32_t Word(const PendantReport& report, std::size_t first)
{
    return control::ReportWord(report.data(), first);
}

}  // namespace

ShuttleWin::ShuttleWin(host::Host& host, settings::PendantSettings& settings, control::LastingState& lasting,
                       std::unique_ptr<HidPort> hid, std::unique_ptr<WindowPort> window)
    : host_(host),
      lasting_(lasting),
      hid_(std::move(hid)),
      window_(std::move(window)),
      controller_(host, settings, lasting)
{
}

ShuttleWin::~ShuttleWin()
{
    // The system window goes first: a host callback below may pump messages, and no timer tick or
    // device-change message may reach this object while it is being torn down.
    if (window_) window_->Destroy();
    link_.DeviceConnected = 0;
    CloseLink();
    if (hid_ && link_.AttributeHandle != kInvalidHandle) hid_->Close(link_.AttributeHandle);
    link_.AttributeHandle = kInvalidHandle;
    // The host must not keep jogging once the wheel that drives the jog is gone, nor keep the
    // values a step move put into its DROs.
    controller_.PendantGone();
}

void ShuttleWin::CreatePendantWindow(void* hostWindowObject)
{
    if (window_) window_->Create(hostWindowObject, this);
}

bool ShuttleWin::DiscoverPendant()
{
    // Registered with or without a pendant, so that one plugged in later is found (OnDeviceChange).
    if (window_ && !notificationsRegistered_) notificationsRegistered_ = window_->RegisterDeviceEvents();
    const bool found = FindPendant();
    // The poll timer runs even without a pendant; every cycle then ends at once.
    if (window_) window_->StartTimer(kPollTimerId, kPollPeriodMs);
    return found;
}

bool ShuttleWin::FindPendant()
{
    // A handle kept from an earlier match would leak if it were simply overwritten.
    if (hid_ && link_.AttributeHandle != kInvalidHandle) hid_->Close(link_.AttributeHandle);
    link_.AttributeHandle = kInvalidHandle;

    bool found = false;
    if (hid_ && hid_->BeginEnumeration()) {
        std::string path;
        int looked = 0;
        for (int index = 0; !found && hid_->InterfacePath(index, path); ++index) {
            ++looked;
            link_.AttributeHandle = hid_->OpenForAttributes(path);
            HidAttributes attributes;
            const bool match = link_.AttributeHandle != kInvalidHandle &&
                               hid_->GetAttributes(link_.AttributeHandle, attributes) &&
                               attributes.VendorID == kPendantVendorId && attributes.ProductID == kPendantProductId;
            if (match) {
                diag::Log("pendant found at %s after looking at %d HID device%s", path.c_str(), index + 1,
                          index == 0 ? "" : "s");
                Connect(path);  // the matched device's attribute handle stays open
                found = true;
            } else {
                if (link_.AttributeHandle != kInvalidHandle) hid_->Close(link_.AttributeHandle);
                link_.AttributeHandle = kInvalidHandle;
            }
        }
        hid_->EndEnumeration();
        if (!found) diag::Log("pendant not found among %d HID devices (vendor 04D8, product FCE6)", looked);
    } else if (hid_) {
        LogSystemFailure(*hid_, "cannot list the HID devices: SetupDiGetClassDevsA");
    }
    return found;
}

void ShuttleWin::Connect(const std::string& path)
{
    link_.DeviceConnected = 1;
    link_.DevicePath = path;
    if (!hid_->HasReadEvent()) hid_->CreateReadEvent();
    OpenLink();
}

void ShuttleWin::OpenLink()
{
    // Handles still open (an arrival without a removal before it) are closed, not leaked.
    CloseLink();
    link_.ReadHandle = hid_->OpenForRead(link_.DevicePath);
    if (link_.ReadHandle == kInvalidHandle) LogSystemFailure(*hid_, "pendant not opened for reading: CreateFileA");
    inputRing_ = kDefaultInputRing;
    if (link_.ReadHandle != kInvalidHandle) {
        // The default ring of 32 overflows after 130 ms of a host that holds its thread at 250
        // reports a second; hidclass then keeps the newest but hands the oldest out last.
        inputRing_ = hid_->SetInputRing(link_.ReadHandle, kWantedInputRing);
        if (inputRing_ != kWantedInputRing) {
            char text[256];
            const std::uint32_t code = hid_->LastError();
            hid_->ErrorText(code, text, sizeof text);
            diag::Log("pendant input buffer left at %u reports: HidD_SetNumInputBuffers failed: %s (error %lu)",
                      inputRing_, text, static_cast<unsigned long>(code));
        }
    }
    link_.WriteHandle = hid_->OpenForWrite(link_.DevicePath);
    if (link_.WriteHandle == kInvalidHandle) LogSystemFailure(*hid_, "pendant not opened for writing: CreateFileA");
    if (link_.ReadHandle != kInvalidHandle && link_.WriteHandle != kInvalidHandle)
        diag::Log("pendant opened: %s", link_.DevicePath.c_str());
    ++linkChanges_;
    awaitingFirstReport_ = true;
    reReference_ = false;
    failedReads_ = 0;
}

void ShuttleWin::CloseLink()
{
    if (!hid_) return;
    CancelPendingRead();
    if (link_.ReadHandle != kInvalidHandle) hid_->Close(link_.ReadHandle);
    link_.ReadHandle = kInvalidHandle;
    if (link_.WriteHandle != kInvalidHandle) {
        hid_->CancelWrite(link_.WriteHandle);
        hid_->Close(link_.WriteHandle);
    }
    link_.WriteHandle = kInvalidHandle;
}

void ShuttleWin::LosePendant()
{
    ++linkChanges_;
    CloseLink();
    link_.DeviceConnected = 0;
    // The host must not keep jogging once the wheel that drives the jog is gone.
    controller_.PendantGone();
}

bool ShuttleWin::LinkAnswers()
{
    // The HID service refuses its calls on a handle of a device that has gone (Windows with
    // ERROR_DEVICE_NOT_CONNECTED, Wine with ERROR_ACCESS_DENIED).
    HidAttributes attributes;
    return link_.AttributeHandle != kInvalidHandle && hid_->GetAttributes(link_.AttributeHandle, attributes);
}

void ShuttleWin::CancelPendingRead()
{
    // CloseHandle alone would let the system complete the read into ioBuffer_ later.
    if (link_.ReadPending) hid_->CancelRead(link_.ReadHandle);
    link_.ReadPending = false;
}

void ShuttleWin::DeleteWhenIdle(void (*release)(ShuttleWin*))
{
    release_ = release;
}

bool ShuttleWin::OnDeviceChange(std::uint32_t event, const DeviceNotice* notice)
{
    ++depth_;
    HandleDeviceChange(event, notice);
    if (--depth_ == 0 && release_) release_(this);  // nothing of this object is touched after it
    return true;
}

void ShuttleWin::OnPollTimer(unsigned timerId)
{
    (void)timerId;  // the window has only the poll timer
    // A host callback that pumps messages may deliver the next tick inside this cycle; that tick
    // is skipped, so a cycle never runs inside another. The wheel goes unread meanwhile, so a
    // running jog block is stopped; the cycle after the callback jogs again if the wheel turns.
    if (depth_ > 0) {
        controller_.HoldRunningBlock();
        return;
    }
    ++depth_;
    const unsigned changes = linkChanges_;
    PollCycle();
    // The pendant went (or came back) inside this cycle, in a message the host pumped from a
    // callback: what the rest of the cycle started must not outlive the link it came from, as a
    // jog or as DRO values a step move put into the host.
    if (linkChanges_ != changes) controller_.PendantGone();
    if (--depth_ == 0 && release_) release_(this);  // nothing of this object is touched after it
}

void ShuttleWin::HandleDeviceChange(std::uint32_t event, const DeviceNotice* notice)
{
    if (!hid_) return;
    auto linkOpen = [this] { return link_.ReadHandle != kInvalidHandle || link_.WriteHandle != kInvalidHandle; };
    if (event == kDeviceArrival) {
        // The pendant may have gone without a removal message reaching us, and be arriving now,
        // on this port or another: a link that no longer answers is let go, so that the search
        // below finds the pendant again. A pendant that answers is left as it is whatever arrives.
        if (linkOpen() && !LinkAnswers()) {
            LogSystemFailure(*hid_, "device arrived and the open pendant no longer answers: HidD_GetAttributes");
            LosePendant();
        }
        // While no pendant is open, any arrival may be one: search again, by vendor and product,
        // so that a pendant plugged in late or into another port is found.
        if (!linkOpen()) {
            diag::Log("device arrived: searching for the pendant again");
            CloseLink();
            link_.DeviceConnected = 0;
            FindPendant();
        }
    } else if (event == kDeviceRemoveComplete) {
        // A pendant already let go (its reads failed first) has nothing left to close.
        if (link_.DeviceConnected != 0 && notice && notice->deviceType == kDeviceTypeInterface &&
            !link_.DevicePath.empty() && hid_->SamePath(notice->name, link_.DevicePath)) {
            diag::Log("pendant removed: %s", link_.DevicePath.c_str());
            LosePendant();
        }
    }
}

void ShuttleWin::PollCycle()
{
    if (link_.DeviceConnected == 0) return;
    RefreshRestoreG90();
    const unsigned changes = linkChanges_;
    const bool fresh = ReadReport();
    // Its reads showed the pendant gone. The cycle ends here, also when a message pumped by a host
    // callback of that ending has opened a pendant again: nothing read belongs to that link.
    if (linkChanges_ != changes) return;
    if (awaitingFirstReport_ && fresh) {
        awaitingFirstReport_ = false;
        controller_.StartConnection(referenceWord0_);
    }
    if (!awaitingFirstReport_) {
        // Decoding takes the wheel's movement as the change of the counter since the last cycle.
        const int count = (controller_.State().LastWheelCount + wheelBacklog_.Hand()) & 0xFF;
        const std::uint32_t word0 = control::WithWheelCount(Word(readBuffer_, 0), count);
        controller_.DecodeReport(control::WithButtonsHeld(word0, heldButtons_), Word(readBuffer_, 4), fresh);
    }
    ComposeFeedback();
    // Overlapped, on the host's thread: a pendant that holds its feedback reports back holds no
    // cycle. While the previous report is still under way this cycle's is skipped; the next cycle
    // sends the state of its own time.
    if (link_.WriteHandle != kInvalidHandle) hid_->StartWrite(link_.WriteHandle, feedback_.data(), feedback_.size());
}

bool ShuttleWin::ReadReport()
{
    // Whenever no new report is taken, readBuffer_ keeps the previous one and is decoded again.
    heldButtons_ = 0;
    if (link_.ReadHandle == kInvalidHandle) return false;
    bool fresh = false;
    unsigned reports = 0;
    // Every report the system already holds is read, and the newest is decoded: one report per
    // cycle would fall ever further behind a pendant that sends faster than the cycle runs. Only
    // the first report may take the bounded wait. The wheel's steps from report to report add up,
    // and a button pressed in any of them counts as pressed.
    for (unsigned tries = 0; tries <= inputRing_; ++tries) {
        if (!link_.ReadPending) {
            const ReadStart start = hid_->StartRead(link_.ReadHandle, ioBuffer_.data(), ioBuffer_.size());
            if (start == ReadStart::Failed) {
                if (ReadFailed()) break;
                continue;  // tried again at once
            }
            if (start == ReadStart::Pending) link_.ReadPending = true;
        }
        if (link_.ReadPending) {
            // A read still under way after the wait is left to complete; the next cycle waits for
            // it instead of starting another read into the same buffer.
            if (!hid_->WaitForRead(fresh ? 0 : kReportWaitMs)) break;
            link_.ReadPending = false;
            if (!hid_->FinishRead(link_.ReadHandle)) {
                if (ReadFailed()) break;
                continue;
            }
        }
        readBuffer_ = ioBuffer_;
        readsWorking_ = true;
        failedReads_ = 0;
        // Only the first report of a connection sets the wheel's reference and moves nothing; the
        // steps of the reports after it, in this same cycle too, are movement.
        if ((awaitingFirstReport_ && !fresh) || reReference_) {
            wheelBacklog_.Start(Word(readBuffer_, 0), Word(readBuffer_, 4));
            if (awaitingFirstReport_) referenceWord0_ = Word(readBuffer_, 0);
            reReference_ = false;
        } else {
            wheelBacklog_.Read(Word(readBuffer_, 0), Word(readBuffer_, 4));
        }
        heldButtons_ |= control::ButtonsOf(readBuffer_.data());
        fresh = true;
        ++reports;
    }
    if (reports >= inputRing_) {
        // The ring may have overflowed, and hidclass then hands its oldest survivor out last: the
        // steps added up this cycle, and the report read last, may be wrong. This cycle's movement
        // is dropped, and the next report read sets the wheel's reference afresh.
        wheelBacklog_.Start(Word(readBuffer_, 0), Word(readBuffer_, 4));
        reReference_ = true;
    }
    if (failedReads_ >= kFailedReadsMeaningGone) {
        // Windows fails the reads of a pendant pulled out with ERROR_DEVICE_NOT_CONNECTED, Wine
        // with ERROR_ACCESS_DENIED, and the removal message may come late or not at all: reads
        // that keep failing are the removal. The next arrival searches for the pendant again.
        static_assert(kFailedReadsMeaningGone == 2, "the log line names the count");
        LogSystemFailure(*hid_, "pendant taken as removed after 2 failed reads in a row: ReadFile");
        LosePendant();
    }
    return fresh;
}

bool ShuttleWin::ReadFailed()
{
    // Only the first failure after working reads is worth a line of its own.
    if (std::exchange(readsWorking_, false))
        LogSystemFailure(*hid_, "pendant read failed after working reads: ReadFile");
    return ++failedReads_ >= kFailedReadsMeaningGone;
}

void ShuttleWin::RefreshRestoreG90()
{
    using namespace host::fields;
    // Only an idle host with settled counters says whether it wants its G90 back.
    if (host_.Get(HostBusyFlag) == 0 && host_.Get(MachineCountB) == host_.Get(MachineCountA) &&
        host_.Get(MotionCountB) == host_.Get(MotionCountA))
        controller_.State().RestoreG90 = host_.Get(HostNoG90Flag) == 0 ? 1 : 0;
}

void ShuttleWin::ComposeFeedback()
{
    const auto heartbeat = static_cast<std::uint8_t>(lasting_.ticks.HeartbeatCounter & 0xFF);
    control::EncodeFeedback(host_.GetLED(kFeedbackLedCode), heartbeat, feedback_.data());
}

}  // namespace k7v::device
