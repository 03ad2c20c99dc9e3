// The controller: the pendant's controls and the pendant functions, run once per poll cycle.
//
// Start values chosen where the record leaves them open (control_state.h): LastPendantMode 1, so the
// first report that selects a function sends one DoButton(334 + axis); LastJogDirection 0 and
// StartCounts 0; WheelMoving and WheelWasMoving false, so the first turn in mode 12 is an edge.
#pragma once

#include <cstdint>

#include "control/control_state.h"
#include "control/gcode.h"
#include "control/host_codes.h"
#include "control/lasting_state.h"
#include "control/pendant_input.h"
#include "host/host.h"
#include "host/host_fields.h"
#include "settings/pendant_settings.h"

namespace k7v::control {

// The occasions on which the plug-in stops driving a jog. Each has its rule in EndJog.
enum class JogEnd {
    WheelStopped,  // the wheel stopped or reversed within a burst
    StartDelay,    // the rate jog is gathering counts again
    BurstOver,     // the wheel has been still for a while
    ModeChange,    // the mode in force left the continuous jogs
    Suspend,       // the suspend button is held
    HostStop,      // the host's stop flag is set
    AxisChange,    // the axis selector moved
    PendantGone,   // the pendant was removed, or its window is going
    JogRefused,    // the host's jog LED (83) went dark while a block runs
};

// The status text the host shows while its jog LED (83) is dark and the wheel asks for a move.
inline constexpr const char* kJogOffText = " Jog OFF. ";

class PendantController {
public:
    PendantController(const host::Host& host, const settings::PendantSettings& settings, LastingState& lasting)
        : host_(host), settings_(settings), lasting_(lasting)
    {
    }

    // One poll cycle's input, decoded by the pendant window from the reports it read: the
    // controls are taken in a fixed order, then the pendant function of the mode in force runs
    // with the wheel's movement. Called in every poll cycle once the connection's first report
    // has come, also when no new report came (`input.fresh` false).
    void RunCycle(const PendantInput& input);

    // The connection's first report has come, after the window was made or the pendant came
    // back: the movement window, the held-back step counts and the burst start afresh. The
    // report itself is only the decoder's wheel reference, so counts turned while nobody was
    // listening move nothing.
    void StartConnection();

    // Called at the start of every poll cycle while the pendant is connected: an idle host with
    // settled counters says whether it wants "G90" after a step move line; a busy one leaves the
    // last answer standing.
    void RefreshRestoreG90()
    {
        namespace f = host::fields;
        if (host_.Get(f::HostBusyFlag) == 0 && host_.Get(f::MachineCountB) == host_.Get(f::MachineCountA) &&
            host_.Get(f::MotionCountB) == host_.Get(f::MotionCountA))
            state_.RestoreG90 = host_.Get(f::HostNoG90Flag) == 0 ? 1 : 0;
    }

    // The pendant no longer drives the host (it was removed, its window goes, or its link changed
    // inside a cycle): every jog it drove ends, and the DRO values a step move saved go back at
    // once, without waiting for the wheel to rest.
    void PendantGone();

    // Stops the running jog block by its JogStop field alone, calling nothing in the host: for a
    // poll tick that arrives while the host is still inside a callback of the cycle before, when
    // nobody reads the wheel. The next cycle goes on from there, with "ENDJOG" or a new "DOJOG".
    void HoldRunningBlock();

private:
    // Tests read the record a cycle leaves, set up states that take many cycles to reach, and run
    // a pendant function or a jog's end on its own.
    friend struct ControllerPeer;

    // The common entry of all pendant functions: entry check, then dispatch on PendantMode.
    void RunPendantFunction(int direction, int magnitude);

    // The one place where a jog the plug-in drives is stopped: the axis's jog block is stopped,
    // "ENDJOG" sent and, where the event ends the burst, an owed DoButton(205) sent, as the
    // event's rule says.
    void EndJog(JogEnd event);

    // The steps of a cycle, in the order RunCycle runs them.
    void CommandButton();
    void ModeTable();
    void AxisSelection();
    void WheelMovement();

    // The host's gate LEDs: while it lights 804 or 805, no axis action runs, and a move only with
    // LED 806 lit as well.
    bool HostGateLit() const { return host_.GetLED(codes::kGateLedA) || host_.GetLED(codes::kGateLedB); }
    bool HostGateOpen() const { return !HostGateLit() || host_.GetLED(codes::kGateOpenLed); }

    void ContinuousJog(int direction, int magnitude);

    void StepJog(int direction, int magnitude);
    void StraightMove(int direction, int magnitude, const char* letter);
    void RotatedMove(int direction, double angle);  // angle: the host's rotation in degrees
    void CatchUp(const char* letter);
    // "G91G1 F100 X 0.0030": a move of `step` along the axis `letter` at the step rate `rate`;
    // with no step rate, at the feed of DRO 818 (`feedFromDro`) or with no feed word.
    void SendStepLine(std::int32_t rate, bool feedFromDro, const char* letter, double step);
    void SendMoveLine(const CommandLine& line);
    bool HostReady() const;  // DRO 22 below 20: the host takes a move now
    // Writes back the DRO values a step move saved, if any are still owed.
    void GiveBackDros();

    void Adjust(int magnitude);
    void AxisAction();

    const host::Host& host_;
    const settings::PendantSettings& settings_;
    LastingState& lasting_;
    ControlState state_;
};

}  // namespace k7v::control
