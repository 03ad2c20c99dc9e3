// What the pendant window needs from the window manager: a hidden child window that receives the
// poll timer and device-change messages on the host's thread.
#pragma once

#include <string>

namespace k7v::device {

// What a device-change message says happened.
enum class DeviceChange {
    Arrival,  // a device arrived
    Removal,  // a device has gone
    Other,    // anything else the system says about devices
};

// The record that came with a device-change message. Only a device interface's record names a
// device, by its path.
struct DeviceNotice {
    bool deviceInterface = false;
    std::string name;
};

// The two messages the hidden window handles.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void OnPollTimer(unsigned timerId) = 0;
    // `notice` is null when the message carried no record.
    virtual bool OnDeviceChange(DeviceChange change, const DeviceNotice* notice) = 0;
};

class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Creates the hidden child window of the host's window object: default class, no title,
    // child style only (not visible), rectangle 0,0,10,10, control identifier 1. Messages go to
    // `events`. False when no system window could be made; the caller goes on regardless.
    virtual bool Create(void* hostWindowObject, WindowEvents* events) = 0;
    // Asks the system to tell this window when HID device interfaces arrive or go.
    virtual bool RegisterDeviceEvents() = 0;
    // Starts the window's periodic timer; its ticks reach `events`.
    virtual bool StartTimer(unsigned timerId, unsigned periodMs) = 0;
    // Destroys the system window, which ends its timer and notifications. No message reaches
    // `events` afterwards.
    virtual void Destroy() = 0;
};

}  // namespace k7v::device
