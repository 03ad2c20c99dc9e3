#include "pendant_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "control/report_layout.h"

namespace k7v::check {
namespace {

using device::Handle;
using device::kInvalidHandle;

// Short waits keep the time of each report within a few milliseconds, so a recording's ticks
// come out right; the feedback report still goes out at the plug-in's 25 ms pace.
constexpr unsigned kWaitMs = 5;
constexpr std::int64_t kTickMs = 25;
constexpr unsigned kLedShowMs = 1000;

std::string Hex4(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFFu);
    return text;
}

std::string SystemError(const device::HidPort& hid, const char* call)
{
    char text[256];
    const std::uint32_t code = hid.LastError();
    hid.ErrorText(code, text, sizeof text);
    return std::string(call) + " failed: " + text + " (error " + std::to_string(code) + ")";
}

const char* AxisName(int axisSelector)
{
    switch (axisSelector) {
        case 1:
            return "X";
        case 2:
            return "Y";
        case 3:
            return "Z";
        case 7:
            return "A";
        case 6:
            return "adjust DRO 3";
        case 4:
            return "adjust DRO 821";
        case 5:
            return "adjust DRO 74";
        default:
            return "no axis";
    }
}

const char* FunctionName(int modeSelector)
{
    switch (modeSelector) {
        case 1:
            return "step x1";
        case 2:
            return "step x10";
        case 3:
            return "step x100";
        case 4:
            return "speed jog";
        case 5:
            return "rate jog";
        case 6:
            return "axis action";
        default:
            return "no function";
    }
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

// The user's way out of each failure to open the pendant, by the system's error `code`.
int AccessFailure(const device::HidPort& hid, std::uint32_t code, const char* call, std::ostream& out)
{
    char text[256];
    hid.ErrorText(code, text, sizeof text);
    out << "Cannot open the pendant: " << call << " failed: " << text << " (error " << code << ")\n";
    if (code == device::kErrorAccessDenied) {
        out << "Windows refused access to the pendant. Close the host and any other program that may use\n"
               "the pendant, then run k7v-check again.\n";
        return kExitAccessDenied;
    }
    if (code == device::kErrorSharingViolation) {
        out << "The pendant is in use by another program. Close the host (and any other pendant tool),\n"
               "then run k7v-check again.\n";
        return kExitInUse;
    }
    out << "Unplug the pendant, plug it in again and run k7v-check again.\n";
    return kExitFailed;
}

int OpenFailure(const device::HidPort& hid, const char* call, std::ostream& out)
{
    return AccessFailure(hid, hid.LastError(), call, out);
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

bool ListDevices(device::HidPort& hid, std::vector<DeviceEntry>& devices)
{
    devices.clear();
    if (!hid.BeginEnumeration()) return false;
    std::string path;
    for (int index = 0; hid.InterfacePath(index, path); ++index) {
        DeviceEntry entry;
        entry.path = path;
        const Handle h = hid.OpenForAttributes(path);
        device::HidAttributes attributes;
        if (h != kInvalidHandle && hid.GetAttributes(h, attributes)) {
            entry.attributesRead = true;
            entry.vendorId = attributes.VendorID;
            entry.productId = attributes.ProductID;
        } else {
            entry.error = hid.LastError();
        }
        if (h != kInvalidHandle) hid.Close(h);
        devices.push_back(std::move(entry));
    }
    hid.EndEnumeration();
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
        std::int64_t ticks = (atMs - lastMs_ + kTickMs / 2) / kTickMs;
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

    std::vector<DeviceEntry> devices;
    if (!ListDevices(hid, devices)) {
        out << "Cannot list the HID devices: " << SystemError(hid, "SetupDiGetClassDevsA") << "\n";
        return kExitFailed;
    }
    out << "HID devices (" << devices.size() << "):\n";
    const DeviceEntry* pendant = nullptr;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceEntry& d = devices[i];
        out << "  " << (i + 1) << ". ";
        if (d.attributesRead) {
            out << "vendor " << Hex4(d.vendorId) << " product " << Hex4(d.productId);
        } else {
            char text[256];
            hid.ErrorText(d.error, text, sizeof text);
            out << "vendor and product not readable (" << text << ")";
        }
        out << "  " << d.path;
        if (d.IsPendant() && !pendant) {
            out << "  <- the pendant";
            pendant = &d;
        }
        out << "\n";
    }
    if (!pendant) {
        // A pendant that refuses even the open for its attributes still names its numbers in its
        // device path: "No pendant" would send the user looking for a cable fault. A device gone
        // since the listing (any other error) is no pendant.
        for (const DeviceEntry& d : devices) {
            const bool refused = d.error == device::kErrorAccessDenied || d.error == device::kErrorSharingViolation;
            if (d.attributesRead || !refused || !PathNamesPendant(d.path)) continue;
            out << "A HID device whose path names vendor " << Hex4(device::kPendantVendorId) << " and product "
                << Hex4(device::kPendantProductId) << " did not give its numbers: " << d.path << "\n";
            return AccessFailure(hid, d.error, "opening it for its vendor and product numbers", out);
        }
        out << "No pendant: none of the " << devices.size() << " HID devices has vendor "
            << Hex4(device::kPendantVendorId) << " and product " << Hex4(device::kPendantProductId) << ".\n"
            << "Plug the pendant into a USB port of the computer itself (not an unpowered hub), wait a few\n"
            << "seconds and run k7v-check again.\n";
        return kExitNoPendant;
    }
    out << "Pendant found: " << pendant->path << "\n";
    if (options.listOnly) return kExitOk;

    const Handle readHandle = hid.OpenForRead(pendant->path);
    if (readHandle == kInvalidHandle) return OpenFailure(hid, "CreateFileA (reading)", out);
    const Handle writeHandle = hid.OpenForWrite(pendant->path);
    if (writeHandle == kInvalidHandle) {
        const int code = OpenFailure(hid, "CreateFileA (writing)", out);
        hid.Close(readHandle);
        return code;
    }
    if (!hid.HasReadEvent() && !hid.CreateReadEvent()) {
        out << "Cannot read the pendant: " << SystemError(hid, "CreateEventA") << "\n";
        hid.Close(writeHandle);
        hid.Close(readHandle);
        return kExitFailed;
    }
    out << "Pendant opened for reading and writing.\n";

    int result = kExitOk;
    std::uint8_t heartbeat = 1;
    bool led = false;
    std::uint8_t feedback[control::kFeedbackSize];
    device::WriteStart lastWrite = device::WriteStart::Written;
    auto sendFeedback = [&]() {
        heartbeat = heartbeat >= 255 ? 2 : static_cast<std::uint8_t>(heartbeat + 1);
        control::EncodeFeedback(led, heartbeat, feedback);
        lastWrite = hid.StartWrite(writeHandle, feedback, sizeof feedback);
        return lastWrite == device::WriteStart::Written || lastWrite == device::WriteStart::Pending;
    };

    bool writeFailed = false;
    auto reportWriteFailure = [&]() {
        if (!writeFailed) {
            // A pendant that has not taken the report before has a stalled output: it is not
            // written to again before it does.
            if (lastWrite == device::WriteStart::Busy)
                out << "Writing the feedback report failed: the pendant has not taken the one before yet.\n";
            else
                out << "Writing the feedback report failed: " << SystemError(hid, "WriteFile") << "\n";
        }
        writeFailed = true;
    };
    if (options.ledTest) {
        led = true;
        const bool lit = sendFeedback();
        led = false;
        if (lit) {
            out << "LED on: is the pendant's LED lit now?\n";
            clock.Pause(kLedShowMs);
            if (sendFeedback())
                out << "LED off: it should be dark again.\n";
            else
                reportWriteFailure();
        } else {
            reportWriteFailure();
        }
    }

    std::unique_ptr<SessionRecorder> recorder;
    if (recordFile) recorder = std::make_unique<SessionRecorder>(*recordFile, version);

    out << "Reading reports: turn the wheel, move both selectors and press the buttons."
        << (options.maxReports < 0 && options.maxSeconds < 0 ? " Ctrl+C ends." : "") << "\n";
    const std::int64_t startMs = clock.NowMs();
    std::int64_t lastFeedbackMs = startMs;
    long reports = 0;
    int previousWheel = -1;
    bool pending = false;
    std::uint8_t buffer[control::kReportSize] = {};
    while (!clock.StopRequested()) {
        if (options.maxReports >= 0 && reports >= options.maxReports) break;
        if (options.maxSeconds >= 0 && clock.NowMs() - startMs >= options.maxSeconds * 1000) break;

        bool got = false;
        bool failed = false;
        if (!pending) {
            switch (hid.StartRead(readHandle, buffer, sizeof buffer)) {
                case device::ReadStart::Completed:
                    got = true;
                    break;
                case device::ReadStart::Pending:
                    pending = true;
                    break;
                case device::ReadStart::Failed:
                    failed = true;
                    break;
            }
        }
        if (pending) {
            if (hid.WaitForRead(kWaitMs)) {
                pending = false;
                if (hid.FinishRead(readHandle))
                    got = true;
                else
                    failed = true;
            } else {
                clock.Waited(kWaitMs);
            }
        }
        if (failed) {
            out << "The pendant stopped answering: " << SystemError(hid, "ReadFile") << "\n";
            result = kExitFailed;
            break;
        }
        const std::int64_t now = clock.NowMs();
        if (got) {
            out << DescribeReport(buffer, previousWheel, now - startMs) << "\n";
            previousWheel = control::DecodeFields(buffer).wheelCount;
            if (recorder) recorder->Report(buffer, now - startMs);
            ++reports;
        }
        if (now - lastFeedbackMs >= kTickMs || got) {
            lastFeedbackMs = now;
            if (!sendFeedback()) reportWriteFailure();
        }
    }
    if (pending) hid.CancelRead(readHandle);
    hid.CancelWrite(writeHandle);
    hid.Close(writeHandle);
    hid.Close(readHandle);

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
    if (writeFailed && result == kExitOk) result = kExitFailed;
    return result;
}

}  // namespace k7v::check
