#include "pendant_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "control/lasting_state.h"
#include "control/pendant_types.h"
#include "control/report_layout.h"
#include "device/shuttle_win.h"

namespace k7v::check {
namespace {

// Reports are waited for as briefly as the plug-in's cycle waits (device::kReportWaitMs), which
// keeps the time of each report within a few milliseconds, so a recording's ticks come out right;
// the feedback report goes out at the plug-in's pace (device::kPollPeriodMs), and a recording
// counts time in its poll ticks.
constexpr unsigned kLedShowMs = 1000;

std::string Hex4(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFFu);
    return text;
}

// "<call> failed: <the system's text> (error N)"; `what` follows the call's name when given.
std::string SystemError(const device::HidError& error, const char* what = "")
{
    return std::string(error.call) + what + " failed: " + error.text + " (error " + std::to_string(error.code) + ")";
}

// What a selector position chooses, as the check prints it: the axis by its letter, and the
// modes by PendantMode.
struct ModeText {
    control::PendantMode mode;
    const char* name;
};
constexpr ModeText kModeNames[] = {
    {control::kStepBy1, "step x1"},
    {control::kStepBy10, "step x10"},
    {control::kStepBy100, "step x100"},
    {control::kSpeedJog, "speed jog"},
    {control::kRateJog, "rate jog"},
    {control::kAxisAction, "axis action"},
    {control::kAdjustJogRate, "adjust DRO 3"},
    {control::kAdjustStepRate, "adjust DRO 821"},
    {control::kAdjustDro74, "adjust DRO 74"},
};

const char* NameOfMode(int mode, const char* none)
{
    for (const ModeText& row : kModeNames)
        if (row.mode == mode) return row.name;
    return none;
}

// Each selector is named by what it chooses on its own, as the mode table and the axis positions
// decode it: the other selector is given position 0, where it chooses nothing.
static_assert(control::ModeFromSelectors(0, 0) == 0 && control::AxisFromSelector(0) < 0);
const char* AxisName(int axisSelector)
{
    const int axis = control::AxisFromSelector(axisSelector);
    return axis >= 0 ? control::AxisLetter(axis) : NameOfMode(control::ModeFromSelectors(0, axisSelector), "no axis");
}

const char* FunctionName(int modeSelector)
{
    return NameOfMode(control::ModeFromSelectors(modeSelector, 0), "no function");
}

// True when a device path names the pendant's vendor and product ("vid_04d8&pid_fce6", in any
// case), as the system's HID paths do. Only for telling the user what refused access: discovery
// goes by the numbers the device itself gives.
bool PathNamesPendant(const std::string& path)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "vid_%04x&pid_%04x", static_cast<unsigned>(device::kPendantVendorId),
                  static_cast<unsigned>(device::kPendantProductId));
    std::string lower = path;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower.find(wanted) != std::string::npos;
}

// The user's way out of each failure to open the pendant.
int OpenFailure(const device::HidError& error, const char* what, std::ostream& out)
{
    out << "Cannot open the pendant: " << SystemError(error, what) << "\n";
    if (error.fault == device::HidFault::AccessDenied) {
        out << "Windows refused access to the pendant. Close the host and any other program that may use\n"
               "the pendant, then run k7v-check again.\n";
        return kExitAccessDenied;
    }
    if (error.fault == device::HidFault::InUse) {
        out << "The pendant is in use by another program. Close the host (and any other pendant tool),\n"
               "then run k7v-check again.\n";
        return kExitInUse;
    }
    out << "Unplug the pendant, plug it in again and run k7v-check again.\n";
    return kExitFailed;
}

bool ParseCount(const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0' && value > 0;
}

}  // namespace

