// End to end: the pendant check tool (k7v-check.exe) on the virtual pendant (tests/vhid), and its
// recording played through the simulated host against what the real DLL does live.
//
//     check_e2e.exe PATH_OF_OrvaneK7V.dll PATH_OF_k7v-check.exe PATH_OF_hostsim.exe
//
// The check tool lists the pendant among other HID devices, shows each fed report decoded, and
// records them with --record; the DLL is then given the same reports live, and the recording is
// played by hostsim: each axis must move by the same total, with the same kinds of host calls.
// The exit codes for no pendant, a refused open and a pendant pulled out while reading are checked.
// Prints one line per check and "N passed, N failed"; exits 1 when a check failed, 77 when the
// virtual pendant cannot be used.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pendant_check.h"
#include "pendant_host.h"

namespace {

using namespace k7v::e2e;

// A program of ours run as a child, its output gathered from a pipe as it writes.
class Child {
public:
    explicit Child(const std::string& commandLine)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&read_, &write, &inherit, 0)) return;
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = write;
        start.hStdError = write;
        start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION info{};
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
        CloseHandle(write);
    }
    ~Child()
    {
        if (process_) {
            TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        if (read_) CloseHandle(read_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return process_ != nullptr; }
    // Takes what the child has written so far.
    void Drain()
    {
        DWORD available = 0;
        while (read_ && PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(read_, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) || !got)
                break;
            output.append(buffer, got);
        }
    }
    // Waits at most `ms` for the child to end, gathering its output; true when it has ended.
    bool Wait(DWORD ms)
    {
        const double until = NowMs() + ms;
        for (;;) {
            Drain();
            const double left = until - NowMs();
            if (WaitForSingleObject(process_, left > 20  ? 20
                                              : left > 0 ? static_cast<DWORD>(left)
                                                         : 0) == WAIT_OBJECT_0) {
                Drain();
                return true;
            }
            if (left <= 0) return false;
        }
    }
    // The exit code once ended, -1 when it had to be ended after `ms`.
    int Finish(DWORD ms)
    {
        if (!process_ || !Wait(ms)) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }

    std::string output;

private:
    HANDLE process_ = nullptr;
    HANDLE read_ = nullptr;
};

std::string Quote(const std::string& s)
{
    return "\"" + s + "\"";
}

// The reports fed to both: step moves on X (x1), Y (x10) and Z (x100), a turn back, selectors moved
// with the wheel at rest.
struct Step {
    int wheel, speed, axis, mode;
};
const Step kScript[] = {
    {50, 0, 1, 1},  {53, 10, 1, 1}, {58, 20, 1, 1}, {58, 0, 1, 1},  {58, 0, 2, 2},  {60, 10, 2, 2},
    {59, 10, 2, 2}, {59, 0, 2, 2},  {59, 0, 3, 3},  {60, 10, 3, 3}, {62, 10, 3, 3}, {62, 0, 3, 3},
};

void Apply(Pendant& pendant, const Step& step)
{
    pendant.fields = {
        .wheelCount = step.wheel, .wheelSpeed = step.speed, .axisSelector = step.axis, .modeSelector = step.mode};
}

// The kind of a host action: the command word of a line, or the call and its code.
std::string KindOf(const HostCall& c)
{
    char text[80];
    switch (c.kind) {
        case CallKind::Code:
            std::snprintf(text, sizeof text, "Code %.*s", static_cast<int>(std::strcspn(c.text, " ")), c.text);
            break;
        case CallKind::SetDro:
            std::snprintf(text, sizeof text, "SetDRO %d", c.code);
            break;
        case CallKind::DoButton:
            std::snprintf(text, sizeof text, "DoButton %d", c.code);
            break;
        case CallKind::SetLed:
            std::snprintf(text, sizeof text, "SetLED %d", c.code);
            break;
    }
    return text;
}

std::string Kinds(const std::vector<HostCall>& calls)
{
    std::set<std::string> kinds;
    for (const HostCall& c : calls) kinds.insert(KindOf(c));
    std::string joined;
    for (const std::string& k : kinds) joined += (joined.empty() ? "" : ", ") + k;
    return joined;
}

