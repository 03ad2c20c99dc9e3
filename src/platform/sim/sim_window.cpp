/*
 * Simulates the pendant's hidden window. Create records the host object and, unless set to fail,
 * keeps the event sink. Registration and the timer then need a live window, and Destroy clears
 * them with the sink. Tick and the notices reach the sink only while alive, and notices only once
 * registered.
 */
#include "platform/sim/sim_window.h"

namespace k7v::platform {

SimWindowPort::SimWindowPort(SimWindowPort** slot, bool createFails) : slot_(slot), createFails_(createFails)
{
    if (slot_) *slot_ = this;
}

SimWindowPort::~SimWindowPort()
{
    // Clears the slot only while it still names this window, so a newer port that replaced it
    // keeps its entry.
    if (slot_ && *slot_ == this) *slot_ = nullptr;
}

bool SimWindowPort::Create(void* hostWindowObject, device::WindowEvents* events)
{
    parentObject = hostWindowObject;
    // parentObject is kept even on a failed creation, so a test can still see what the host
    // passed.
    if (createFails_) return false;
    events_ = events;
    created = true;
    return true;
}

bool SimWindowPort::RegisterDeviceEvents()
{
    // RegisterDeviceNotificationA needs a window to deliver to.
    if (!Alive()) return false;
    registered = true;
    // Counts every successful call: registering twice gives 2 while registered stays true.
    ++registrations;
    return true;
}

bool SimWindowPort::StartTimer(unsigned id, unsigned periodMs)
{
    if (!Alive()) return false;  // SetTimer fails without a window
    timerRunning = true;
    timerId = id;
    timerPeriodMs = periodMs;
    return true;
}

void SimWindowPort::Destroy()
{
    // created stays true, so Alive turns false through destroyed and every later Tick or notice
    // returns false.
    destroyed = true;
    timerRunning = false;
    registered = false;
    events_ = nullptr;
}

bool SimWindowPort::Tick()
{
    if (!Alive() || !timerRunning) return false;
    ++ticksDelivered;
    events_->OnPollTimer(timerId);
    return true;
}

bool SimWindowPort::NotifyArrival(const std::string& path)
{
    if (!Alive() || !registered) return false;
    const device::DeviceNotice notice{true, path};
    events_->OnDeviceChange(device::DeviceChange::Arrival, &notice);
    return true;
}

bool SimWindowPort::NotifyRemoval(const std::string& path, bool deviceInterface)
{
    if (!Alive() || !registered) return false;
    const device::DeviceNotice notice{deviceInterface, path};
    events_->OnDeviceChange(device::DeviceChange::Removal, &notice);
    return true;
}

}  // namespace k7v::platform