const char* const kUsage =
    "usage: k7v-check [--list] [--no-led] [--reports N] [--seconds N] [--record FILE]\n"
    "  Lists the HID devices, finds the pendant, lights and darkens its LED, then shows every\n"
    "  report the pendant sends, decoded, until Ctrl+C.\n"
    "  --list         only list the devices and say whether the pendant is among them\n"
    "  --no-led       leave the pendant's LED alone\n"
    "  --reports N    stop after N reports\n"
    "  --seconds N    stop after N seconds\n"
    "  --record FILE  also write the reports to FILE as a session for the simulated host\n"
    "  Exit codes: 0 pendant works, 1 no pendant, 2 usage, 3 access denied, 4 pendant in use,\n"
    "  5 another failure.\n";

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--list") {
            options.listOnly = true;
        } else if (arg == "--no-led") {
            options.ledTest = false;
        } else if (arg == "-h" || arg == "--help" || arg == "/?") {
            options.help = true;
        } else if (arg == "--reports" || arg == "--seconds") {
            long value = 0;
            if (!hasValue || !ParseCount(args[i + 1], value)) {
                error = arg + " needs a whole number above 0";
                return false;
            }
            (arg == "--reports" ? options.maxReports : options.maxSeconds) = value;
            ++i;
        } else if (arg == "--record") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--record needs a file name";
                return false;
            }
            options.recordPath = args[++i];
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    return true;
}

