// How far behind the pendant the plug-in runs: a simulated pendant sends reports at a fixed rate
// while the window polls, reads every report the system holds and decodes the newest. The plug-in
// asks the system to keep 512 unread reports; a reader that fell behind would find them ever older,
// and lose the oldest once that ring is full. Every figure comes from the simulated clock: nothing sleeps,
// nothing is timed.
//
// The host's thread delivers the poll timer. Windows rounds a 25 ms SetTimer up to whole ticks of
// its 15.625 ms clock, so the cycle really runs every 31.25 ms; both periods are run. A host whose
// thread is busy (a long message, a modal loop that does not pump) stalls the thread: WM_TIMER is
// generated only when the queue is read, so every tick that falls due during a stall comes as one
// tick when it ends, and the host's Update calls wait the same way. Stalls of 100 and 500 ms are
// run during the turn and over the moment the wheel stops.
//
// For each case the wheel turns for kTurnMs, then rests (the pendant goes on sending), once with
// the mode selector on continuous jogging (mode 2, "DOJOG" lines) and once on step jogging
// (mode 9, move lines).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pendant_rig.h"

namespace k7v::bench {
namespace {

constexpr std::int64_t kTurnMs = 3000;         // the wheel turns from 0 to here ...
constexpr std::int64_t kEndMs = 6000;          // ... and rests until here
constexpr std::int64_t kPhaseMs = 7;           // the pendant's first report, off the poll's beat
constexpr int kCountsPerSecond = 120;          // wheel counts while turning
constexpr int kTurningSpeed = 40;              // the pendant's wheel-speed byte while turning
constexpr double kUpdatePeriodMs = 100;        // the host's Update calls
constexpr std::int64_t kScheduleAheadMs = 40;  // reports handed to the bus ahead of the clock
constexpr double kCountDistance = 0.001;       // mode 9 with the default (fine) step sizes
constexpr int kCountsTurned = static_cast<int>(kTurnMs * kCountsPerSecond / 1000);

struct Case {
    double tickMs = device::kPollPeriodMs;
    std::int64_t stallMs = 0;    // the host's thread is busy for this long ...
    std::int64_t stallAtMs = 0;  // ... from here
    bool StallSpansStop() const { return stallMs > 0 && stallAtMs <= kTurnMs && kTurnMs < stallAtMs + stallMs; }
    // Motion is measured from the wheel's stop, or from the stall's end when the host could not run then.
    std::int64_t StopReferenceMs() const { return StallSpansStop() ? stallAtMs + stallMs : kTurnMs; }
};

struct Run {
    std::uint64_t sent = 0, decoded = 0, dropped = 0;
    double ageMean = 0, ageMax = 0;        // age of a report when first decoded
    std::uint64_t behindNewest = 0;        // cycles that decoded an older report than the newest sent
    std::int64_t jogEndAfterStopMs = -1;   // mode 2: the "ENDJOG" after the last "DOJOG"; -1: never
    std::int64_t lastMoveAfterStopMs = 0;  // mode 9: the last move line
    int countsMoved = 0;
    int countsAfterFirstCycle = 0;  // turned after the newest report the first cycle read
    std::uint64_t backwardMoves = 0;
    std::uint64_t faults = 0;
};

// One timer of the host's thread: due every `periodMs`, delivered late while the thread stalls.
struct HostTimer {
    double periodMs;
    double nextMs;
    // The time the thread takes the next tick, moving the schedule past it.
    std::int64_t Take(const Case& c)
    {
        auto at = static_cast<std::int64_t>(std::floor(nextMs));
        const std::int64_t stallEnd = c.stallAtMs + c.stallMs;
        if (c.stallMs > 0 && at >= c.stallAtMs && at < stallEnd) {
            // Every tick due during the stall is one WM_TIMER at its end.
            while (nextMs < static_cast<double>(stallEnd)) nextMs += periodMs;
            return stallEnd;
        }
        nextMs += periodMs;
        return at;
    }
};

Run Simulate(const Case& c, int rateHz, int modeSelector)
{
    PendantRig rig;
    Run run;
    if (!rig.connected || rig.settings.Stepsize == 1) {
        run.faults = 1;
        return run;
    }
    g_tally.sumMoves = true;
    const std::int64_t periodMs = 1000 / rateHz;
    std::vector<std::int64_t> sentAt(1, -1);  // by sequence number; 0 is "no report yet"

    auto controlsAt = [&](std::int64_t t, std::uint32_t sequence) {
        const bool turning = t < kTurnMs;
        const std::int64_t counts = std::min(t, kTurnMs) * kCountsPerSecond / 1000;
        return PendantControls{.wheel = static_cast<int>(counts),
                               .speed = turning ? kTurningSpeed : 0,
                               .axisSelector = 1,
                               .modeSelector = modeSelector,
                               .sequence = sequence};
    };

    HostTimer poll{c.tickMs, c.tickMs};
    HostTimer update{kUpdatePeriodMs, kUpdatePeriodMs};
    std::int64_t nextSendMs = kPhaseMs;
    std::uint32_t lastDecoded = 0;
    double ageSum = 0;
    for (;;) {
        const bool isPoll = std::floor(poll.nextMs) <= std::floor(update.nextMs);
        const std::int64_t at = (isPoll ? poll : update).Take(c);
        if (at >= kEndMs) break;
        // The pendant's reports up to a little past this moment, each arriving at its own time.
        while (nextSendMs <= at + kScheduleAheadMs) {
            const auto sequence = static_cast<std::uint32_t>(sentAt.size());
            sentAt.push_back(nextSendMs);
            rig.SendAt(controlsAt(nextSendMs, sequence), nextSendMs);
            nextSendMs += periodMs;
        }
        if (at > rig.bus.Now()) rig.bus.Advance(at - rig.bus.Now());
        g_tally.now = rig.bus.Now();
        if (!isPoll) {
            rig.lasting.ticks.OnUpdate();
            continue;
        }
        rig.window->Tick();

        const std::uint32_t decoded = PendantControls::SequenceOf(rig.port->LastReportRead());
        std::uint32_t newestSent = 0;
        for (std::uint32_t s = static_cast<std::uint32_t>(sentAt.size()) - 1; s > 0; --s)
            if (sentAt[s] <= g_tally.now) {
                newestSent = s;
                break;
            }
        if (decoded < newestSent) ++run.behindNewest;
        if (decoded == 0 || decoded == lastDecoded) continue;
        if (lastDecoded == 0) run.countsAfterFirstCycle = kCountsTurned - controlsAt(sentAt[decoded], decoded).wheel;
        // A report taken within the 5 ms wait is decoded as it arrives, so its age is 0.
        const double age = static_cast<double>(std::max<std::int64_t>(0, g_tally.now - sentAt[decoded]));
        ++run.decoded;
        ageSum += age;
        run.ageMax = std::max(run.ageMax, age);
        lastDecoded = decoded;
    }
    for (std::size_t s = 1; s < sentAt.size(); ++s)
        if (sentAt[s] <= rig.bus.Now()) ++run.sent;
    run.dropped = rig.pendant->reportsDropped;
    run.ageMean = run.decoded ? ageSum / static_cast<double>(run.decoded) : 0;
    const std::int64_t reference = c.StopReferenceMs();
    if (modeSelector == 4) {
        if (g_tally.lastJogAt < 0) run.faults += 1;  // the run never jogged: the figures would mean nothing
        if (g_tally.endJogAt >= 0) run.jogEndAfterStopMs = std::max<std::int64_t>(0, g_tally.endJogAt - reference);
    } else {
        if (g_tally.lastMoveAt < 0) run.faults += 1;
        run.lastMoveAfterStopMs = std::max<std::int64_t>(0, g_tally.lastMoveAt - reference);
        run.countsMoved = static_cast<int>(std::lround(std::fabs(g_tally.moveSum) / kCountDistance));
        run.backwardMoves = std::min(g_tally.movesUp, g_tally.movesDown);
    }
    run.faults += static_cast<std::uint64_t>(rig.bus.faults.Total());
    return run;
}

std::string StallText(const Case& c)
{
    if (c.stallMs == 0) return "none";
    return std::to_string(c.stallMs) + " ms " + (c.StallSpansStop() ? "over the stop" : "in the turn");
}

}  // namespace
}  // namespace k7v::bench

