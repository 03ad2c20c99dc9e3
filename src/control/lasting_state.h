// The control state that outlives the pendant window: the tick counters the host's Update calls
// advance, and the wheel's last direction and two flags, which carry from one window to the next.
// The plug-in holds one for as long as the library is loaded; ControlState, by contrast, is made
// afresh with every window.
#pragma once

#include <cstdint>

namespace k7v::control {

// How long the wheel counts as still active after a report with speed, and how long it must rest
// before saved DROs are given back, in host Update calls.
inline constexpr std::int32_t kWheelActiveTicks = 3;
inline constexpr std::int32_t kWheelRestTicks = 5;

// Short timers counted in host Update calls.
struct TickCounters {
    std::int32_t HeartbeatCounter = 1;  // 1 until the first Update, then 2..255, 2, ...
    std::int32_t ReversalTicks = 100;   // Update calls since the last jog reversal
    std::int32_t WheelActiveTicks = 0;  // the wheel still counts as active while above 0
    std::int32_t WheelRestTicks = 0;    // saved DROs are written back once this is 0

    // One host Update call: each counter advances on its own.
    void OnUpdate()
    {
        if (HeartbeatCounter > 254) HeartbeatCounter = 1;
        ++HeartbeatCounter;
        if (ReversalTicks > 1000) ReversalTicks = 100;
        ++ReversalTicks;
        if (WheelActiveTicks != 0) --WheelActiveTicks;
        if (WheelRestTicks != 0) --WheelRestTicks;
    }
};

struct LastingState {
    TickCounters ticks;
    bool CommandReleaseSent = false;
    int RawWheelDirection = 0;
    bool AxisChangePending = false;
};

}  // namespace k7v::control