std::string DescribeReport(const std::uint8_t* report, int previousWheel, std::int64_t atMs)
{
    const control::ReportFields f = control::DecodeFields(report);
    char line[256];
    int n = std::snprintf(line, sizeof line, "%4lld.%03lld s ", static_cast<long long>(atMs / 1000),
                          static_cast<long long>(atMs % 1000));
    for (std::size_t i = 0; i < control::kReportSize; ++i)
        n += std::snprintf(line + n, sizeof line - n, " %02X", report[i]);
    const int delta = previousWheel < 0 ? 0 : control::SignedWheelStep(previousWheel, f.wheelCount);
    n += std::snprintf(line + n, sizeof line - n, "  wheel %3d (%+d)  speed %3d  axis %d %s  function %d %s",
                       f.wheelCount, delta, f.wheelSpeed, f.axisSelector, AxisName(f.axisSelector), f.modeSelector,
                       FunctionName(f.modeSelector));
    std::string text(line, static_cast<std::size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
    if (f.suspend) text += "  SUSPEND";
    if (f.command) text += "  COMMAND";
    // Positions that select no pendant function leave the plug-in on the one in force.
    if (control::ModeFromSelectors(f.modeSelector, f.axisSelector) == 0) text += "  (selectors choose no function)";
    return text;
}

SessionRecorder::SessionRecorder(std::ostream& out, const std::string& version) : out_(out)
{
    out_ << "# Pendant reports recorded by k7v-check " << version << ".\n"
         << "# Play it with: hostsim FILE. Each raw line is one report as the pendant sent it; the\n"
         << "# tick line after it is the time until the next report, in 25 ms poll ticks. Add host\n"
         << "# state before 'start' as the bug needs it, for example 'led 83 on' (jogging on).\n"
         << "pendant\n"
         << "start\n";
    out_.flush();
}

void SessionRecorder::Report(const std::uint8_t* report, std::int64_t atMs)
{
    if (any_) {
        // The plug-in reads one report per tick, so each report keeps at least one tick.
        std::int64_t ticks = (atMs - lastMs_ + device::kPollPeriodMs / 2) / device::kPollPeriodMs;
        ticks = ticks < 1 ? 1 : ticks > 100000 ? 100000 : ticks;
        out_ << "tick " << ticks << "\n";
    }
    char line[64];
    std::snprintf(line, sizeof line, "raw %02x %02x %02x %02x %02x %02x %02x %02x\n", report[0], report[1], report[2],
                  report[3], report[4], report[5], report[6], report[7]);
    out_ << line;
    out_.flush();
    any_ = true;
    lastMs_ = atMs;
}

void SessionRecorder::Finish()
{
    if (any_) out_ << "tick 1\n";
    out_.flush();
}

namespace {

// Lists every HID device and marks the pendant. Leaves `pendantPath` empty, with the exit code,
// when there is none or the system would not list them.
int ListAndFind(device::HidPort& hid, std::ostream& out, std::string& pendantPath)
{
    std::vector<device::HidDevice> devices;
    const device::PendantSearch search =
        device::SearchForPendant(hid, true, [&](const device::HidDevice& d) { devices.push_back(d); });
    if (!search.listed) {
        out << "Cannot list the HID devices: " << SystemError(search.error) << "\n";
        return kExitFailed;
    }
    out << "HID devices (" << devices.size() << "):\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const device::HidDevice& d = devices[i];
        out << "  " << (i + 1) << ". ";
        if (d.identified) {
            out << "vendor " << Hex4(d.vendorId) << " product " << Hex4(d.productId);
        } else {
            out << "vendor and product not readable (" << d.error.text << ")";
        }
        out << "  " << d.path;
        if (static_cast<int>(i) == search.pendantIndex) out << "  <- the pendant";
        out << "\n";
    }
    if (!search.found) {
        // A pendant that refuses even the open for its numbers still names them in its device
        // path: "No pendant" would send the user looking for a cable fault. A device gone since
        // the listing (any other failure) is no pendant.
        for (const device::HidDevice& d : devices) {
            const bool refused =
                d.error.fault == device::HidFault::AccessDenied || d.error.fault == device::HidFault::InUse;
            if (d.identified || !refused || !PathNamesPendant(d.path)) continue;
            out << "A HID device whose path names vendor " << Hex4(device::kPendantVendorId) << " and product "
                << Hex4(device::kPendantProductId) << " did not give its numbers: " << d.path << "\n";
            return OpenFailure(d.error, " (for its vendor and product numbers)", out);
        }
        out << "No pendant: none of the " << devices.size() << " HID devices has vendor "
            << Hex4(device::kPendantVendorId) << " and product " << Hex4(device::kPendantProductId) << ".\n"
            << "Plug the pendant into a USB port of the computer itself (not an unpowered hub), wait a few\n"
            << "seconds and run k7v-check again.\n";
        return kExitNoPendant;
    }
    out << "Pendant found: " << search.pendantPath << "\n";
    pendantPath = search.pendantPath;
    return kExitOk;
}

// The feedback reports the check sends: the LED's state and a heartbeat, at most one under way.
class FeedbackSender {
public:
    FeedbackSender(device::HidPort& hid, std::ostream& out) : hid_(hid), out_(out) {}

    // Sends the next report; says once when a report could not be sent.
    bool Send(bool led)
    {
        // The heartbeat advances as the host's Update calls advance the plug-in's.
        ticks_.OnUpdate();
        device::PendantFeedback feedback{};
        control::EncodeFeedback(led, static_cast<std::uint8_t>(ticks_.HeartbeatCounter), feedback.data());
        device::HidError error;
        const device::WriteStart start = hid_.Write(feedback, error);
        if (start == device::WriteStart::Written || start == device::WriteStart::Pending) return true;
        if (!failed_) {
            // A pendant that has not taken the report before has a stalled output: it is not
            // written to again before it does.
            if (start == device::WriteStart::Busy)
                out_ << "Writing the feedback report failed: the pendant has not taken the one before yet.\n";
            else
                out_ << "Writing the feedback report failed: " << SystemError(error) << "\n";
        }
        failed_ = true;
        return false;
    }
    bool Failed() const { return failed_; }

private:
    device::HidPort& hid_;
    std::ostream& out_;
    control::TickCounters ticks_;
    bool failed_ = false;
};

// Lights the LED for a second, then darkens it.
void TestLed(FeedbackSender& feedback, Clock& clock, std::ostream& out)
{
    if (!feedback.Send(true)) return;
    out << "LED on: is the pendant's LED lit now?\n";
    clock.Pause(kLedShowMs);
    if (feedback.Send(false)) out << "LED off: it should be dark again.\n";
}

// Shows (and records) every report until a limit or the user ends it; the feedback report goes
// out at the plug-in's pace meanwhile. Counts the reports in `reports`.
int ShowReports(device::HidPort& hid, Clock& clock, const Options& options, std::ostream& out, FeedbackSender& feedback,
                SessionRecorder* recorder, long& reports)
{
    out << "Reading reports: turn the wheel, move both selectors and press the buttons."
        << (options.maxReports < 0 && options.maxSeconds < 0 ? " Ctrl+C ends." : "") << "\n";
    const std::int64_t startMs = clock.NowMs();
    std::int64_t lastFeedbackMs = startMs;
    int previousWheel = -1;
    device::PendantReport report{};
    while (!clock.StopRequested()) {
        if (options.maxReports >= 0 && reports >= options.maxReports) break;
        if (options.maxSeconds >= 0 && clock.NowMs() - startMs >= options.maxSeconds * 1000) break;
        device::HidError error;
        const device::HidRead read = hid.Read(&report, 1, device::kReportWaitMs, error);
        if (read.failed) {
            out << "The pendant stopped answering: " << SystemError(error) << "\n";
            return kExitFailed;
        }
        if (read.reports == 0) clock.Waited(device::kReportWaitMs);
        const std::int64_t now = clock.NowMs();
        if (read.reports > 0) {
            out << DescribeReport(report.data(), previousWheel, now - startMs) << "\n";
            previousWheel = control::DecodeFields(report.data()).wheelCount;
            if (recorder) recorder->Report(report.data(), now - startMs);
            ++reports;
        }
        if (now - lastFeedbackMs >= device::kPollPeriodMs || read.reports > 0) {
            lastFeedbackMs = now;
            feedback.Send(false);
        }
    }
    return kExitOk;
}

}  // namespace

