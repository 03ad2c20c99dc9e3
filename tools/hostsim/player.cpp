/*
 * Plays a parsed session, step by step, against the plug-in's exported entry points. For the
 * lifetime of one Player, the plug-in singleton runs on a simulated platform and HID bus. Setup
 * steps add devices to the bus and name the profile. 'start' hands over the callbacks, then calls
 * SetProName, InitControl and PostInitControl in that order. Host-state steps write the SimHost
 * records and code values, and each tick advances the bus clock by one poll period and lets the
 * simulated window run. Everything seen, including the plug-in's log lines, goes to the trace
 * stamped with bus time.
 */
#include "player.h"

#include <cstdio>
#include <filesystem>

#include "device/shuttle_win.h"
#include "diag/log.h"
#include "hand_over_callbacks.h"
#include "host/host_string.h"
#include "plugin/exports.h"
#include "plugin/plugin.h"
#include "settings/dialog_port.h"
#include "settings/pendant_settings.h"

namespace k7v::hostsim {
namespace {

using device::PendantFeedback;
using device::PendantReport;
using platform::SimDevice;

// Stands in for the host's window object; the simulated window only keeps it as its parent.
int hostWindowObject = 0;

// Owns the simulated platform and host for one playing; Play builds one for a single Run and drops
// it.
class Player {
public:
    // The session and trace are held by reference, so both must outlive the Player.
    Player(const Session& session, const PlayOptions& options, Trace& trace)
        : session_(session),
          trace_(trace),
          host_(trace),
          profile_(options.profilePath),
          showFeedback_(options.showFeedback)
    {
        // The platform is installed before any step runs, so every plug-in call made from the
        // steps reaches the simulated bus, window and dialog.
        plugin::Plugin::Instance().SetPlatform(&platform_);
        // The sink in place before is kept so that the destructor can put it back.
        previousSink_ = diag::SetLogSink(&Player::LogLine, this);
    }

    // A session cut short still stops the plug-in, as the host does when it closes: the plug-in
    // must not keep a window that points into this host's records after they are gone.
    ~Player()
    {
        // Reached with started_ set and stopped_ clear when a step threw after 'start', or when
        // Run never got to its own stop.
        if (started_ && !stopped_) StopPlug();
        // The plug-in is stopped first, while the platform it was started on is still installed,
        // and only then detached from it.
        plugin::Plugin::Instance().SetPlatform(nullptr);
        diag::SetLogSink(previousSink_);
    }

    // Each step's line is stored before the step runs, so that Fail inside it names that line.
    void Run()
    {
        for (const Step& step : session_.steps) {
            line_ = step.line;
            Do(step);
        }
        // A session that started but never said 'stop' is stopped here, and the record changes
        // made by StopPlug still show in the trace.
        if (started_ && !stopped_) {
            trace_.Note(Now(), "StopPlug (end of session)");
            StopPlug();
            host_.ReportRecordChanges();
            stopped_ = true;
        }
    }

private:
    // Bus time, which Tick moves forward by one poll period at a time; every trace line is stamped
    // with it.
    std::int64_t Now() { return platform_.Bus().Now(); }

    // The plug-in's diagnostics, in the trace where they happen. The profile's folder is often a
    // fresh temporary one, so only the file's name is shown, and traces stay comparable.
    static void LogLine(const char* line, void* context)
    {
        // The context is the Player that installed this sink in its constructor.
        auto* self = static_cast<Player*>(context);
        std::string text = line;
        const std::string& profile = self->profile_;
        if (!profile.empty()) {
            // Only the last path component is kept, so "/some/tmp/k7v-hostsim-x/profile.xml" is
            // traced as "profile.xml".
            const std::string name = std::filesystem::path(profile).filename().string();
            for (std::size_t at; (at = text.find(profile)) != std::string::npos;)
                text.replace(at, profile.size(), name);
        }
        self->trace_.Note(self->Now(), "log: " + text);
    }

    // line_ is the line of the step being played, so the message reads as "file:line: what".
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw SessionError(session_.file + ":" + std::to_string(line_) + ": " + what);
    }

