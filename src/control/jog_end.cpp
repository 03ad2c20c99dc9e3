// The one place where the plug-in stops a jog it drives, with the rule for each occasion.
#include "control/controller.h"
#include "control/host_codes.h"

namespace k7v::control {
namespace {

namespace f = host::fields;

// Which jog blocks an event stops; "ENDJOG" goes with every stop.
enum class Blocks {
    Selected,         // the selected axis's, always
    Running,          // the one the plug-in left running, if any
    All,              // every axis's, always
    AllWhileJogging,  // every axis's, while a burst or a running block is left
};

struct JogEndRule {
    JogEnd event;
    Blocks blocks;
    bool endsBurst;  // JogActive cleared, an owed DoButton(205) sent, the burst's history cleared
};

// Whenever the plug-in stops driving a jog it started, the block is stopped in that same cycle:
// a block left at stop 0 would keep the machine moving with nobody turning the wheel.
constexpr JogEndRule kJogEndRules[] = {
    {JogEnd::WheelStopped, Blocks::Selected, false},  // each cycle until the burst is over
    {JogEnd::StartDelay, Blocks::Running, false},     // the jog pauses
    {JogEnd::BurstOver, Blocks::Running, true},
    {JogEnd::ModeChange, Blocks::Running, true},
    {JogEnd::Suspend, Blocks::Running, false},  // the burst ends once released at rest
    {JogEnd::HostStop, Blocks::Running, true},
    {JogEnd::AxisChange, Blocks::All, false},  // the wheel may go on jogging the new axis
    {JogEnd::PendantGone, Blocks::AllWhileJogging, true},
    {JogEnd::JogRefused, Blocks::Running, false},  // the burst ends once the wheel rests
};

}  // namespace

void PendantController::EndJog(JogEnd event)
{
    ControlState& s = state_;
    const JogEndRule* rule = &kJogEndRules[0];
    for (const JogEndRule& r : kJogEndRules)
        if (r.event == event) rule = &r;

    const bool jogging = s.JogActive || s.RunningJogAxis >= 0;
    const bool all = rule->blocks == Blocks::All || (rule->blocks == Blocks::AllWhileJogging && jogging);
    int axis = -1;
    if (rule->blocks == Blocks::Selected) axis = s.SelectedAxis;
    if (rule->blocks == Blocks::Running) axis = s.RunningJogAxis;
    if (all) {
        for (int a = 0; a < host::kAxisCount; ++a) host_.Set(f::JogStop[a], 1);
    } else if (axis >= 0 && axis < host::kAxisCount) {
        host_.Set(f::JogStop[axis], 1);
    }
    if (all || axis >= 0) {
        if (all || axis == s.RunningJogAxis) s.RunningJogAxis = -1;
        host_.Code("ENDJOG");
    }

    if (rule->endsBurst) {
        s.JogActive = false;
        s.StartCounts = 0;
        s.SpeedHistory.fill(0.0);
        if (s.JogStartButtonSent) {
            host_.DoButton(codes::kJogBurstEnd);
            s.JogStartButtonSent = false;
        }
    }
}

void PendantController::HoldRunningBlock()
{
    const int axis = state_.RunningJogAxis;
    if (axis >= 0 && axis < host::kAxisCount) host_.Set(f::JogStop[axis], 1);
}

}  // namespace k7v::control