int RunCheck(device::HidPort& hid, Clock& clock, const Options& options, std::ostream& out, const std::string& version)
{
    out << "k7v-check " << version << "\n";
    std::unique_ptr<std::ofstream> recordFile;
    if (!options.recordPath.empty() && !options.listOnly) {
        recordFile = std::make_unique<std::ofstream>(options.recordPath, std::ios::binary | std::ios::trunc);
        if (!*recordFile) {
            out << "Cannot write the recording file " << options.recordPath << ".\n";
            return kExitFailed;
        }
    }
    std::string pendantPath;
    if (const int found = ListAndFind(hid, out, pendantPath); found != kExitOk || options.listOnly) return found;

    // The tool reads each report as it comes: the service's own input ring is enough.
    const device::HidOpening opening = hid.Open(pendantPath, device::kLeaveInputRing);
    if (!opening.reading || !opening.writing) {
        const int code = opening.reading ? OpenFailure(opening.writeError, " (writing)", out)
                                         : OpenFailure(opening.readError, " (reading)", out);
        hid.Close();
        return code;
    }
    out << "Pendant opened for reading and writing.\n";

    FeedbackSender feedback(hid, out);
    if (options.ledTest) TestLed(feedback, clock, out);
    std::unique_ptr<SessionRecorder> recorder;
    if (recordFile) recorder = std::make_unique<SessionRecorder>(*recordFile, version);
    const std::int64_t startMs = clock.NowMs();
    long reports = 0;
    int result = ShowReports(hid, clock, options, out, feedback, recorder.get(), reports);
    // A read still outstanding and a write still under way end before the handles close.
    hid.Close();

    if (recorder) {
        recorder->Finish();
        if (!recorder->Good()) {
            out << "Writing the recording file " << options.recordPath << " failed.\n";
            result = kExitFailed;
        } else {
            out << "Recorded " << reports << " reports in " << options.recordPath << ".\n";
        }
    }
    out << reports << " reports in " << (clock.NowMs() - startMs) / 1000 << " s.\n";
    if (feedback.Failed() && result == kExitOk) result = kExitFailed;
    return result;
}

}  // namespace k7v::check