// The host actions of a hostsim trace: "     50 ms  Code(G91G1 F100 X 0.0030)", "SetDRO(821, 100)".
std::vector<HostCall> TraceActions(const std::string& trace)
{
    std::vector<HostCall> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" ms  ");
        if (at == std::string::npos) continue;
        const std::string call = line.substr(at + 5);
        const std::size_t open = call.find('('), close = call.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string name = call.substr(0, open), inside = call.substr(open + 1, close - open - 1);
        HostCall c{0, CallKind::Code, 0, 0, {}};
        if (name == "Code") {
            std::snprintf(c.text, sizeof c.text, "%s", inside.c_str());
        } else if (name == "SetDRO" || name == "DoButton" || name == "SetLED") {
            c.kind = name == "SetDRO" ? CallKind::SetDro : name == "DoButton" ? CallKind::DoButton : CallKind::SetLed;
            c.code = std::atoi(inside.c_str());
        } else {
            continue;  // questions (GetDRO, GetLED), jog block writes and status texts are no calls
        }
        calls.push_back(c);
    }
    return calls;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// The tool writes its feedback once it reads the pendant: from then on every report fed is shown.
bool AwaitReading(Child& tool, Pendant& pendant)
{
    for (double until = NowMs() + 20000; NowMs() < until;) {
        if (pendant.TakeWrites() > 0) return true;
        if (tool.Wait(20)) return false;  // it ended without reading
    }
    return false;
}

