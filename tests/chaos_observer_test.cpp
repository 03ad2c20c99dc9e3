// The host-side invariants that the fuzz targets and chaos check: each fault pattern must be seen,
// and the sound sequences must pass, or the random harnesses would pass broken code silently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host_observer.h"
#include "session.h"
#include "trace_check.h"

namespace k7v::chaos {
namespace {

// One scripted host-side event. The meaning of a, b and c depends on the kind: Block takes all
// three, a button or DRO event uses only a, and the DRO events also carry value.
struct Ev {
    enum Kind { kBlock, kCode, kButton, kSetDro, kGetDro, kConnect, kMoved, kHostStop, kStill } kind;
    int a = 0, b = 0, c = 0;
    const char* text = "";
    double value = 0.0;
};

// Aggregate order puts axis, stop and run into a, b and c.
Ev Blk(int axis, int stop, int run)
{
    return {Ev::kBlock, axis, stop, run};
}
// text is the fifth member, so the three zeros fill a, b and c.
Ev Cmd(const char* line)
{
    return {Ev::kCode, 0, 0, 0, line};
}
// The button code lands in a; b, c, text and value keep their defaults.
Ev Btn(int code)
{
    return {Ev::kButton, code};
}

// broken names the single invariant the sequence must violate.
struct Case {
    const char* name;
    std::vector<Ev> events;
    const char* broken;  // null: every invariant holds
};

TEST(HostObserver, SeesEachFaultAndPassesTheSoundSequences)
{
    const double inf = INFINITY;
    // Shared opening: a connection, a wheel movement, then button 204 with a running block and
    // DOJOG, so a jog is under way. Each tail only decides how it ends.
    const std::vector<Ev> jogging = {{Ev::kConnect}, {Ev::kMoved}, Btn(204), Blk(0, 0, 1), Cmd("DOJOG")};
    // Copies the opening and appends the tail, so every case starts from the same running jog.
    auto with = [&](std::vector<Ev> tail) {
        std::vector<Ev> all = jogging;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case cases[] = {
        {"a burst stopped and ended", with({Blk(0, 1, 1), Cmd("ENDJOG"), Btn(205), {Ev::kStill}}), nullptr},
        {"a burst ended with the axis still running", with({Btn(205)}), kJogStopped},
        {"a jog still running after a rest", with({{Ev::kStill}}), kJogStopped},
        {"a DoButton(205) still owed after a rest", with({Blk(0, 1, 1), Cmd("ENDJOG"), {Ev::kStill}}), kJogStopped},
        {"the host's own stop ends the jog", with({{Ev::kHostStop}, Btn(205), {Ev::kStill}}), nullptr},
        {"a jog before the wheel moved", {{Ev::kConnect}, Blk(2, 0, 1), Cmd("DOJOG")}, kNoMoveWithoutWheel},
        {"a move line after a new connection",
         {{Ev::kMoved}, {Ev::kConnect}, Cmd("G91G1 F100 X 0.0030")},
         kNoMoveWithoutWheel},
        {"a move line after the wheel moved", {{Ev::kConnect}, {Ev::kMoved}, Cmd("G91G1 F100 X 0.0030")}, nullptr},
        {"a line with a number that is not finite", {{Ev::kMoved}, Cmd("G91G1 F100 X nan")}, kFiniteValues},
        {"an infinity written to a DRO", {{Ev::kSetDro, 3, 0, 0, "", -inf}}, kFiniteValues},
        {"the host's own infinity written back",
         {{Ev::kGetDro, 818, 0, 0, "", inf}, {Ev::kSetDro, 818, 0, 0, "", inf}},
         nullptr},
        {"a DoButton(205) without a DoButton(204)", {Btn(205)}, kBurstButtons},
    };
    // A fresh observer per case keeps one case's violations from counting against the next.
    for (const Case& c : cases) {
        HostObserver o;
        for (const Ev& e : c.events) {
            switch (e.kind) {
                case Ev::kBlock:
                    o.Block(e.a, e.b, e.c);
                    break;
                case Ev::kCode:
                    o.Code(0, e.text);
                    break;
                case Ev::kButton:
                    o.DoButton(0, e.a);
                    break;
                case Ev::kSetDro:
                    o.SetDro(0, e.a, e.value);
                    break;
                case Ev::kGetDro:
                    o.GetDro(e.a, e.value);
                    break;
                case Ev::kConnect:
                    o.Connected();
                    break;
                case Ev::kMoved:
                    o.WheelMoved();
                    break;
                case Ev::kHostStop:
                    o.HostStopped();
                    break;
                case Ev::kStill:
                    o.MustBeStill(0, "a rest");
                    break;
            }
        }
        // A broken case must show exactly one kind of violation, the named one. ASSERT returns
        // from the whole test, so a wrong count also skips the remaining cases.
        if (c.broken) {
            ASSERT_EQ(o.Kinds(), 1) << c.name;
            EXPECT_STREQ(o.Violations()[0].invariant, c.broken) << c.name;
        } else {
            // The ternary reads the first violation's detail only when there is one, so a passing
            // case never indexes an empty list.
            EXPECT_EQ(o.Kinds(), 0) << c.name << ": " << (o.Kinds() ? o.Violations()[0].detail : "");
        }
    }
}

// The facts laid into a trace by time: a rest is judged after the calls of its cycle, a wheel
// movement before them.
TEST(TraceCheck, LaysTheSessionsFactsIntoTheTraceByTime)
{
    // With 25 ms ticks, the turn is read at the second tick (50 ms). The rest is judged at the
    // last tick: 75, 100 and 125 from tick 3, then 150.
    const hostsim::Session session = hostsim::ParseSession(
        "pendant\nstart\nreport wheel=0 function=4\ntick\nturn +3 speed=50\ntick\nrest\ntick 3\nupdate 3\ntick\n", "s");
    const std::vector<Fact> facts = FactsOf(session);
    ASSERT_GE(facts.size(), 3u);
    EXPECT_EQ(facts[0].kind, Fact::Kind::Connected);
    EXPECT_EQ(facts[1].kind, Fact::Kind::WheelMoved);
    EXPECT_EQ(facts[1].ms, 50);
    EXPECT_EQ(facts.back().kind, Fact::Kind::Rested);
    EXPECT_EQ(facts.back().ms, 150);

    // A jog started at 50 ms that the session ends without stopping.
    const std::string running =
        "     50 ms  JogBlock(X dir=0 vel=5 limit=9 aux=0 stop=0 run=1)\n     50 ms  Code(DOJOG)\n"
        "-- session complete: 2 host calls\n";
    HostObserver left;
    // The call returns true even though the observer records a violation. Broken invariants are
    // reported through the observer, not through the return value.
    EXPECT_TRUE(CheckTrace(running, facts, left));
    ASSERT_EQ(left.Kinds(), 1);
    EXPECT_STREQ(left.Violations()[0].invariant, kJogStopped);

    HostObserver stopped;
    // Replacing the ending with a stop block and ENDJOG at 75 ms stops the jog before the 150 ms
    // rest, so nothing is reported.
    CheckTrace(running.substr(0, running.find("-- session")) +
                   "     75 ms  JogBlock(X dir=0 vel=5 limit=9 aux=0 stop=1 run=1)\n     75 ms  Code(ENDJOG)\n",
               facts, stopped);
    EXPECT_EQ(stopped.Kinds(), 0);
}

// The oracle's own wheel model: the cycles in which the wheel moves the machine.
TEST(TraceCheck, WorksTheWheelOutByItsOwnModel)
{
    const struct {
        const char* name;
        const char* steps;  // after a first report (function 1, wheel 0) and its tick at 25 ms
        std::vector<std::int64_t> moved;
    } cases[] = {
        {"at most 127 counts a cycle", "turn +100\nturn +100\ntick 3\n", {50, 75}},
        {"backwards across the wrap", "turn -100\nturn -100\ntick 3\n", {50, 75}},
        {"half a turn tells no direction", "report wheel=128\ntick 2\n", {}},
        {"no more than two cycles kept", "turn +100\nturn +100\nturn +100\ntick 4\n", {50, 75}},
        {"a selector that moves forfeits what is owed",
         "turn +100\nturn +100\ntick\nreport function=2\ntick 2\n",
         {50}},
        {"a cycle without a report gives what is owed", "turn +60\nturn +60\nturn +60\ntick\ntick\n", {50, 75}},
        {"a replug takes a new reference", "unplug\nreplug\nreport wheel=90\ntick\nturn +1\ntick\n", {75}},
    };
    // Each case runs after the same first report and its 25 ms tick, so the expected times count
    // from there: 50, 75 and so on.
    for (const auto& c : cases) {
        const hostsim::Session session =
            hostsim::ParseSession(std::string("pendant\nstart\nreport wheel=0 function=1\ntick\n") + c.steps, "s");
        std::vector<std::int64_t> moved;
        // Only the times of WheelMoved facts are compared; the other facts are ignored.
        for (const Fact& f : FactsOf(session))
            if (f.kind == Fact::Kind::WheelMoved) moved.push_back(f.ms);
        EXPECT_EQ(moved, c.moved) << c.name;
    }

    // The turn after a connection's first report moves in the cycle that read both.
    std::vector<std::int64_t> moved;
    // The turn comes before any tick, so the first tick at 25 ms reads both the first report and
    // the turn.
    for (const Fact& f :
         FactsOf(hostsim::ParseSession("pendant\nstart\nreport wheel=0 function=1\nturn +5\ntick 2\n", "s")))
        if (f.kind == Fact::Kind::WheelMoved) moved.push_back(f.ms);
    EXPECT_EQ(moved, std::vector<std::int64_t>{25});
}

}  // namespace
}  // namespace k7v::chaos
