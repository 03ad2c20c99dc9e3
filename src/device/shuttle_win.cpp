#include "device/shuttle_win.h"

#include <utility>

#include "control/host_codes.h"
#include "control/report_layout.h"
#include "diag/log.h"

namespace k7v::device {
namespace {

// "<what>: <system call> failed: <the system's text> (error N)", for the machinist's
// debug-output viewer.
void LogFailure(const char* what, const HidError& error)
{
    diag::Log("%s: %s failed: %s (error %lu)", what, error.call, error.text, static_cast<unsigned long>(error.code));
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
    // The host must not keep jogging once the wheel that drives the jog is gone, nor keep the
    // values a step move put into its DROs.
    controller_.PendantGone();
}

void ShuttleWin::CreateSystemWindow(void* hostWindowObject)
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
    if (!hid_) return false;
    const PendantSearch search = SearchForPendant(*hid_, false);
    if (!search.listed) {
        LogFailure("cannot list the HID devices", search.error);
    } else if (!search.found) {
        diag::Log("pendant not found among %d HID devices (vendor 04D8, product FCE6)", search.looked);
    } else {
        diag::Log("pendant found at %s after looking at %d HID device%s", search.pendantPath.c_str(), search.looked,
                  search.looked == 1 ? "" : "s");
        link_.DeviceConnected = 1;
        link_.DevicePath = search.pendantPath;
        OpenLink();
    }
    return search.found;
}

void ShuttleWin::OpenLink()
{
    // A link still open (an arrival without a removal before it) is closed, not leaked.
    // The service's default ring of 32 overflows after 130 ms of a host that holds its thread at
    // 250 reports a second; hidclass then keeps the newest but hands the oldest out last.
    const HidOpening opening = hid_->Open(link_.DevicePath, kWantedInputRing);
    if (!opening.reading) LogFailure("pendant not opened for reading", opening.readError);
    if (opening.reading && opening.ringRefused) {
        const HidError& why = opening.ringError;
        diag::Log("pendant input buffer left at %u reports: %s failed: %s (error %lu)", opening.inputRing, why.call,
                  why.text, static_cast<unsigned long>(why.code));
    }
    if (!opening.writing) LogFailure("pendant not opened for writing", opening.writeError);
    if (opening.reading && opening.writing) diag::Log("pendant opened: %s", link_.DevicePath.c_str());
    // A cycle reads at most the ring and the read left pending, into the window's fixed array.
    inputRing_ = opening.inputRing < 1                  ? 1
                 : opening.inputRing > kWantedInputRing ? kWantedInputRing
                                                        : opening.inputRing;
    ++linkChanges_;
    awaitingFirstReport_ = true;
    // Only the link's first report sets the wheel's reference and moves nothing; the steps of the
    // reports after it, in the same cycle too, are movement. Nothing the last link left moves.
    decoder_.DropMovement();
    failedReads_ = 0;
}

void ShuttleWin::CloseLink()
{
    // The port cancels a read still outstanding and a write still under way before the handles
    // close, so the system never completes one into memory that has gone.
    if (hid_) hid_->Close();
}

void ShuttleWin::LosePendant()
{
    ++linkChanges_;
    CloseLink();
    link_.DeviceConnected = 0;
    // The host must not keep jogging once the wheel that drives the jog is gone.
    controller_.PendantGone();
}

bool ShuttleWin::LinkOpen() const
{
    return hid_->OpenForReading() || hid_->OpenForWriting();
}

void ShuttleWin::DeleteWhenIdle(void (*release)(ShuttleWin*))
{
    release_ = release;
}

bool ShuttleWin::OnDeviceChange(DeviceChange change, const DeviceNotice* notice)
{
    ++depth_;
    HandleDeviceChange(change, notice);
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

void ShuttleWin::HandleDeviceChange(DeviceChange change, const DeviceNotice* notice)
{
    if (!hid_) return;
    if (change == DeviceChange::Arrival) {
        // The pendant may have gone without a removal message reaching us, and be arriving now,
        // on this port or another: a link that no longer answers is let go, so that the search
        // below finds the pendant again. A pendant that answers is left as it is whatever arrives.
        HidError why;
        if (LinkOpen() && !hid_->Answers(why)) {
            LogFailure("device arrived and the open pendant no longer answers", why);
            LosePendant();
        }
        // While no pendant is open, any arrival may be one: search again, by vendor and product,
        // so that a pendant plugged in late or into another port is found.
        if (!LinkOpen()) {
            diag::Log("device arrived: searching for the pendant again");
            CloseLink();
            link_.DeviceConnected = 0;
            FindPendant();
        }
    } else if (change == DeviceChange::Removal) {
        // A pendant already let go (its reads failed first) has nothing left to close.
        if (link_.DeviceConnected != 0 && notice && notice->deviceInterface && !link_.DevicePath.empty() &&
            hid_->SamePath(notice->name, link_.DevicePath)) {
            diag::Log("pendant removed: %s", link_.DevicePath.c_str());
            LosePendant();
        }
    }
}

void ShuttleWin::PollCycle()
{
    if (link_.DeviceConnected == 0) return;
    controller_.RefreshRestoreG90();
    const unsigned changes = linkChanges_;
    const bool fresh = ReadReport();
    // Its reads showed the pendant gone. The cycle ends here, also when a message pumped by a host
    // callback of that ending has opened a pendant again: nothing read belongs to that link.
    if (linkChanges_ != changes) return;
    if (awaitingFirstReport_ && fresh) {
        awaitingFirstReport_ = false;
        controller_.StartConnection();
    }
    if (!awaitingFirstReport_) controller_.RunCycle(decoder_.Take(fresh));
    ComposeFeedback();
    // Overlapped, on the host's thread: a pendant that holds its feedback reports back holds no
    // cycle. While the previous report is still under way this cycle's is skipped; the next cycle
    // sends the state of its own time.
    // A pendant that takes no feedback report still jogs; its reads tell when it has gone. On a
    // link without a write handle the port starts nothing.
    hid_->Write(feedback_, writeError_);
}

bool ShuttleWin::ReadReport()
{
    // Whenever no new report is taken, the previous one's controls stand again.
    decoder_.BeginCycle();
    bool fresh = false;
    int reports = 0;
    const int most = static_cast<int>(inputRing_) + 1;
    // Every report the system already holds is read, and the newest is decoded: one report per
    // cycle would fall ever further behind a pendant that sends faster than the cycle runs. Only
    // the first report may take the bounded wait. A failed read is tried again at once. On a link
    // without a read handle the port takes nothing.
    for (int taken = 0; taken < most;) {
        const HidRead read = hid_->Read(reports_.data(), most - taken, fresh ? 0 : kReportWaitMs, readError_);
        taken += read.reports;
        reports += read.reports;
        for (int i = 0; i < read.reports; ++i) {
            decoder_.Read(reports_[static_cast<std::size_t>(i)].data());
            fresh = true;
        }
        if (read.reports > 0) {
            readsWorking_ = true;
            failedReads_ = 0;
        }
        // No failure: the wait ended without a report, or the cycle has read its fill.
        if (!read.failed) break;
        ++taken;
        if (ReadFailed(readError_)) break;
    }
    if (reports >= static_cast<int>(inputRing_)) {
        // The ring may have overflowed, and hidclass then hands its oldest survivor out last: the
        // steps added up this cycle, and the report read last, may be wrong. This cycle's movement
        // is dropped, and the next report read sets the wheel's reference afresh.
        decoder_.DropMovement();
    }
    if (failedReads_ >= kFailedReadsMeaningGone) {
        // The system fails the reads of a pendant pulled out (Windows as not connected, Wine as
        // access denied), and the removal message may come late or not at all: reads that keep
        // failing are the removal. The next arrival searches for the pendant again.
        static_assert(kFailedReadsMeaningGone == 2, "the log line names the count");
        LogFailure("pendant taken as removed after 2 failed reads in a row", readError_);
        LosePendant();
    }
    return fresh;
}

bool ShuttleWin::ReadFailed(const HidError& why)
{
    // Only the first failure after working reads is worth a line of its own.
    if (std::exchange(readsWorking_, false)) LogFailure("pendant read failed after working reads", why);
    return ++failedReads_ >= kFailedReadsMeaningGone;
}

void ShuttleWin::ComposeFeedback()
{
    const auto heartbeat = static_cast<std::uint8_t>(lasting_.ticks.HeartbeatCounter & 0xFF);
    control::EncodeFeedback(host_.GetLED(control::codes::kCommandTakenLed), heartbeat, feedback_.data());
}

}  // namespace k7v::device