    void Do(const Step& s)
    {
        using host::fields::HostAxisAux;
        using host::fields::HostAxisVelocity;
        switch (s.op) {
            case Op::Pendant:
                // An empty name selects kDefaultPendantPath; the device gets the pendant's vendor
                // and product numbers so the plug-in recognises it.
                pendantPath_ = s.text.empty() ? kDefaultPendantPath : s.text;
                platform_.Bus().AddDevice(pendantPath_, device::kPendantVendorId, device::kPendantProductId);
                break;
            case Op::Device:
                // The parser limits both numbers to 0 to 0xFFFF, so the casts keep their values.
                platform_.Bus().AddDevice(s.text, static_cast<std::uint16_t>(s.a), static_cast<std::uint16_t>(s.b));
                break;
            case Op::Profile:
                // Replaces the --profile path; the parser allows this line only before 'start',
                // where Start reads it.
                profile_ = s.text;
                break;
            case Op::Start:
                Start();
                break;
            case Op::Led:
                host_.led[static_cast<int>(s.a)] = s.b != 0;
                break;
            case Op::Dro:
                host_.dro[static_cast<int>(s.a)] = s.value;
                break;
            case Op::Rotation:
                // The record writes in this and the following cases change only the host's memory;
                // the plug-in reads them on its own calls.
                host_.Set(host::fields::HostRotationAngle, s.value);
                break;
            case Op::Busy:
                host_.Set(host::fields::HostBusyFlag, s.a);
                break;
            case Op::NoG90:
                host_.Set(host::fields::HostNoG90Flag, s.a);
                break;
            case Op::StopFlag:
                host_.Set(host::fields::HostStopFlag, s.a);
                break;
            case Op::MachineCounts:
                host_.Set(host::fields::MachineCountA, s.a);
                host_.Set(host::fields::MachineCountB, s.b);
                break;
            case Op::MotionCounts:
                host_.Set(host::fields::MotionCountA, s.a);
                host_.Set(host::fields::MotionCountB, s.b);
                break;
            case Op::AxisVelocity:
                // s.a is the axis index 0 to 3 that the parser gave for X, Y, Z or A.
                host_.Set(HostAxisVelocity[static_cast<int>(s.a)], s.b);
                break;
            case Op::AxisAux:
                host_.Set(HostAxisAux[static_cast<int>(s.a)], s.b);
                break;
            case Op::Report:
                SendReport(s);
                break;
            case Op::Tick:
                // One poll period per count, each with its own window tick and record report.
                for (std::int64_t i = 0; i < s.a; ++i) Tick();
                break;
            case Op::Update:
                // A single update is traced as "Update", three as "Update x3", and the exported
                // Update is then called that many times.
                trace_.Note(Now(), s.a == 1 ? "Update" : "Update x" + std::to_string(s.a));
                for (std::int64_t i = 0; i < s.a; ++i) ::Update();
                break;
            case Op::Unplug:
                Unplug();
                break;
            case Op::Replug:
                Replug(s.text);
                break;
            case Op::ConfigOk:
            case Op::ConfigEscape:
                RunConfig(s);
                break;
            case Op::Feedback:
                showFeedback_ = s.a != 0;
                break;
            case Op::Stop:
                trace_.Note(Now(), "StopPlug");
                StopPlug();
                host_.ReportRecordChanges();
                stopped_ = true;
                break;
        }
    }

    void Start()
    {
        // A profile path is needed here because the plug-in is given it through SetProName.
        if (profile_.empty()) Fail("no profile file: name one with 'profile' or --profile");
        HandOverCallbacks(SimHost::Callbacks());
        const char* name = SetProName(host::HostStringCreate(profile_.c_str()));
        trace_.Note(Now(), std::string("SetProName -> \"") + name + "\"");
        trace_.Note(Now(), "InitControl");
        InitControl(host_.motion.data(), host_.options.data(), host_.machine.data(), &hostWindowObject);
        trace_.Note(Now(), "PostInitControl");
        PostInitControl();
        NoteSettings();
        // "pendant connected" is traced only when the session declared a pendant, the plug-in has
        // a pendant window, and that window's link reports the device connected.
        trace_.Note(Now(), pendantPath_.empty() || !PendantWindow() || !PendantWindow()->Link().DeviceConnected
                               ? "no pendant found"
                               : "pendant connected");
        started_ = true;
    }

    void NoteSettings()
    {
        // Traced after start and after each configuration dialog, so that changes made by the
        // dialog can be compared.
        const settings::PendantSettings& s = plugin::Plugin::Instance().settings;
        trace_.Note(Now(), "settings: StepJogRate " + std::to_string(s.StepJogRate) + ", DelaySteps " +
                               std::to_string(s.DelaySteps) + ", VelocityInAuto " + std::to_string(s.VelocityInAuto) +
                               ", reverse X/Y/Z " + std::to_string(s.Xreverse) + "/" + std::to_string(s.Yreverse) +
                               "/" + std::to_string(s.Zreverse) + ", Stepsize " + std::to_string(s.Stepsize));
    }

    device::ShuttleWin* PendantWindow() const { return plugin::Plugin::Instance().PendantWindow(); }

