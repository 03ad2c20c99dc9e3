/*
 * Turns a session file's text into a list of Steps, one for each line that still has words once
 * everything from '#' on is removed. The first mistake rejects the whole text with a SessionError
 * naming the file and line. The Parser carries state from line to line: the pendant controls as
 * last set, so each report line encodes a full report from what earlier lines left, and flags for
 * start, stop, pendant and unplugged that CheckOrder uses to keep the lines in order. LoadSession
 * reads a file whole and hands its text to ParseSession.
 */
#include "session.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "control/report_layout.h"
#include "settings/dialog_port.h"
#include "settings/pendant_settings.h"

namespace k7v::hostsim {
namespace {

// Built for one text and run once; line_, words_, controls_ and the flags are never reset.
class Parser {
public:
    Parser(const std::string& file) : file_(file) {}

    Session Run(const std::string& text)
    {
        Session session;
        session.file = file_;
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            // Every physical line counts, blank and comment lines too, so that errors name the
            // line as it stands in the file.
            ++line_;
            // Everything from the first '#' on is dropped, including a '#' in the middle of a
            // word.
            if (const auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
            words_.clear();
            std::istringstream ws(raw);
            // Words are split on whitespace, so spacing and tabs do not matter.
            for (std::string w; ws >> w;) words_.push_back(w);
            if (words_.empty()) continue;
            Step step;
            step.line = line_;
            // ParseLine fills the step and CheckOrder then checks it against the lines before;
            // both use words_[0] in their messages.
            ParseLine(step);
            CheckOrder(step);
            session.steps.push_back(std::move(step));
        }
        // Named at the file's last line, where the missing 'start' would have had to come.
        if (!started_) {
            line_ = line_ > 0 ? line_ : 1;
            Fail("the session never says 'start'");
        }
        return session;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw SessionError(file_ + ":" + std::to_string(line_) + ": " + what);
    }

    // n counts the arguments without the command word.
    void Arity(std::size_t min, std::size_t max) const
    {
        const std::size_t n = words_.size() - 1;
        if (n >= min && n <= max) return;
        // For example, Arity(0, 1) on "pendant a b" fails with "'pendant' takes at most 1
        // argument, not 2", and Arity(2, 3) would read "2 to 3 arguments".
        auto count = [](std::size_t k) { return std::to_string(k) + (k == 1 ? " argument" : " arguments"); };
        const std::string takes = min == max ? count(max)
                                  : min == 0 ? "at most " + count(max)
                                             : std::to_string(min) + " to " + count(max);
        Fail("'" + words_[0] + "' takes " + takes + ", not " + std::to_string(n));
    }

    // Accepts decimal with an optional sign, or hexadecimal after "0x" or "0X": "0x1F" gives 31,
    // "+3" gives 3 and "-2" gives -2.
    std::int64_t Int(const std::string& text, std::int64_t lo, std::int64_t hi, const char* what) const
    {
        std::int64_t v = 0;
        const char* first = text.data();
        const char* last = first + text.size();
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            first += 2;
            base = 16;
        } else if (!text.empty() && text[0] == '+') {
            ++first;
        }
        // The whole text must be used, so "12a" fails; "0x" alone is read as decimal and fails at
        // the 'x', and "+" alone leaves nothing to read and fails.
        auto [p, ec] = std::from_chars(first, last, v, base);
        // A number too large for 64 bits comes back from from_chars as an error and is reported as
        // not a whole number rather than as out of range.
        if (ec != std::errc() || p != last || first == last)
            Fail(std::string(what) + " must be a whole number, not '" + text + "'");
        if (v < lo || v > hi)
            Fail(std::string(what) + " " + text + " is out of range (" + std::to_string(lo) + " to " +
                 std::to_string(hi) + ")");
        return v;
    }

    // Only a leading '+' is skipped before from_chars reads the text in its general floating
    // format, and the whole text must be used.
    double Number(const std::string& text, const char* what) const
    {
        double v = 0;
        const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(first, text.data() + text.size(), v);
        if (ec != std::errc() || p != text.data() + text.size())
            Fail(std::string(what) + " must be a number, not '" + text + "'");
        return v;
    }

