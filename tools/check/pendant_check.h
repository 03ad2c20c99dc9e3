// The pendant check: lists the HID devices, finds the pendant, shows its reports decoded as they
// arrive, lights and darkens its LED, and can record what it reads as a simulated-host session.
// It runs on the plug-in's own HID port, so it sees the pendant exactly as the plug-in does; the
// Windows console program (main_win32.cpp) and the native tests drive this same code.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device/hid_port.h"

namespace k7v::check {

// Exit codes of k7v-check, listed in the user guide.
enum ExitCode : int {
    kExitOk = 0,            // the pendant was found (and, unless only listing, opened and read)
    kExitNoPendant = 1,     // no HID device with the pendant's vendor and product number
    kExitUsage = 2,         // the command line was not understood
    kExitAccessDenied = 3,  // the system refused access to the pendant
    kExitInUse = 4,         // another program holds the pendant
    kExitFailed = 5,        // another failure: open, read, or the recording file
};

// Time as the check sees it. On Windows the waits are real; on the simulated bus the clock moves
// only when the check says that it waited.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t NowMs() = 0;
    // A wait for a report of `ms` milliseconds ended without one.
    virtual void Waited(unsigned ms) = 0;
    // Holds still for `ms` milliseconds (the LED test).
    virtual void Pause(unsigned ms) = 0;
    // True once the user asked to stop (Ctrl+C).
    virtual bool StopRequested() = 0;
};

struct Options {
    bool listOnly = false;   // --list: list the devices, find the pendant, and stop there
    bool ledTest = true;     // --no-led: leave the LED alone
    long maxReports = -1;    // --reports N: stop after N reports (-1: until Ctrl+C)
    long maxSeconds = -1;    // --seconds N: stop after N seconds (-1: until Ctrl+C)
    std::string recordPath;  // --record FILE
    bool help = false;
};

// Reads the command line (without the program name). False, with `error` set, when it is wrong.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
extern const char* const kUsage;

// One report as a line for people: the raw bytes, then each control decoded. `previousWheel` is
// the wheel counter of the report before (-1 for the first), from which the delta is taken.
std::string DescribeReport(const std::uint8_t* report, int previousWheel, std::int64_t atMs);

// Writes what the check reads as a session the simulated host can play: each report as a raw
// line, followed by the poll ticks (25 ms) that passed until the next one.
class SessionRecorder {
public:
    explicit SessionRecorder(std::ostream& out, const std::string& version);
    void Report(const std::uint8_t* report, std::int64_t atMs);
    void Finish();
    bool Good() const { return out_.good(); }

private:
    std::ostream& out_;
    bool any_ = false;
    std::int64_t lastMs_ = 0;
};

// The whole check. `version` is shown in the first line and in a recording.
int RunCheck(device::HidPort& hid, Clock& clock, const Options& options, std::ostream& out, const std::string& version);

}  // namespace k7v::check
