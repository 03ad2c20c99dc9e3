// ShuttleWin, the pendant window ("shuttle" for the hand wheel, "Win" for window; the name is the
// host world's and stays). It finds and opens the pendant, follows its removal and return, and
// runs the 25 ms poll cycle that reads the pendant's reports, decodes the newest and answers with a
// feedback report. It is a C++ object, not the system window: it asks its WindowPort for a hidden
// system window that receives the timer and device-change messages, and it talks to the system
// only through that port and its HidPort. docs/design.md says which window is which.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "control/controller.h"
#include "control/lasting_state.h"
#include "control/report_decoder.h"
#include "control/report_layout.h"
#include "device/hid_port.h"
#include "device/window_port.h"
#include "host/host.h"
#include "settings/pendant_settings.h"

namespace k7v::device {

inline constexpr unsigned kPollTimerId = 1;
inline constexpr unsigned kPollPeriodMs = 25;
inline constexpr unsigned kReportWaitMs = 5;
// The input ring asked of the HID service at every open: the most it keeps (Windows XP and later),
// 2 s of reports at 250 a second, so a host that holds its thread that long loses none. A cycle
// reads at most the ring's size plus the one report of the read left pending.
inline constexpr unsigned kWantedInputRing = 512;
inline constexpr int kMaxReportsPerCycle = static_cast<int>(kWantedInputRing) + 1;
// Failed reads in a row, with no report read between them, that mean the pendant is gone. A read
// that fails is tried again at once, so a pendant pulled out is let go in the cycle that finds it.
inline constexpr int kFailedReadsMeaningGone = 2;

// The pendant connection as the window holds it; the HidPort holds its handles.
struct DeviceLink {
    std::uint8_t DeviceConnected = 0;  // the poll cycle does nothing while this is 0
    std::string DevicePath;            // set at the match, never cleared
};

class ShuttleWin : public WindowEvents {
public:
    ShuttleWin(host::Host& host, settings::PendantSettings& settings, control::LastingState& lasting,
               std::unique_ptr<HidPort> hid, std::unique_ptr<WindowPort> window);
    ~ShuttleWin() override;
    ShuttleWin(const ShuttleWin&) = delete;
    ShuttleWin& operator=(const ShuttleWin&) = delete;

    // Asks the WindowPort for the system window: a hidden child of the host's window object (or a
    // message-only window). A failure is not reported.
    void CreateSystemWindow(void* hostWindowObject);
    // Searches the HID interfaces for the pendant, connects the first match, and starts the poll
    // timer and the device notifications whether or not it was found. True when it was found.
    bool DiscoverPendant();

    bool OnDeviceChange(DeviceChange change, const DeviceNotice* notice) override;
    void OnPollTimer(unsigned timerId) override;

    // A host callback made inside a poll cycle or a device-change message may call back into the
    // plug-in and end this window (StopPlug, InitControl). While such a handler runs the object
    // must stay: the owner then hands it over here, and `release` deletes it as soon as the
    // outermost handler returns.
    bool InHandler() const { return depth_ > 0; }
    void DeleteWhenIdle(void (*release)(ShuttleWin*));

    const DeviceLink& Link() const { return link_; }
    control::PendantController& Controller() { return controller_; }

private:
    void PollCycle();
    void ComposeFeedback();  // the feedback report of this cycle, into feedback_
    void HandleDeviceChange(DeviceChange change, const DeviceNotice* notice);
    bool FindPendant();  // lists the HID devices and connects the first pendant
    void OpenLink();
    void CloseLink();
    // The pendant is gone: its removal message came, its reads keep failing, or an arrival found
    // its link dead. The handles close, and the host keeps no jog and no DRO value of it.
    void LosePendant();
    bool LinkOpen() const;
    bool ReadReport();                     // true when a new report was taken
    bool ReadFailed(const HidError& why);  // counts a failed read; true once they mean the pendant is gone

    host::Host& host_;
    control::LastingState& lasting_;
    std::unique_ptr<HidPort> hid_;
    std::unique_ptr<WindowPort> window_;
    control::PendantController controller_;
    DeviceLink link_;
    bool notificationsRegistered_ = false;  // made once, ended with the window
    bool readsWorking_ = false;             // a read succeeded since the last failed one
    int failedReads_ = 0;                   // failed reads since the last report read
    // No report has been read since the window was made or the pendant was opened again: the
    // buffer holds nothing the pendant said on this connection, so nothing is decoded.
    bool awaitingFirstReport_ = true;
    unsigned inputRing_ = kDefaultInputRing;  // the read handle's input ring, in reports
    control::ReportDecoder decoder_;          // the reports read, decoded for the controller
    unsigned linkChanges_ = 0;                // removals and reconnections so far
    int depth_ = 0;                           // handlers of this object now running
    void (*release_)(ShuttleWin*) = nullptr;  // set once the owner has let the object go

    // The reports one cycle's reads took, room for a whole ring and the read left pending, so the
    // poll path allocates nothing; the system never writes here, only the port's read.
    std::array<PendantReport, kMaxReportsPerCycle> reports_{};
    HidError readError_;   // why the last read failed
    HidError writeError_;  // why the last feedback write failed; nothing acts on it
    PendantFeedback feedback_{};
};

}  // namespace k7v::device