int main()
{
    using namespace k7v::bench;
    std::printf(
        "Report lag: the pendant sends at a fixed rate, the plug-in polls on the host's thread, reads every\n"
        "report of its %u-report input ring and decodes the newest, waiting at most %lld ms. The wheel turns\n"
        "%d counts in %lld ms, then rests; simulated time. A host stall delays every tick due in it to its end.\n"
        "Targets: a report at most one tick + %lld ms old when decoded; the jog ended and the last move line\n"
        "sent within one tick of the wheel's stop (of the stall's end when the wheel stopped during it);\n"
        "the step moves add up to the counts turned.\n\n",
        k7v::device::kWantedInputRing, static_cast<long long>(k7v::device::kReportWaitMs), kCountsTurned,
        static_cast<long long>(kTurnMs), static_cast<long long>(k7v::device::kReportWaitMs));
    std::printf(
        "| tick ms | host stall | rate Hz | sent | decoded | dropped | age mean / max ms | cycles behind newest |"
        " counts turned / moved / after the first cycle | ENDJOG after stop ms | last move after stop ms | targets "
        "|\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    const double realTick = 31.25;  // a 25 ms SetTimer at the default 15.625 ms timer resolution
    const Case cases[] = {
        {.tickMs = 25},
        {.tickMs = realTick},
        {.tickMs = realTick, .stallMs = 100, .stallAtMs = 1500},
        {.tickMs = realTick, .stallMs = 500, .stallAtMs = 1500},
        {.tickMs = realTick, .stallMs = 100, .stallAtMs = kTurnMs - 50},
        {.tickMs = realTick, .stallMs = 500, .stallAtMs = kTurnMs - 50},
    };
    int status = 0;
    int missed = 0;
    for (const Case& c : cases) {
        for (int rate : {10, 40, 100, 250}) {
            const Run jog = Simulate(c, rate, 4);   // mode 2
            const Run step = Simulate(c, rate, 1);  // mode 9
            const double ageMax = std::max(jog.ageMax, step.ageMax);
            std::string targets;
            if (ageMax > c.tickMs + static_cast<double>(k7v::device::kReportWaitMs)) targets += " age";
            if (jog.jogEndAfterStopMs < 0 || static_cast<double>(jog.jogEndAfterStopMs) > c.tickMs)
                targets += " ENDJOG";
            if (static_cast<double>(step.lastMoveAfterStopMs) > c.tickMs) targets += " moves";
            if (step.countsMoved != kCountsTurned || step.backwardMoves) targets += " counts";
            if (!targets.empty()) ++missed;
            const std::string endJog = jog.jogEndAfterStopMs < 0 ? "never" : std::to_string(jog.jogEndAfterStopMs);
            std::printf("| %g | %s | %d | %llu | %llu | %llu | %.1f / %.0f | %llu | %d / %d / %d | %s | %lld | %s |\n",
                        c.tickMs, StallText(c).c_str(), rate, static_cast<unsigned long long>(jog.sent),
                        static_cast<unsigned long long>(jog.decoded), static_cast<unsigned long long>(jog.dropped),
                        jog.ageMean, ageMax, static_cast<unsigned long long>(jog.behindNewest + step.behindNewest),
                        kCountsTurned, step.countsMoved, step.countsAfterFirstCycle, endJog.c_str(),
                        static_cast<long long>(step.lastMoveAfterStopMs),
                        targets.empty() ? "met" : ("missed:" + targets).c_str());
            if (jog.faults || step.faults) {
                std::fprintf(stderr, "report_lag: the %d Hz run went wrong (no pendant, no motion or a bus misuse)\n",
                             rate);
                status = 1;
            }
        }
    }
    std::printf("\n%d of %zu rows miss a target. Times after the stop below 0 are shown as 0.\n", missed,
                std::size(cases) * 4);
    return status;
}
