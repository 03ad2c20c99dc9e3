/*
 * Builds one pendant session as text from a single seed. Run writes a fixed opening: the pendant,
 * an optional device line, LEDs, a velocity for each of the four axes, a few DRO values and the
 * starting positions of the controls. It then writes "start", 20 to 160 random steps, and a short
 * ending. Generator keeps the pendant's controls in its own fields, so every report restates all
 * of them and each step builds on the ones before. All randomness comes from one Random seeded
 * once, and all text goes to one stream that Run returns.
 */
#include "generator.h"

#include <cstdio>
#include <random>
#include <sstream>

namespace k7v::chaos {
namespace {

// The generator's own small random source: std::mt19937_64 is the same everywhere, the standard
// distributions are not, so numbers are drawn from it by hand.
class Random {
public:
    // Seeded once per session: every draw depends on the seed and on the order of the calls, so
    // adding, removing or reordering any draw changes every later line of a seed's session.
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // A whole number from lo to hi, both included.
    int Int(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Chance(30) draws 1 to 100 and is true for the 30 draws from 1 to 30.
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    // The array's size N comes from its type, and the index runs from 0 to N-1, so a value listed
    // twice is picked twice as often; "0" is two of the eight entries in kRotations.
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[static_cast<std::size_t>(Int(0, static_cast<int>(N) - 1))];
    }

private:
    std::mt19937_64 engine_;
};

// Host values worth trying, the awkward ones included.
const char* const kDroValues[] = {"0",
                                  "1",
                                  "50",
                                  "99.5",
                                  "100",
                                  "250",
                                  "-3",
                                  "0.05",
                                  "1e300",
                                  "-1e300",
                                  "1.7976931348623157e308",
                                  "-1.7976931348623157e308",
                                  "nan",
                                  "inf",
                                  "-inf",
                                  "19",
                                  "20",
                                  "25",
                                  "4.9e-324"};
// Repeated codes weight the draw: 3, 22 and 821 each fill two of the eight slots.
const int kDroCodes[] = {3, 3, 22, 22, 74, 818, 821, 821};
const int kLedCodes[] = {83, 83, 83, 15, 15, 804, 805, 806, 800};
const char* const kRotations[] = {"0", "0", "30", "90", "-45", "1e308", "nan", "inf"};
// Digits and a second "X" sit among the letters; Report writes whichever is drawn into axis=
// unchanged.
const char* const kAxisPositions[] = {"X", "Y", "Z", "A", "X", "4", "5", "6", "0", "8"};
// Positions 0 through 7, with 4 and 5 listed twice.
const int kModeSelectorPositions[] = {1, 2, 3, 4, 4, 5, 5, 6, 0, 7};

// Holds the state of one session, so each Generator makes exactly one session.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : r_(seed) {}

    std::string Run()
    {
        Line("# chaos session");
        Line("pendant");
        // 30 sessions in 100 name a device before the LEDs.
        if (r_.Chance(30)) Line("device \\\\?\\hid_vid_046d_pid_c31c_1 0x046d 0xc31c");
        Line(r_.Chance(90) ? "led 83 on" : "led 83 off");
        if (r_.Chance(50)) Line("led 15 on");
        for (int axis = 0; axis < 4; ++axis) {
            // "XYZA"[axis] gives the axis letter for 0 to 3, and Pick draws the velocity from
            // kVelocities.
            Line("axis-velocity " + std::string(1, "XYZA"[axis]) + " " + std::to_string(r_.Pick(kVelocities)));
            if (r_.Chance(50)) Line("axis-aux " + std::string(1, "XYZA"[axis]) + " " + std::to_string(r_.Int(0, 500)));
        }
        // Zero to three DRO lines come before start.
        for (int i = r_.Int(0, 3); i > 0; --i) Dro();
        // The controls are given positions before any report is written, because Report prints all
        // of them.
        wheel_ = r_.Int(0, 255);
        modeSelector_ = r_.Pick(kModeSelectorPositions);
        axis_ = r_.Pick(kAxisPositions);
        if (r_.Chance(50)) Report(0);  // the pendant's first report is waiting when the host starts
        Line("start");
        // The number of steps after start is drawn once, from 20 to 160.
        const int steps = r_.Int(20, 160);
        for (int i = 0; i < steps; ++i) Step();
        // A stop flag that the steps left raised is lowered before the session ends.
        if (stopFlag_) Line("stop-flag 0");
        if (r_.Chance(30)) Line("stop");
        return out_.str();
    }

private:
    // Runs from 0 up to 2147483647, the largest int.
    static constexpr int kVelocities[] = {0, 500, 1000, 2000, 30000, 2147483647};

    void Line(const std::string& text) { out_ << text << "\n"; }

    // A report with every control named, so the session's own memory of the controls plays no part.
    void Report(int speed)
    {
        // Writes every control by name, for example "report wheel=12 speed=0 axis=X function=3
        // suspend=off command=on".
        Line("report wheel=" + std::to_string(wheel_) + " speed=" + std::to_string(speed) + " axis=" + axis_ +
             " function=" + std::to_string(modeSelector_) + " suspend=" + (suspend_ ? "on" : "off") +
             " command=" + (command_ ? "on" : "off"));
    }

    // One tick is written as a bare "tick" and more as "tick 3".
    void Ticks(int n) { Line(n == 1 ? "tick" : "tick " + std::to_string(n)); }