    int Axis(const std::string& text) const
    {
        // Only the upper-case letters are accepted; these are the axis indexes into the host's
        // per-axis fields.
        static const std::map<std::string, int> names = {{"X", 0}, {"Y", 1}, {"Z", 2}, {"A", 3}};
        auto it = names.find(text);
        if (it == names.end()) Fail("axis must be X, Y, Z or A, not '" + text + "'");
        return it->second;
    }

    int OnOff(const std::string& text) const
    {
        if (text == "on" || text == "1") return 1;
        if (text == "off" || text == "0") return 0;
        // Fail never returns, so no value is needed after it.
        Fail("expected on or off, not '" + text + "'");
    }

    // key=value pairs of a report line; each sets one pendant control.
    void ParseControls(std::size_t from)
    {
        // Each pair overwrites one field of controls_, and the value stays for every later report
        // until changed.
        for (std::size_t i = from; i < words_.size(); ++i) {
            const std::string& w = words_[i];
            const auto eq = w.find('=');
            if (eq == std::string::npos) Fail("expected field=value, not '" + w + "'");
            const std::string key = w.substr(0, eq), val = w.substr(eq + 1);
            // The wheel counter is a byte, 0 to 255; 'turn' wraps it within that range.
            if (key == "wheel")
                controls_.wheelCount = static_cast<int>(Int(val, 0, 255, "wheel count"));
            else if (key == "speed")
                controls_.wheelSpeed = static_cast<int>(Int(val, 0, 255, "wheel speed"));
            else if (key == "axis")
                controls_.axisSelector = AxisSelector(val);
            else if (key == "function")
                controls_.modeSelector = static_cast<int>(Int(val, 0, 127, "function selector"));
            else if (key == "suspend")
                controls_.suspend = OnOff(val);
            else if (key == "command")
                controls_.command = OnOff(val);
            else
                Fail("unknown report field '" + key + "' (wheel, speed, axis, function, suspend, command)");
        }
    }

    // "StepJogRate=200" types into the edit; "Sensitivity=6" chooses that level from the list;
    // "click=Xreverse" clicks a check box.
    platform::DialogStep DialogStepFor(const std::string& field) const
    {
        const auto eq = field.find('=');
        if (eq == std::string::npos) Fail("expected Field=text after 'config ok', not '" + field + "'");
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        // The two edit fields take the text as typed, unchecked here, so the dialog's own
        // validation can be played.
        if (key == "StepJogRate") return platform::DialogStep::Type(settings::kIdStepJogRate, value);
        if (key == "DelaySteps") return platform::DialogStep::Type(settings::kIdDelaySteps, value);
        if (key == "Sensitivity") {
            // The value is compared with the label of each level in the list, and the step chooses
            // the matching index.
            for (int i = 0; i < static_cast<int>(settings::SpeedSensitivityList.size()); ++i)
                if (value == settings::SensitivityLevel(i)) return platform::DialogStep::Choose(i);
            Fail("the sensitivity list has levels 1 to 10, not '" + value + "'");
        }
        if (key == "click") {
            if (value == "Xreverse") return platform::DialogStep::Click(settings::kIdXreverse);
            if (value == "Yreverse") return platform::DialogStep::Click(settings::kIdYreverse);
            if (value == "Zreverse") return platform::DialogStep::Click(settings::kIdZreverse);
            if (value == "Stepsize") return platform::DialogStep::Click(settings::kIdStepsize);
            Fail("'click' takes Xreverse, Yreverse, Zreverse or Stepsize, not '" + value + "'");
        }
        Fail("unknown dialog field '" + key + "' (StepJogRate, DelaySteps, Sensitivity, click)");
    }

    // The axis selector by position, or by the axis a position selects.
    int AxisSelector(const std::string& text) const
    {
        // Named axes map to the selector positions 1, 2, 3 and 7; anything else must be a position
        // from 0 to 15, so "axis=A" gives 7 and "axis=5" gives 5.
        static const std::map<std::string, int> names = {{"X", 1}, {"Y", 2}, {"Z", 3}, {"A", 7}};
        if (auto it = names.find(text); it != names.end()) return it->second;
        return static_cast<int>(Int(text, 0, 15, "axis selector"));
    }

