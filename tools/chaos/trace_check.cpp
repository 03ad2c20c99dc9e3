#include "trace_check.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>

#include "control/report_layout.h"
#include "device/shuttle_win.h"

namespace k7v::chaos {
namespace {

using hostsim::Op;

// The wheel counts down from the last cycle with a wheel speed, as the plug-in's tick counter
// does: three host updates, then one poll cycle ends the burst.
constexpr int kUpdatesToRest = 3;
// Two cycles without a count change stop the jog.
constexpr int kStillCyclesToStop = 2;

// Walks the session as the simulated bus and the poll cycle would take it: reports queue in the
// input buffer of a plugged pendant, and each poll cycle takes all of them, adds up the wheel's
// steps (dropping those not yet decoded when a selector moves) and decodes the newest, or the
// last one again when none is queued.
class Walker {
public:
    std::vector<Fact> Run(const hostsim::Session& session)
    {
        for (const hostsim::Step& s : session.steps) Step(s);
        return std::move(facts_);
    }

private:
    struct Report {
        std::uint32_t word0 = 0, word1 = 0;
    };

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
                queue_.push_back({control::ReportWord(s.bytes, 0), control::ReportWord(s.bytes, 4)});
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
        Report r = last_;
        // The first report of a connection is where its wheel stands; a change after it, also among
        // the reports of the same cycle, is movement.
        for (const Report& q : queue_) {
            if (haveReference_) {
                backlog_.Read(q.word0, q.word1);
            } else {
                backlog_.Start(q.word0, q.word1);
                haveReference_ = true;
            }
            r = q;
        }
        queue_.clear();
        const bool moved = haveReference_ && backlog_.Hand() != 0;
        if (moved) facts_.push_back({now_, Fact::Kind::WheelMoved});
        last_ = r;

        const bool turning = control::WheelSpeedOf(r.word0) != 0;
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
            facts_.push_back({now_, Fact::Kind::Rested, control::SuspendButtonOf(r.word0) != 0});
            restedNoted_ = true;
        }
    }

    std::vector<Fact> facts_;
    std::deque<Report> queue_;
    Report last_;
    std::int64_t now_ = 0;
    bool present_ = false, started_ = false, stopped_ = false, connected_ = false;
    bool haveReference_ = false;
    control::WheelBacklog backlog_;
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