    void Dro() { Line("dro " + std::to_string(r_.Pick(kDroCodes)) + " " + r_.Pick(kDroValues)); }

    void Step()
    {
        // A single draw from 1 to 100 picks the step by range: 40 wheel, 8 other control, 8 rest,
        // 8 update, 6 ticks, 8 LED, 7 DRO, 2 rotation, 2 busy, 1 counts, 1 no-g90, 2 stop flag, 3
        // plug, and 4 config.
        const int what = r_.Int(1, 100);
        if (what <= 40) {
            // The wheel turns, by up to a full turn either way in one report.
            const int counts = r_.Chance(70) ? r_.Int(-6, 6) : r_.Int(-127, 127);
            // The adding of 256 is needed because % keeps the sign: wheel 3 and counts -6 give -3
            // % 256 = -3, then 253 % 256 = 253.
            wheel_ = ((wheel_ + counts) % 256 + 256) % 256;
            // Speed 0 can come only from a still wheel, and then in half the cases; otherwise
            // speed is 0 to 255.
            Report(counts == 0 && r_.Chance(50) ? 0 : r_.Int(0, 255));
            Ticks(r_.Int(1, 2));
        } else if (what <= 48) {
            // Another control moves.
            switch (r_.Int(0, 3)) {
                case 0:
                    modeSelector_ = r_.Pick(kModeSelectorPositions);
                    break;
                case 1:
                    axis_ = r_.Pick(kAxisPositions);
                    break;
                case 2:
                    suspend_ = r_.Chance(30);
                    break;
                default:
                    command_ = !command_;
                    break;
            }
            // Half the reports of a moved control have speed 0 and the rest 1 to 255.
            Report(r_.Chance(50) ? 0 : r_.Int(1, 255));
            Ticks(1);
        } else if (what <= 56) {
            // The wheel rests long enough for any jog to end.
            Report(0);
            Ticks(3);
            // The update sits between two three-tick waits after a report with speed 0.
            Line("update 4");
            Ticks(3);
        } else if (what <= 64) {
            Line("update " + std::to_string(r_.Int(1, 5)));
        } else if (what <= 70) {
            Ticks(r_.Int(1, 6));
        } else if (what <= 78) {
            Line("led " + std::to_string(r_.Pick(kLedCodes)) + (r_.Chance(60) ? " on" : " off"));
        } else if (what <= 85) {
            Dro();
        } else if (what <= 87) {
            Line(std::string("rotation ") + r_.Pick(kRotations));
        } else if (what <= 89) {
            Line("busy " + std::to_string(r_.Chance(50) ? 0 : r_.Int(1, 3)));
        } else if (what <= 90) {
            const int a = r_.Int(0, 3);
            // The second number equals the first in 60 of 100 cases and is one more otherwise, for
            // example "motion-counts 2 3".
            Line(std::string(r_.Chance(50) ? "motion-counts " : "machine-counts ") + std::to_string(a) + " " +
                 std::to_string(r_.Chance(60) ? a : a + 1));
        } else if (what <= 91) {
            Line("no-g90 " + std::to_string(r_.Int(0, 1)));
        } else if (what <= 93) {
            // Toggles the flag and writes its new state, so raising and lowering lines always
            // alternate.
            stopFlag_ = !stopFlag_;
            Line(stopFlag_ ? "stop-flag 1" : "stop-flag 0");
        } else if (what <= 96) {
            // unplugged_ makes plug steps alternate, so a replug only ever follows an unplug.
            if (!unplugged_) {
                Line("unplug");
                unplugged_ = true;
            } else {
                // In 20 of 100 replugs a device name is given, ending in a digit from 2 to 9.
                Line(r_.Chance(80) ? "replug" : "replug \\\\?\\hid_vid_04d8_pid_fce6_" + std::to_string(r_.Int(2, 9)));
                unplugged_ = false;
                // A pendant that comes back starts counting from wherever its counter stands.
                if (r_.Chance(50)) wheel_ = r_.Int(0, 255);
            }
        } else {
            Config();
        }
    }

    void Config()
    {
        // A quarter of config steps write "config escape" with no fields.
        if (r_.Chance(25)) {
            Line("config escape");
            return;
        }
        static const char* const kFields[] = {"StepJogRate=0",  "StepJogRate=150", "StepJogRate=abc", "DelaySteps=0",
                                              "DelaySteps=5",   "DelaySteps=-3",   "Sensitivity=1",   "Sensitivity=10",
                                              "click=Xreverse", "click=Yreverse",  "click=Zreverse",  "click=Stepsize"};
        std::string line = "config ok";
        // Zero to three fields, which may repeat, including values such as "abc" and "-3".
        for (int i = r_.Int(0, 3); i > 0; --i) line += std::string(" ") + r_.Pick(kFields);
        Line(line);
    }

    // The only random source, shared by every step.
    Random r_;
    std::ostringstream out_;
    // The wheel counter, kept from 0 to 255 by the wrap in Step.
    int wheel_ = 0;
    int modeSelector_ = 0;
    std::string axis_ = "X";
    bool suspend_ = false;
    bool command_ = false;
    bool stopFlag_ = false;
    bool unplugged_ = false;
};

}  // namespace

// A new Generator for each call, so no state carries from one seed to the next.
std::string GenerateSession(std::uint64_t seed)
{
    return Generator(seed).Run();
}

}  // namespace k7v::chaos