    void ParseLine(Step& s)
    {
        const std::string& w = words_[0];
        if (w == "pendant") {
            Arity(0, 1);
            s.op = Op::Pendant;
            s.text = words_.size() > 1 ? words_[1] : "";
        } else if (w == "device") {
            Arity(3, 3);
            s.op = Op::Device;
            s.text = words_[1];
            // Both numbers are limited to 16 bits, so Player's casts keep them.
            s.a = Int(words_[2], 0, 0xFFFF, "vendor number");
            s.b = Int(words_[3], 0, 0xFFFF, "product number");
        } else if (w == "profile") {
            Arity(1, 1);
            s.op = Op::Profile;
            s.text = words_[1];
        } else if (w == "start") {
            Arity(0, 0);
            s.op = Op::Start;
        } else if (w == "led") {
            Arity(2, 2);
            s.op = Op::Led;
            s.a = Int(words_[1], INT32_MIN, INT32_MAX, "LED code");
            s.b = OnOff(words_[2]);
        } else if (w == "dro") {
            Arity(2, 2);
            s.op = Op::Dro;
            s.a = Int(words_[1], INT32_MIN, INT32_MAX, "DRO code");
            // The word "nan" is taken up front as a quiet NaN; any other word must parse as a
            // number.
            s.value = words_[2] == "nan" ? std::numeric_limits<double>::quiet_NaN() : Number(words_[2], "DRO value");
        } else if (w == "rotation") {
            Arity(1, 1);
            s.op = Op::Rotation;
            s.value = Number(words_[1], "rotation angle");
        } else if (w == "busy" || w == "no-g90" || w == "stop-flag") {
            Arity(1, 1);
            s.op = w == "busy" ? Op::Busy : w == "no-g90" ? Op::NoG90 : Op::StopFlag;
            // stop-flag is limited to 0 to 255, busy and no-g90 to the 32-bit range.
            s.a = Int(words_[1], w == "stop-flag" ? 0 : INT32_MIN, w == "stop-flag" ? 255 : INT32_MAX, w.c_str());
        } else if (w == "machine-counts" || w == "motion-counts") {
            Arity(2, 2);
            s.op = w == "machine-counts" ? Op::MachineCounts : Op::MotionCounts;
            s.a = Int(words_[1], INT32_MIN, INT32_MAX, "count");
            s.b = Int(words_[2], INT32_MIN, INT32_MAX, "count");
        } else if (w == "axis-velocity" || w == "axis-aux") {
            Arity(2, 2);
            s.op = w == "axis-velocity" ? Op::AxisVelocity : Op::AxisAux;
            s.a = Axis(words_[1]);
            s.b = Int(words_[2], INT32_MIN, INT32_MAX, "value");
        } else if (w == "report") {
            s.op = Op::Report;
            ParseControls(1);
            // All controls are encoded, not only those named on this line, so "report speed=3"
            // keeps the wheel, axis and other settings of earlier lines.
            control::EncodeFields(controls_, s.bytes);
        } else if (w == "turn") {
            // Only the count is required; any words after it are field=value pairs applied to the
            // same report.
            if (words_.size() < 2) Fail("'turn' needs a count, such as +3 or -2");
            s.op = Op::Report;
            const auto counts = Int(words_[1], -127, 127, "wheel counts");
            // The count is added modulo 256: a counter of 254 turned +3 becomes (257 % 256 + 256)
            // % 256 = 1, and a counter of 1 turned -3 becomes (-2 % 256 + 256) % 256 = 254.
            controls_.wheelCount = static_cast<int>(((controls_.wheelCount + counts) % 256 + 256) % 256);
            ParseControls(2);
            control::EncodeFields(controls_, s.bytes);
        } else if (w == "rest") {
            Arity(0, 0);
            s.op = Op::Report;
            // Only the wheel speed is cleared; the counter and the selectors keep their last
            // values.
            controls_.wheelSpeed = 0;
            control::EncodeFields(controls_, s.bytes);
        } else if (w == "raw") {
            // Exactly eight byte words, written with or without "0x", so "ff" and "0xff" both give
            // 255. controls_ is left as it was, so later report lines do not carry these bytes.
            Arity(8, 8);
            s.op = Op::Report;
            for (int i = 0; i < 8; ++i) {
                const std::string& h = words_[static_cast<std::size_t>(i) + 1];
                s.bytes[i] =
                    static_cast<std::uint8_t>(Int(h.size() > 2 && h[1] == 'x' ? h : "0x" + h, 0, 255, "report byte"));
            }
        } else if (w == "tick" || w == "update") {
            Arity(0, 1);
            s.op = w == "tick" ? Op::Tick : Op::Update;
            // Repeat count from 1 to 100000, default 1.
            s.a = words_.size() > 1 ? Int(words_[1], 1, 100000, "count") : 1;
        } else if (w == "unplug") {
            Arity(0, 0);
            s.op = Op::Unplug;
        } else if (w == "replug") {
            Arity(0, 1);
            s.op = Op::Replug;
            s.text = words_.size() > 1 ? words_[1] : "";
        } else if (w == "config") {
            // 'config ok' takes any number of Field=value words, played in the order given before
            // OK; 'config escape' takes none.
            if (words_.size() < 2) Fail("'config' needs ok or escape");
            if (words_[1] == "escape") {
                Arity(1, 1);
                s.op = Op::ConfigEscape;
            } else if (words_[1] == "ok") {
                s.op = Op::ConfigOk;
                for (std::size_t i = 2; i < words_.size(); ++i) s.dialog.push_back(DialogStepFor(words_[i]));
            } else {
                Fail("'config' takes ok or escape, not '" + words_[1] + "'");
            }
        } else if (w == "feedback") {
            Arity(1, 1);
            s.op = Op::Feedback;
            s.a = OnOff(words_[1]);
        } else if (w == "stop") {
            Arity(0, 0);
            s.op = Op::Stop;
        } else {
            Fail("unknown word '" + w + "'");
        }
    }

