#include "trace_check.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>

#include "device/shuttle_win.h"

namespace k7v::chaos {
namespace {

using hostsim::Op;

// The wheel counts down from the last cycle with a wheel speed, as the plug-in's tick counter
// does: three host updates, then one poll cycle ends the burst.
constexpr int kUpdatesToRest = 3;
// Two cycles without a count change stop the jog.
constexpr int kStillCyclesToStop = 2;

// The controls of a report, read here from the pendant's bytes rather than through the plug-in's
// decoding, so that a fault there is not repeated in the check: byte 1 the wheel's 8-bit counter,
// byte 2 the wheel speed, byte 3 the axis selector (bits 0-3) and the suspend button (bit 4),
// byte 4 the mode selector (bits 0-6).
struct Controls {
    int counter = 0;
    int speed = 0;
    int axisSelector = 0;
    bool suspend = false;
    int modeSelector = 0;
};

Controls ControlsOf(const std::uint8_t* report)
{
    return {report[1], report[2], report[3] & 0x0F, (report[3] & 0x10) != 0, report[4] & 0x7F};
}

// The wheel as the hand turned it and as the machine has been given it, both as positions that
// run on past the counter's wrap. A report moves the hand's position the shorter way round the
// 8-bit counter (half a turn tells no direction); each poll cycle gives the machine at most
// kCountsPerCycle of what it has not been given yet, and no more than kCountsKept stay owed. A
// selector that moves forfeits what is owed: counts turned for one axis or step size never run
// for another.
class WheelModel {
public:
    static constexpr std::int64_t kCountsPerCycle = 127;
    static constexpr std::int64_t kCountsKept = 2 * kCountsPerCycle;

    // The first report of a connection: where the wheel stands, nothing owed.
    void Reference(const Controls& c)
    {
        hand_ = given_;
        last_ = c;
    }
    void Report(const Controls& c)
    {
        if (c.axisSelector != last_.axisSelector || c.modeSelector != last_.modeSelector) given_ = hand_;
        const int forward = (c.counter - last_.counter + 256) % 256;
        hand_ += forward < 128 ? forward : forward > 128 ? forward - 256 : 0;
        given_ = std::clamp(given_, hand_ - kCountsKept, hand_ + kCountsKept);
        last_ = c;
    }
    // One poll cycle: true when it gives the machine any counts.
    bool Cycle()
    {
        const std::int64_t owed = hand_ - given_;
        given_ += std::clamp(owed, -kCountsPerCycle, kCountsPerCycle);
        return owed != 0;
    }

private:
    std::int64_t hand_ = 0;
    std::int64_t given_ = 0;
    Controls last_;
};

// Walks the session as the simulated bus and the poll cycle would take it: reports queue in the
// input buffer of a plugged pendant, and each poll cycle takes all of them, adds up the wheel's
// steps in the oracle's own wheel model and decodes the newest, or the last one again when none
// is queued.
class Walker {
public:
    std::vector<Fact> Run(const hostsim::Session& session)
    {
        for (const hostsim::Step& s : session.steps) Step(s);
        return std::move(facts_);
    }

private:
    void Step(const hostsim::Step& s)
    {
        switch (s.op) {
            case Op::Pendant:
                present_ = true;
                break;
            case Op::Start:
                started_ = true;
                if (present_) Connect();
                break;
            case Op::Report:
                if (!present_) break;  // an unplugged pendant sends nothing
                // The ring of unread reports the plug-in asks for. The generator sends a few
                // reports a tick at most, so the plug-in's rule for a ring that may have overflowed
                // (it drops that cycle's movement) never comes into play here.
                if (queue_.size() == device::kWantedInputRing) queue_.pop_front();
                queue_.push_back(ControlsOf(s.bytes));
                break;
            case Op::Tick:
                for (std::int64_t i = 0; i < s.a; ++i) Tick();
                break;
            case Op::Update:
                if (updatesSinceSpeed_ < kUpdatesToRest) {
                    updatesSinceSpeed_ =
                        static_cast<int>(std::min<std::int64_t>(kUpdatesToRest, updatesSinceSpeed_ + s.a));
                    ticksAfterUpdates_ = 0;
                }
                break;
            case Op::Unplug:
                present_ = false;
                connected_ = false;
                queue_.clear();
                break;
            case Op::Replug:
                present_ = true;
                if (started_ && !stopped_) Connect();
                break;
            case Op::StopFlag:
                if (s.a != 0) facts_.push_back({now_, Fact::Kind::HostStopped});
                break;
            case Op::Stop:
                stopped_ = true;
                break;
            default:
                break;
        }
    }

    void Connect()
    {
        connected_ = true;
        haveReference_ = false;
        facts_.push_back({now_, Fact::Kind::Connected});
    }