// The decoded part of a report line: what follows the time ("   0.125 s ").
std::string Decoded(const std::string& line)
{
    const std::size_t at = line.find(" s ");
    return at == std::string::npos ? line : line.substr(at + 3);
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 4) {
        std::printf("usage: check_e2e <OrvaneK7V.dll> <k7v-check.exe> <hostsim.exe>\n");
        return 2;
    }
    const std::string dll = argv[1], check = Quote(argv[2]), hostsim = Quote(argv[3]);
    if (!ClearVirtualDevices()) {
        std::printf("skipped: the virtual pendant's control device is not there (is the driver installed?)\n");
        return 77;
    }
    const k7v::platform::TempFolder folder("k7v-check-e2e-");

    // No pendant, with another HID device there.
    Check(VhidAddDevice("0009", 0x0001, 0x0001), "a virtual HID device 0001:0001 is plugged in");
    {
        Child list(check + " --list");
        const int code = list.Finish(30000);
        Check(code == k7v::check::kExitNoPendant && list.output.find("No pendant") != std::string::npos,
              "no pendant: --list exits with %d (expected %d) and says \"No pendant\"", code,
              k7v::check::kExitNoPendant);
    }

    Pendant pendant{.instance = "0000"};
    Check(PlugInPendant(pendant.instance.c_str()), "the virtual pendant is plugged in");
    {
        Child list(check + " --list");
        const int code = list.Finish(30000);
        Check(code == k7v::check::kExitOk && list.output.find("vid_04d8&pid_fce6") != std::string::npos &&
                  list.output.find("<- the pendant") != std::string::npos,
              "--list finds the virtual pendant among the HID devices (exit %d)", code);
    }

    // Reading and recording.
    const std::string recording = folder.File("recorded.session");
    const int reports = static_cast<int>(std::size(kScript));
    {
        Child reading(check + " --no-led --reports " + std::to_string(reports) + " --record " + Quote(recording));
        Check(AwaitReading(reading, pendant), "k7v-check opened the pendant and writes its feedback");
        for (const Step& step : kScript) {
            Apply(pendant, step);
            pendant.Send();
            reading.Wait(40);  // the wheel's pace: a report every 40 ms or so
        }
        const int code = reading.Finish(20000);
        Check(code == k7v::check::kExitOk, "reading %d reports ends with exit code %d", reports, code);
        int previous = -1, shown = 0;
        for (const Step& step : kScript) {
            std::uint8_t bytes[k7v::control::kReportSize];
            k7v::control::EncodeFields({.wheelCount = step.wheel,
                                        .wheelSpeed = step.speed,
                                        .axisSelector = step.axis,
                                        .modeSelector = step.mode},
                                       bytes);
            const std::string expected = Decoded(k7v::check::DescribeReport(bytes, previous, 0));
            previous = step.wheel;
            shown += reading.output.find(expected) != std::string::npos;
        }
        Check(shown == reports, "every fed report is shown decoded (%d of %d)", shown, reports);
        if (shown != reports) std::printf("%s", reading.output.c_str());
    }

    // The same reports live through the DLL, one a cycle as the recording plays them.
    std::vector<HostCall> live;
    {
        PluginHost plugin;
        plugin.updates = false;  // the recording has no Update calls either
        Check(plugin.Load(dll.c_str()) && plugin.Start(), "the DLL is loaded and started");
        Check(plugin.AwaitWrites(pendant), "the DLL found the pendant");
        const std::size_t from = hostState.calls.size();
        for (const Step& step : kScript) {
            Apply(pendant, step);
            pendant.Send();
            plugin.Ticks(2);
        }
        plugin.Stop();
        live.assign(hostState.calls.begin() + static_cast<long>(from), hostState.calls.end());
    }

    // The recording through hostsim, with the live host's state.
    std::string session = ReadWholeFile(recording);
    const std::size_t start = session.find("\nstart\n");
    Check(start != std::string::npos, "the recording is a session with a start");
    if (start != std::string::npos) session.insert(start + 1, "led 83 on\ndro 818 250\ndro 821 90\n");
    const std::string played = folder.File("played.session");
    if (FILE* f = std::fopen(played.c_str(), "wb")) {
        std::fwrite(session.data(), 1, session.size(), f);
        std::fclose(f);
    }
    Child replay(hostsim + " " + Quote(played));
    const int replayCode = replay.Finish(30000);
    Check(replayCode == 0, "hostsim played the recording (exit %d)", replayCode);
    const std::vector<HostCall> replayed = TraceActions(replay.output);
    for (char axis : {'X', 'Y', 'Z'}) {
        const Moves a = MovesOf(axis, live), b = MovesOf(axis, replayed);
        Check(a.lines > 0 && std::fabs(a.sum - b.sum) < 1e-9,
              "%c moves by %.4f live and by %.4f in the recording played (%d and %d lines)", axis, a.sum, b.sum,
              a.lines, b.lines);
    }
    const std::string liveKinds = Kinds(live), replayedKinds = Kinds(replayed);
    CheckEq(replayedKinds, liveKinds, "the same kinds of host calls live and played");

    // A refused open, and a pendant pulled out while the tool reads.
    Check(VhidFailOpens(pendant.instance.c_str(), true), "the pendant refuses opens");
    {
        Child refused(check + " --no-led --reports 1");
        const int code = refused.Finish(30000);
        // Every open is refused, the one that reads the vendor and product numbers too; the path
        // still names the pendant's numbers, and the user must hear that Windows refused it.
        Check(code == k7v::check::kExitAccessDenied, "a refused open: exit %d (expected %d, Windows refused access)",
              code, k7v::check::kExitAccessDenied);
        if (code != k7v::check::kExitAccessDenied) std::printf("%s", refused.output.c_str());
    }
    VhidFailOpens(pendant.instance.c_str(), false);
    // The DLL's last feedback reports may still wait to be taken: only the tool's own writes may
    // tell that it reads, or the pendant could go before the tool has even opened it.
    while (pendant.TakeWrites() > 0) {
    }
    {
        Child reading(check + " --no-led --seconds 60");
        Check(AwaitReading(reading, pendant), "k7v-check reads the pendant");
        Apply(pendant, kScript[1]);
        pendant.Send();
        reading.Wait(100);
        Check(VhidRemove(pendant.instance.c_str()), "the pendant is pulled out while k7v-check reads");
        const int code = reading.Finish(10000);
        const bool told =
            code == k7v::check::kExitFailed && reading.output.find("stopped answering") != std::string::npos;
        Check(told, "pulled out while reading: exit %d (expected %d) and \"The pendant stopped answering\"", code,
              k7v::check::kExitFailed);
        if (!told) std::printf("%s", reading.output.c_str());
    }
    VhidRemoveAll();
    return Summary();
}