    // Start-up lines come before 'start'; pendant activity after it; nothing after 'stop'.
    void CheckOrder(const Step& s)
    {
        // Pendant, device and profile lines are setup and must come before 'start'.
        const bool setup = s.op == Op::Pendant || s.op == Op::Device || s.op == Op::Profile;
        if (stopped_) Fail("nothing can follow 'stop'");
        if (setup && started_) Fail("'" + words_[0] + "' belongs before 'start'");
        if (s.op == Op::Start) {
            if (started_) Fail("'start' given twice");
            started_ = true;
        }
        // Ticks, plugging, configuration and 'stop' need a started plug-in. Reports, host values
        // and 'update' are accepted before 'start' as well.
        const bool needsStart = s.op == Op::Tick || s.op == Op::Unplug || s.op == Op::Replug || s.op == Op::ConfigOk ||
                                s.op == Op::ConfigEscape || s.op == Op::Stop;
        if (needsStart && !started_) Fail("'" + words_[0] + "' needs 'start' first");
        if (s.op == Op::Stop) stopped_ = true;
        if (s.op == Op::Pendant) pendant_ = true;
        // The pendant's reports and its removal need a pendant that the host will find on the bus.
        if (s.op == Op::Report && !pendant_) Fail("a report needs a pendant: add 'pendant' before 'start'");
        if (s.op == Op::Unplug && !pendant_) Fail("there is no pendant to unplug");
        // Unplug and replug must alternate, starting with unplug.
        if (s.op == Op::Unplug) {
            if (unplugged_) Fail("the pendant is unplugged already");
            unplugged_ = true;
        }
        if (s.op == Op::Replug) {
            if (!unplugged_) Fail("'replug' needs an 'unplug' first");
            unplugged_ = false;
        }
    }

    std::string file_;
    int line_ = 0;
    std::vector<std::string> words_;
    // The pendant's controls as the session last set them; every report carries all of them.
    control::ReportFields controls_{.axisSelector = 1};
    bool started_ = false;
    bool stopped_ = false;
    bool unplugged_ = false;
    bool pendant_ = false;
};

}  // namespace

// fileName is used only in error messages and in Session::file.
Session ParseSession(const std::string& text, const std::string& fileName)
{
    return Parser(fileName).Run(text);
}

Session LoadSession(const std::string& path)
{
    // Opened in binary mode, so the text is read unchanged; a CR at a line's end is whitespace to
    // the word split and does no harm.
    std::ifstream in(path, std::ios::binary);
    // An open failure names the path only, with no line number.
    if (!in) throw SessionError(path + ": cannot open the session file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSession(text.str(), path);
}

}  // namespace k7v::hostsim