    void Tick()
    {
        now_ += device::kPollPeriodMs;
        if (!started_ || stopped_ || !connected_) return;
        Controls r = last_;
        // A connection's first report is where its wheel stands; a change after it is movement,
        // also within the cycle that read that first report.
        for (const Controls& q : queue_) {
            if (haveReference_) {
                wheel_.Report(q);
            } else {
                wheel_.Reference(q);
                haveReference_ = true;
            }
            r = q;
        }
        queue_.clear();
        const bool moved = haveReference_ && wheel_.Cycle();
        if (moved) facts_.push_back({now_, Fact::Kind::WheelMoved});
        last_ = r;

        const bool turning = r.speed != 0;
        if (moved || turning) {
            stillCycles_ = 0;
            if (turning) updatesSinceSpeed_ = 0;
            ticksAfterUpdates_ = 0;
            restedNoted_ = false;
            return;
        }
        ++stillCycles_;
        if (updatesSinceSpeed_ >= kUpdatesToRest) ++ticksAfterUpdates_;
        if (!restedNoted_ && stillCycles_ >= kStillCyclesToStop && ticksAfterUpdates_ >= 1) {
            facts_.push_back({now_, Fact::Kind::Rested, r.suspend});
            restedNoted_ = true;
        }
    }

    std::vector<Fact> facts_;
    std::deque<Controls> queue_;
    Controls last_;
    std::int64_t now_ = 0;
    bool present_ = false, started_ = false, stopped_ = false, connected_ = false;
    bool haveReference_ = false;
    WheelModel wheel_;
    int stillCycles_ = 0;
    int updatesSinceSpeed_ = kUpdatesToRest;
    int ticksAfterUpdates_ = 0;
    bool restedNoted_ = false;
};

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "X dir=0 vel=500 limit=1000 aux=200 stop=0 run=1"
void JogBlock(const std::string& args, HostObserver& observer)
{
    static const char* const kAxes = "XYZA";
    const char* axisAt = std::strchr(kAxes, args.empty() ? '?' : args[0]);
    if (!axisAt || args.empty()) return;
    auto field = [&](const char* name) {
        const auto at = args.find(name);
        return at == std::string::npos ? 0 : std::atoi(args.c_str() + at + std::strlen(name));
    };
    observer.Block(static_cast<int>(axisAt - kAxes), field(" stop="), field(" run="));
}

}  // namespace

std::vector<Fact> FactsOf(const hostsim::Session& session)
{
    return Walker().Run(session);
}

bool CheckTrace(const std::string& trace, const std::vector<Fact>& facts, HostObserver& observer)
{
    std::size_t next = 0;
    // After-facts of times before `ms`, then before-facts of `ms` itself.
    auto factsUpTo = [&](std::int64_t ms, bool includeAfterAtMs) {
        while (next < facts.size()) {
            const Fact& f = facts[next];
            const bool before = f.kind == Fact::Kind::WheelMoved;
            if (f.ms > ms || (f.ms == ms && !before && !includeAfterAtMs)) break;
            switch (f.kind) {
                case Fact::Kind::WheelMoved:
                    observer.WheelMoved();
                    break;
                case Fact::Kind::Connected:
                    observer.Connected();
                    break;
                case Fact::Kind::HostStopped:
                    observer.HostStopped();
                    break;
                case Fact::Kind::Rested:
                    observer.MustBeStill(f.ms, "the wheel rested", f.suspended);
                    break;
            }
            ++next;
        }
    };

    const char* owedCheck = nullptr;  // a removal or StopPlug whose handling is being traced
    std::int64_t owedAt = 0;
    bool complete = false;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (StartsWith(line, "-- session complete")) {
            complete = true;
            continue;
        }
        std::size_t p = line.find_first_not_of(' ');
        if (p == std::string::npos) continue;
        std::int64_t ms = 0;
        const auto [end, ec] = std::from_chars(line.data() + p, line.data() + line.size(), ms);
        if (ec != std::errc() || !StartsWith(std::string(end), " ms  ")) continue;
        const std::string body(end + 5);
        // The plug-in's diagnostics tell the host nothing and do not end a removal's handling.
        if (StartsWith(body, "-- log: ")) continue;
        const bool note = StartsWith(body, "-- ");

        if (owedCheck && (note || ms > owedAt)) {
            observer.MustBeStill(owedAt, owedCheck);
            owedCheck = nullptr;
        }
        factsUpTo(ms, false);

        if (note) {
            if (StartsWith(body, "-- pendant unplugged")) owedCheck = "the pendant was pulled out";
            if (StartsWith(body, "-- StopPlug")) owedCheck = "StopPlug";
            owedAt = ms;
            continue;
        }
        const auto open = body.find('(');
        const auto close = body.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string what = body.substr(0, open);
        const std::string args = body.substr(open + 1, close - open - 1);
        if (what == "JogBlock") {
            JogBlock(args, observer);
        } else if (what == "Code") {
            observer.Code(ms, args.c_str());
        } else if (what == "DoButton") {
            observer.DoButton(ms, std::atoi(args.c_str()));
        } else if (what == "SetDRO") {
            // "821, 100"
            const auto comma = args.find(", ");
            double v = 0;
            if (comma != std::string::npos) std::from_chars(args.data() + comma + 2, args.data() + args.size(), v);
            observer.SetDro(ms, std::atoi(args.c_str()), v);
        } else if (what == "GetDRO") {
            // "GetDRO(818) -> nan": the value comes after the arrow.
            const auto arrow = body.find(" -> ");
            double v = 0;
            if (arrow != std::string::npos) std::from_chars(body.data() + arrow + 4, body.data() + body.size(), v);
            observer.GetDro(std::atoi(args.c_str()), v);
        }
    }
    if (owedCheck) observer.MustBeStill(owedAt, owedCheck);
    factsUpTo(INT64_MAX, true);
    return complete;
}

}  // namespace k7v::chaos