    // The eight bytes encoded by the parser are copied into one report and queued on the pendant's
    // path.
    void SendReport(const Step& s)
    {
        if (pendantPath_.empty()) Fail("a report needs a pendant: add 'pendant' before 'start'");
        device::PendantReport report;
        std::copy(std::begin(s.bytes), std::end(s.bytes), report.begin());
        // A false return from Send, when the pendant takes no more reports, ends the playing with
        // the step's line.
        if (!platform_.Bus().Send(pendantPath_, report)) Fail("the pendant cannot take more reports at this time");
    }

    // Order matters: the clock advances first, the host sees the new time, the window then polls,
    // and record changes are reported after the plug-in has acted.
    void Tick()
    {
        platform_.Bus().Advance(device::kPollPeriodMs);
        host_.SetTime(Now());
        SimDevice* pendant = pendantPath_.empty() ? nullptr : platform_.Bus().Find(pendantPath_);
        // The write count taken before the window tick tells whether the plug-in wrote feedback
        // during it.
        const std::uint64_t writesBefore = pendant ? pendant->writeCount : 0;
        if (platform::SimWindowPort* window = platform_.Window()) window->Tick();
        host_.ReportRecordChanges();
        if (showFeedback_ && pendant && pendant->writeCount != writesBefore) {
            // When several writes happen in one tick, only the last one is traced.
            const device::PendantFeedback f = pendant->LastWrite();
            char text[32];
            // Five bytes as "xx xx xx xx xx" take 14 characters, well inside the 32-byte buffer.
            std::snprintf(text, sizeof text, "%02x %02x %02x %02x %02x", f[0], f[1], f[2], f[3], f[4]);
            trace_.Event(Now(), "Feedback", text);
        }
    }

    // The device leaves the bus first, and the window is then told of the removal, in the order
    // the system would report it.
    void Unplug()
    {
        if (pendantPath_.empty()) Fail("there is no pendant to unplug");
        trace_.Note(Now(), "pendant unplugged");
        platform_.Bus().Unplug(pendantPath_);
        if (platform::SimWindowPort* window = platform_.Window()) window->NotifyRemoval(pendantPath_);
        host_.ReportRecordChanges();
    }

    // An empty path means the pendant's current path; a path not yet on the bus gets a new device
    // with the pendant's numbers.
    void Replug(const std::string& path)
    {
        const std::string where = path.empty() ? pendantPath_ : path;
        if (platform_.Bus().Find(where))
            platform_.Bus().Replug(where);
        else
            platform_.Bus().AddDevice(where, device::kPendantVendorId, device::kPendantProductId);
        // A named path becomes the pendant's path from then on, so later reports and unplugs use
        // it.
        if (!path.empty()) pendantPath_ = where;
        trace_.Note(Now(), path.empty() ? "pendant plugged in again" : "pendant plugged in at " + where);
        if (platform::SimWindowPort* window = platform_.Window()) window->NotifyArrival(where);
        host_.ReportRecordChanges();
    }

    // 'config ok' answers with the typed steps followed by OK; 'config escape' answers with Escape
    // alone.
    void RunConfig(const Step& s)
    {
        platform::DialogAnswer answer;
        if (s.op == Op::ConfigOk) {
            answer = s.dialog;
            answer.push_back(platform::DialogStep::Ok());
        } else {
            answer.push_back(platform::DialogStep::Escape());
        }
        // The answer is queued before Config runs, because the simulated dialog takes its answer
        // from the queue while Config is inside it.
        platform_.dialog.Enqueue(answer);
        // Message boxes shown during this Config are the entries past this count.
        const std::size_t messagesBefore = platform_.dialog.messages.size();
        trace_.Note(Now(), s.op == Op::ConfigOk ? "Config (the user presses OK)" : "Config (the user presses Escape)");
        ::Config();
        for (std::size_t i = messagesBefore; i < platform_.dialog.messages.size(); ++i)
            trace_.Event(Now(), "MessageBox", "\"" + platform_.dialog.messages[i] + "\"");
        // When any message box appeared, the trace adds a note that the user escaped.
        if (platform_.dialog.messages.size() != messagesBefore)
            trace_.Note(Now(), "the user gives up and presses Escape");
        NoteSettings();
        host_.ReportRecordChanges();
    }

    const Session& session_;
    Trace& trace_;
    platform::SimPlatform platform_;
    SimHost host_;
    std::string profile_;
    std::string pendantPath_;
    bool showFeedback_;
    diag::LogSink previousSink_ = nullptr;
    bool started_ = false;
    bool stopped_ = false;
    // The source line of the step now being played; Fail uses it.
    int line_ = 0;
};

}  // namespace

// The temporary Player's destructor runs even when Run throws, so the plug-in is stopped and the
// platform and log sink are restored before the exception leaves Play.
void Play(const Session& session, const PlayOptions& options, Trace& trace)
{
    Player(session, options, trace).Run();
}

}  // namespace k7v::hostsim
