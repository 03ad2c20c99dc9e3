// End to end on the real HID stack: the shipped DLL, loaded through its exports by a host of ours,
// with a virtual pendant served by Wine's own HID class driver (tests/vhid).
//
//     pendant_e2e.exe PATH_OF_OrvaneK7V.dll GROUP
//
// GROUP is one of: discovery (found among other devices, the first report, a step move, the
// feedback report), unplug (pulled out mid-jog, plugged in again at the same and another port),
// unload (StopPlug and FreeLibrary with a read pending and with the pendant going), rates (10 to
// 250 reports a second), burst (40, 100 and 600 reports between two cycles; 600 overflow the ring),
// stalled-writes (a pendant whose output stalls). Prints one line per check and
// "N passed, N failed"; exits 1 when a check failed, 77 when the virtual pendant cannot be used.
#include <windows.h>
// The device-setup and HID headers need windows.h first; mingw-w64's HID header declares its
// functions without C linkage.
extern "C" {
#include <hidsdi.h>
#include <setupapi.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pendant_host.h"

namespace {

using namespace k7v::e2e;
namespace fields = k7v::host::fields;

// The longest the plug-in may hold the host's thread in one message: the cycle's 5 ms wait for a
// report, and room for a loaded machine's scheduling. A blocking write to a stalled pendant holds
// it for seconds.
constexpr double kHoldLimitMs = 60;
// One poll cycle and its wait as Windows runs a 25 ms timer (every 31.25 ms), with room for Wine's
// delivery of the message.
constexpr double kOneCycleMs = 31.25 + 5 + 10;

constexpr int kModeStepX1 = 1;  // function selector positions
constexpr int kModeSpeedJog = 4;
constexpr int kAxisX = 1;  // axis selector position of X

// The plug-in is found at `pendant` and has taken its first report, which moves nothing: no jog,
// no move line ("ENDJOG" for a wheel speed without movement stops, and may come).
bool Connect(PluginHost& plugin, Pendant& pendant)
{
    if (!plugin.AwaitWrites(pendant)) return false;
    const std::size_t from = hostState.calls.size();
    pendant.Send();
    plugin.Ticks(4);
    return FindCode("DOJOG", from) < 0 && MovesOf('X', from).lines == 0 && MovesOf('Y', from).lines == 0 &&
           MovesOf('Z', from).lines == 0;
}

// The pendant plugged in, the plug-in started and connected to it, and five Update calls made (a
// jog waits for three since the last reversal).
void PlugInAndStart(PluginHost& plugin, Pendant& pendant, int wheel)
{
    Check(PlugInPendant(pendant.instance.c_str()), "the virtual pendant is plugged in");
    Check(plugin.Start(), "the plug-in started");
    pendant.fields.wheelCount = wheel;
    Check(Connect(plugin, pendant), "the pendant is found and its first report moves nothing");
    plugin.PumpUntil([&] { return plugin.updateCount >= 5; }, 2000);
}

// A step x1 turn of `counts` on X, and the host's answer: the move line, awaited.
bool StepTurn(PluginHost& plugin, Pendant& pendant, int counts, std::size_t& from)
{
    from = hostState.calls.size();
    pendant.fields.modeSelector = kModeStepX1;
    pendant.fields.axisSelector = kAxisX;
    pendant.Turn(counts, 10);
    return plugin.PumpUntil([&] { return MovesOf('X', from).lines > 0; }, 2000);
}

// Turns the wheel in speed jog, one report a tick, until the host runs the jog ("DOJOG").
bool StartSpeedJog(PluginHost& plugin, Pendant& pendant)
{
    const std::size_t from = hostState.calls.size();
    pendant.fields.modeSelector = kModeSpeedJog;
    pendant.fields.axisSelector = kAxisX;
    for (int i = 0; i < 40 && FindCode("DOJOG", from) < 0; ++i) {
        pendant.Turn(2, 40);
        plugin.Ticks(1);
    }
    return FindCode("DOJOG", from) >= 0;
}

// The jog that was running is stopped: its block says stop, and "ENDJOG" came after the last
// "DOJOG", within `limitMs` of `sinceMs`.
void CheckJogEnded(PluginHost& plugin, double sinceMs, double limitMs, const char* what)
{
    const long lastJog = FindLastCode("DOJOG");
    const long end = lastJog < 0 ? -1 : FindCode("ENDJOG", static_cast<std::size_t>(lastJog));
    const double after = end < 0 ? -1 : hostState.calls[end].atMs - sinceMs;
    Check(end >= 0 && after <= limitMs, "%s: \"ENDJOG\" after the last \"DOJOG\", %.1f ms after it (limit %.0f ms)",
          what, after, limitMs);
    Check(plugin.Get(fields::JogStop[0]) == 1, "%s: the X jog block's stop field is 1", what);
}

// Where the device at `port` stands in the system's list of HID interfaces, or -1.
int EnumerationIndex(const std::string& port)
{
    char path[512];
    if (!VhidDevicePath(port.c_str(), path, sizeof path)) return -1;
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return -1;
    int found = -1;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; found < 0 && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        char buffer[1024];
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr) &&
            lstrcmpiA(detail->DevicePath, path) == 0)
            found = static_cast<int>(i);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// ---- 1 to 3 ----------------------------------------------------------------------------------

void Discovery(PluginHost& plugin)
{
    // Another HID device, added first, is passed over.
    Pendant other{.instance = "0009"};
    Pendant pendant{.instance = "0000"};
    Check(VhidAddDevice(other.instance.c_str(), 0x0001, 0x0001), "a virtual HID device 0001:0001 is plugged in");
    Check(PlugInPendant(pendant.instance.c_str()), "the virtual pendant is plugged in");
    const int otherAt = EnumerationIndex(other.instance), pendantAt = EnumerationIndex(pendant.instance);
    Check(otherAt >= 0 && otherAt < pendantAt, "1. the system lists the other device before the pendant (%d, %d)",
          otherAt, pendantAt);
    Check(plugin.Start(), "the plug-in started");
    Check(plugin.AwaitWrites(pendant), "1. discovery: the plug-in found the pendant and writes its feedback to it");
    Check(other.TakeWrites() == 0, "1. discovery: the other device gets no feedback report");

    // 2. The first report sets the wheel's reference: a counter at 200 moves nothing.
    std::size_t from = hostState.calls.size();
    pendant.fields = {.wheelCount = 200, .wheelSpeed = 0, .axisSelector = kAxisX, .modeSelector = kModeStepX1};
    Check(pendant.Send(), "2. the pendant sends its first report (wheel at 200, step x1 on X)");
    plugin.Ticks(4);
    Check(CountCalls(CallKind::Code, from) == 0 && plugin.Get(fields::JogRun[0]) == 0,
          "2. the first report moves nothing (%ld lines to the host)", CountCalls(CallKind::Code, from));
    Check(StepTurn(plugin, pendant, 3, from), "2. a turn of 3 counts gives a move line");
    const long move = FindCode("G91G1 F100 X 0.0030", from);
    Check(move >= 0, "2. the move line is \"G91G1 F100 X 0.0030\"");
    plugin.Ticks(2);
    Check(move >= 0 && FindCode("G90", static_cast<std::size_t>(move)) == move + 1,
          "2. \"G90\" follows the move line at once");
    Check(MovesOf('X', from).lines == 1, "2. one move line for one turn");

    // 3. The feedback report: LED 800 and the heartbeat that Update advances, byte for byte.
    plugin.updates = false;
    for (int lit = 1; lit >= 0; --lit) {
        hostState.host.led[800] = lit == 1;
        plugin.Update();
        const long n = plugin.updateCount;
        const auto heartbeat = static_cast<unsigned char>(n == 0 ? 1 : 2 + (n - 1) % 254);
        plugin.Ticks(4);
        unsigned char writes[64][4];
        const int count = pendant.TakeWrites(writes, 64);
        // Writes of the cycles before the change may still be on their way; the newest ones carry it.
        int matching = 0;
        for (int i = count - 1;
             i >= 0 && writes[i][0] == lit && writes[i][1] == 0 && writes[i][2] == heartbeat && writes[i][3] == 0; --i)
            ++matching;
        Check(count >= 3 && matching >= 3,
              "3. LED 800 %s, heartbeat %u: the newest feedback writes are %02X %02X %02X %02X (%d of %d match)",
              lit ? "lit" : "dark", heartbeat, lit, 0, heartbeat, 0, matching, count);
    }
    plugin.updates = true;
}

// ---- 4 and 5 ---------------------------------------------------------------------------------

void Unplug(PluginHost& plugin)
{
    Pendant pendant{.instance = "0000"};
    PlugInAndStart(plugin, pendant, 10);

    // A step move saves DRO 818 and 821; without Update calls the wheel never counts as rested,
    // so they stay saved until the pendant goes.
    plugin.updates = false;
    std::size_t from = 0;
    Check(StepTurn(plugin, pendant, 3, from) && hostState.host.dro[821] == 100.0,
          "4. a step move set DRO 821 to 100 (the host's 90 is saved)");
    Check(StartSpeedJog(plugin, pendant), "4. the speed jog runs (\"DOJOG\")");
    Check(plugin.Get(fields::JogRun[0]) == 1 && plugin.Get(fields::JogStop[0]) == 0, "4. the X jog block says run");
    Check(hostState.host.dro[821] == 100.0, "4. DRO 821 still holds the step move's 100 while the jog runs");

    const std::size_t beforeRemoval = hostState.calls.size();
    Check(VhidRemove(pendant.instance.c_str()), "4. the pendant is pulled out mid-jog");
    Check(plugin.PumpUntil([] { return watch.removalAtMs >= 0; }, 3000), "4. the removal message reached the plug-in");
    plugin.Ticks(3);
    CheckJogEnded(plugin, watch.removalAtMs, kOneCycleMs, "4. pulled out");
    const long lastJog = FindLastCode("DOJOG", beforeRemoval);
    Check(lastJog < 0 || hostState.calls[lastJog].atMs < watch.removalAtMs,
          "4. no \"DOJOG\" after the removal message");
    Check(hostState.host.dro[821] == 90.0 && hostState.host.dro[818] == 250.0,
          "4. DRO 821 and 818 are given back (821 = %g, 818 = %g)", hostState.host.dro[821], hostState.host.dro[818]);
    plugin.updates = true;

    // 5. Back at the same port: found; a counter that restarted moves nothing; the next turn moves.
    const char* ports[] = {"0000", "0001"};
    for (const char* port : ports) {
        pendant.instance = port;
        watch.arrivalAtMs = -1;
        Check(PlugInPendant(port), "5. the pendant is plugged in at port %s", port);
        pendant.fields.wheelCount = std::strcmp(port, "0000") == 0 ? 77 : 5;
        pendant.fields.modeSelector = kModeStepX1;
        Check(Connect(plugin, pendant), "5. port %s: found again, and its first report (wheel at %d) moves nothing",
              port, pendant.fields.wheelCount);
        Check(watch.arrivalAtMs >= 0, "5. port %s: the arrival message reached the plug-in", port);
        const int before = MovesOf('X').lines;
        Check(StepTurn(plugin, pendant, 2, from) && FindCode("G91G1 F100 X 0.0020", from) >= 0,
              "5. port %s: the next turn of 2 counts moves X by 0.0020", port);
        Check(MovesOf('X').lines == before + 1, "5. port %s: one move line", port);
        if (std::strcmp(port, "0000") == 0) {
            watch.removalAtMs = -1;
            VhidRemove(port);
            Check(plugin.PumpUntil([] { return watch.removalAtMs >= 0; }, 3000), "5. pulled out again");
        }
    }
}

// ---- 6 ---------------------------------------------------------------------------------------

// Memory the heap hands out after the unload, filled with a pattern: a read left pending by the
// plug-in would complete into freed memory, quite likely into one of these blocks.
class FreedMemoryProbe {
public:
    FreedMemoryProbe()
    {
        for (std::size_t size = 16; size <= 4096; size += 16)
            for (int i = 0; i < 4; ++i) {
                auto* block = static_cast<unsigned char*>(std::malloc(size));
                std::memset(block, kPattern, size);
                blocks_.push_back({block, size});
            }
    }
    ~FreedMemoryProbe()
    {
        for (const auto& b : blocks_) std::free(b.first);
    }
    FreedMemoryProbe(const FreedMemoryProbe&) = delete;
    FreedMemoryProbe& operator=(const FreedMemoryProbe&) = delete;
    // Blocks whose pattern something else wrote over.
    int Changed() const
    {
        int changed = 0;
        for (const auto& b : blocks_)
            for (std::size_t i = 0; i < b.second; ++i)
                if (b.first[i] != kPattern) {
                    ++changed;
                    break;
                }
        return changed;
    }

private:
    static constexpr unsigned char kPattern = 0xA5;
    std::vector<std::pair<unsigned char*, std::size_t>> blocks_;
};

struct Removal {
    std::string port;
    static DWORD WINAPI Run(void* self)
    {
        VhidRemove(static_cast<Removal*>(self)->port.c_str());
        return 0;
    }
};

void Unload(PluginHost& plugin, const char* dllPath)
{
    Pendant pendant{.instance = "0000"};
    Check(PlugInPendant(pendant.instance.c_str()), "the virtual pendant is plugged in");

    enum Round { kStopThenFree, kPulledThenStop, kPulledDuringStop, kFreeWithoutStop };
    const char* names[] = {"StopPlug, then FreeLibrary, with a read pending",
                           "the pendant pulled out, then at once StopPlug and FreeLibrary",
                           "the pendant pulled out by another thread while StopPlug and FreeLibrary run",
                           "FreeLibrary without StopPlug, with a read pending"};
    for (int round = kStopThenFree; round <= kFreeWithoutStop; ++round) {
        const char* what = names[round];
        if (round > 0) Check(plugin.Load(dllPath), "6. the DLL is loaded again");
        Check(plugin.Start(), "6. %s: started", what);
        pendant.fields.wheelCount = 40 + round;
        Check(Connect(plugin, pendant), "6. %s: connected", what);
        std::size_t from = 0;
        Check(StepTurn(plugin, pendant, 1, from), "6. %s: a turn moves", what);
        plugin.Ticks(2);  // a read is outstanding now: no report is on its way

        Removal removal{pendant.instance};
        HANDLE thread = nullptr;
        if (round == kPulledThenStop) VhidRemove(pendant.instance.c_str());
        if (round == kPulledDuringStop) thread = CreateThread(nullptr, 0, Removal::Run, &removal, 0, nullptr);
        if (round != kFreeWithoutStop) plugin.Stop();
        Check(plugin.Unload(), "6. %s: FreeLibrary returns", what);
        if (thread) {
            WaitForSingleObject(thread, 15000);
            CloseHandle(thread);
        }
        Check(GetDlgItem(plugin.Window(), 1) == nullptr, "6. %s: the hidden window is gone", what);
        Check(GetModuleHandleA("OrvaneK7V.dll") == nullptr, "6. %s: the library is unloaded", what);
        // Reports for a read that must no longer exist, and the messages of the removal.
        const FreedMemoryProbe probe;
        if (round == kPulledThenStop || round == kPulledDuringStop)
            Check(PlugInPendant(pendant.instance.c_str()), "6. plugged in again");
        const std::size_t calls = hostState.calls.size();
        for (int i = 0; i < 5; ++i) pendant.Turn(1, 10);
        plugin.Run(300);
        Check(hostState.calls.size() == calls, "6. %s: no host call after the unload", what);
        Check(probe.Changed() == 0, "6. %s: nothing was written into memory freed by the unload (%d blocks)", what,
              probe.Changed());
        Check(HeapValidate(GetProcessHeap(), 0, nullptr) != FALSE, "6. %s: the process heap is whole", what);
    }
}

// ---- 7 ---------------------------------------------------------------------------------------

// Feeds the pendant's reports from a thread of its own at a fixed rate, as the device would: the
// wheel turns one count a report for `turnMs`, then rests while the pendant goes on sending.
struct Feeder {
    Feeder(Pendant* p, int rate, double turn, double rest) : pendant(p), rateHz(rate), turnMs(turn), restMs(rest) {}
    ~Feeder() { CloseHandle(done); }
    Pendant* pendant;
    int rateHz;
    double turnMs, restMs;
    int counts = 0;             // counts turned, one a report
    double lastTurnAtMs = -1;   // when the last turning report was made
    std::vector<double> fedAt;  // each turning report
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    static void Make(unsigned index, unsigned char report[7], void* self)
    {
        auto& f = *static_cast<Feeder*>(self);
        k7v::control::ReportFields& fields = f.pendant->fields;
        if (index < f.turnReports) {
            fields.wheelCount = (fields.wheelCount + 1) & 0xFF;
            fields.wheelSpeed = 20;
            f.fedAt.push_back(NowMs());
        } else {
            fields.wheelSpeed = 0;
        }
        std::uint8_t bytes[k7v::control::kReportSize];
        k7v::control::EncodeFields(fields, bytes);
        std::memcpy(report, bytes + 1, 7);
    }
    static DWORD WINAPI Run(void* self)
    {
        auto& f = *static_cast<Feeder*>(self);
        const char* port = f.pendant->instance.c_str();
        f.turnReports = static_cast<unsigned>(f.rateHz * f.turnMs / 1000);
        const int fed = VhidFeedAtRate(port, f.rateHz, static_cast<unsigned>(f.turnMs + f.restMs), Make, &f);
        // A report is made just before it is fed; one that could not be fed did not turn the wheel.
        if (fed >= 0 && static_cast<std::size_t>(fed) < f.fedAt.size()) f.fedAt.resize(fed);
        f.counts = static_cast<int>(f.fedAt.size());
        if (!f.fedAt.empty()) f.lastTurnAtMs = f.fedAt.back();
        SetEvent(f.done);
        return 0;
    }

private:
    unsigned turnReports = 0;
};

void Rates(PluginHost& plugin)
{
    Pendant pendant{.instance = "0000"};
    PlugInAndStart(plugin, pendant, 0);
    std::printf(
        "| rate Hz | reports | counts turned / moved | backward | age mean / max ms |"
        " last move after last turn ms | ENDJOG after last turn ms | tick mean / max ms |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int rate : {10, 40, 100, 250}) {
        // Step x1: every count moves once, and the moves stop with the wheel.
        pendant.fields.modeSelector = kModeStepX1;
        pendant.fields.axisSelector = kAxisX;
        pendant.Rest();
        plugin.Ticks(3);
        const std::size_t from = hostState.calls.size();
        const std::size_t ticksFrom = watch.tickStarts.size();
        Feeder feeder(&pendant, rate, 2000, 300);
        HANDLE thread = CreateThread(nullptr, 0, Feeder::Run, &feeder, 0, nullptr);
        plugin.PumpUntil([&] { return WaitForSingleObject(feeder.done, 0) == WAIT_OBJECT_0; }, 6000);
        plugin.Ticks(4);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        const Moves moves = MovesOf('X', from);
        // The age of what each move line decoded: the newest report fed before it.
        double ageSum = 0, ageMax = 0;
        int ages = 0;
        for (std::size_t i = from; i < hostState.calls.size(); ++i) {
            const HostCall& c = hostState.calls[i];
            if (c.kind != CallKind::Code || std::strncmp(c.text, "G91G1", 5) != 0) continue;
            double newest = -1;
            for (double t : feeder.fedAt)
                if (t <= c.atMs) newest = t;
            if (newest < 0) continue;
            ageSum += c.atMs - newest;
            ageMax = c.atMs - newest > ageMax ? c.atMs - newest : ageMax;
            ++ages;
        }
        // The cycle that must take the last turning report: the first to start 5 ms after it was
        // fed (the system may take that long to hand it on); moves must end with that cycle.
        double deadline = -1, tickSum = 0, tickMax = 0;
        for (std::size_t i = ticksFrom; i < watch.tickStarts.size(); ++i) {
            if (deadline < 0 && watch.tickStarts[i] >= feeder.lastTurnAtMs + 5) deadline = watch.tickEnds[i];
            if (i > ticksFrom) {
                const double period = watch.tickStarts[i] - watch.tickStarts[i - 1];
                tickSum += period;
                tickMax = period > tickMax ? period : tickMax;
            }
        }
        const double tickMean = tickSum / static_cast<double>(watch.tickStarts.size() - ticksFrom - 1);

        // Speed jog: the jog ends with the wheel.
        pendant.fields.modeSelector = kModeSpeedJog;
        pendant.Rest();
        plugin.Ticks(3);
        const std::size_t jogFrom = hostState.calls.size();
        Feeder jog(&pendant, rate, 600, 300);
        thread = CreateThread(nullptr, 0, Feeder::Run, &jog, 0, nullptr);
        plugin.PumpUntil([&] { return WaitForSingleObject(jog.done, 0) == WAIT_OBJECT_0; }, 4000);
        plugin.Ticks(4);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        const long lastJog = FindLastCode("DOJOG", jogFrom);
        const long endJog = lastJog < 0 ? -1 : FindCode("ENDJOG", static_cast<std::size_t>(lastJog));
        const double jogEnd = endJog < 0 ? -1 : hostState.calls[endJog].atMs - jog.lastTurnAtMs;

        std::printf("| %d | %zu | %d / %d | %d | %.1f / %.1f | %.1f | %.1f | %.1f / %.1f |\n", rate,
                    feeder.fedAt.size(), feeder.counts, moves.Counts(kStepX1), moves.backward,
                    ages ? ageSum / ages : 0.0, ageMax, moves.lastAtMs - feeder.lastTurnAtMs, jogEnd, tickMean,
                    tickMax);
        Check(moves.Counts(kStepX1) == feeder.counts && moves.backward == 0,
              "7. %d Hz: the step moves add up to the %d counts turned (%d), none backwards", rate, feeder.counts,
              moves.Counts(kStepX1));
        Check(deadline > 0 && moves.lastAtMs <= deadline,
              "7. %d Hz: the last move line comes by the end of the first cycle after the last turning report "
              "(%.1f ms after it)",
              rate, moves.lastAtMs - feeder.lastTurnAtMs);
        // The jog's movement check looks at two cycles, so the jog may run one cycle longer than the moves.
        Check(lastJog >= 0 && endJog >= 0 && jogEnd <= 2 * kOneCycleMs + 25,
              "7. %d Hz: the speed jog ran, and \"ENDJOG\" came %.1f ms after the last turning report", rate, jogEnd);
    }
}

// ---- 8 ---------------------------------------------------------------------------------------

struct Burst {
    Pendant* pendant;
    int reports;
    int fed = 0;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Burst() { CloseHandle(done); }
    static DWORD WINAPI Run(void* self)
    {
        auto& b = *static_cast<Burst*>(self);
        for (int i = 0; i < b.reports; ++i) b.fed += b.pendant->Turn(1, 20);
        SetEvent(b.done);
        return 0;
    }
};

void BurstOfReports(PluginHost& plugin)
{
    Pendant pendant{.instance = "0000"};
    PlugInAndStart(plugin, pendant, 0);

    // The plug-in asks for a ring of 512 reports; 600 overflow it, and hidclass then hands the
    // oldest survivor out last: that cycle must move nothing, and the next report read is the
    // wheel's reference again.
    constexpr int kRing = 512;
    for (int reports : {40, 100, 600}) {
        const bool overflows = reports > kRing;
        pendant.Rest();
        plugin.Ticks(3);
        const std::size_t from = hostState.calls.size();
        // The host's thread is busy while the pendant sends: no cycle runs until it is done.
        Burst burst{&pendant, reports};
        HANDLE thread = CreateThread(nullptr, 0, Burst::Run, &burst, 0, nullptr);
        const bool fed = WaitForSingleObject(burst.done, 10000) == WAIT_OBJECT_0;
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        Check(fed && burst.fed == reports, "8. %d reports of one count each sent while the host's thread is busy (%d)",
              reports, burst.fed);
        plugin.Ticks(6);
        const Moves moves = MovesOf('X', from);
        const int expected = overflows ? 0 : reports;
        Check(moves.Counts(kStepX1) == expected && moves.backward == 0,
              "8. %d reports: the moves add up to %d counts (%d), none backwards (%d)", reports, expected,
              moves.Counts(kStepX1), moves.backward);
        // Had an older report been decoded last, the wheel's reference would stand behind the
        // newest, and the next turn would move by the difference as well. After an overflow the
        // first report read only sets the reference.
        const std::size_t next = hostState.calls.size();
        if (overflows) {
            pendant.Turn(1, 20);
            plugin.Ticks(4);
        }
        pendant.Turn(1, 20);
        plugin.Ticks(4);
        Check(MovesOf('X', next).Counts(kStepX1) == 1,
              "8. %d reports: the newest was decoded: one more count moves exactly one count (%d)", reports,
              MovesOf('X', next).Counts(kStepX1));
    }
}

// ---- 9 ---------------------------------------------------------------------------------------

// Lets the pendant's output go again at a deadline, should the host's thread be held past it.
struct Release {
    std::string instance;
    double atMs;
    volatile LONG released = 0;
    volatile LONG byWatchdog = 0;
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Release() { CloseHandle(cancel); }
    static DWORD WINAPI Run(void* self)
    {
        auto& r = *static_cast<Release*>(self);
        const double wait = r.atMs - NowMs();
        if (WaitForSingleObject(r.cancel, wait > 0 ? static_cast<DWORD>(wait) : 0) == WAIT_TIMEOUT &&
            InterlockedExchange(&r.released, 1) == 0) {
            VhidHoldWrites(r.instance.c_str(), false);
            r.byWatchdog = 1;
        }
        return 0;
    }
    void Now()
    {
        SetEvent(cancel);
        if (InterlockedExchange(&released, 1) == 0) VhidHoldWrites(instance.c_str(), false);
    }
};

void StalledWrites(PluginHost& plugin)
{
    Pendant pendant{.instance = "0000"};
    PlugInAndStart(plugin, pendant, 100);

    for (int pulled = 0; pulled <= 1; ++pulled) {
        const char* what = pulled ? "stalled output, pulled out" : "stalled output";
        Check(StartSpeedJog(plugin, pendant), "9. %s: the speed jog runs", what);
        Check(VhidHoldWrites(pendant.instance.c_str(), true), "9. %s: the pendant's output stalls", what);
        Release release{pendant.instance, NowMs() + 4000};
        HANDLE thread = CreateThread(nullptr, 0, Release::Run, &release, 0, nullptr);
        watch.ResetLongest();
        const long ticksBefore = watch.ticks;
        const double stallStart = NowMs();

        // The wheel turns on for a while, then rests (or the pendant is pulled out).
        for (int i = 0; i < 10; ++i) {
            pendant.Turn(2, 40);
            plugin.Ticks(1, 1000);
        }
        double stopAt = NowMs();
        if (pulled) {
            watch.removalAtMs = -1;
            VhidRemove(pendant.instance.c_str());
            plugin.PumpUntil([] { return watch.removalAtMs >= 0; }, 3000);
            stopAt = watch.removalAtMs;
        } else {
            pendant.Rest();
        }
        plugin.PumpUntil([&] { return NowMs() - stallStart >= 1500; }, 2000);
        const long ticks = watch.ticks - ticksBefore;
        const double longest = watch.longestMs;
        const bool watchdog = release.byWatchdog != 0;
        release.Now();
        WaitForSingleObject(thread, 6000);
        CloseHandle(thread);

        Check(!watchdog && longest <= kHoldLimitMs,
              "9. %s: the plug-in held the host's thread at most %.1f ms in one message (limit %.0f ms)", what, longest,
              kHoldLimitMs);
        Check(ticks >= 30, "9. %s: the poll cycle kept running on the host's thread (%ld ticks in 1.5 s)", what, ticks);
        CheckJogEnded(plugin, stopAt, kOneCycleMs + 25,
                      pulled ? "9. pulled out during the stall" : "9. the wheel rests during the stall");

        // Everything recovers once the writes complete again.
        if (pulled) {
            Check(PlugInPendant(pendant.instance.c_str()), "9. plugged in again");
            Check(Connect(plugin, pendant), "9. %s: found again, the first report moves nothing", what);
        }
        Check(plugin.AwaitWrites(pendant, 3000), "9. %s: feedback writes reach the pendant again", what);
        std::size_t from = 0;
        Check(StepTurn(plugin, pendant, 1, from), "9. %s: a turn moves again", what);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::printf("usage: pendant_e2e <OrvaneK7V.dll> discovery|unplug|unload|rates|burst|stalled-writes\n");
        return 2;
    }
    const std::string group = argv[2];
    if (!ClearVirtualDevices()) {
        std::printf("skipped: the virtual pendant's control device is not there (is the driver installed?)\n");
        return 77;
    }
    PluginHost plugin;
    Check(plugin.Load(argv[1]), "the DLL is loaded, its exports resolved and SetProName answered");
    if (k7v::e2e::failed) return Summary();

    if (group == "discovery") {
        Discovery(plugin);
    } else if (group == "unplug") {
        Unplug(plugin);
    } else if (group == "unload") {
        Unload(plugin, argv[1]);
    } else if (group == "rates") {
        Rates(plugin);
    } else if (group == "burst") {
        BurstOfReports(plugin);
    } else if (group == "stalled-writes") {
        StalledWrites(plugin);
    } else {
        std::printf("unknown group %s\n", group.c_str());
        return 2;
    }
    if (plugin.Loaded()) plugin.Stop();
    plugin.Unload();
    VhidRemoveAll();
    return Summary();
}
