#include "device/hid_port.h"

#include <cstdio>

namespace k7v::device {

void HidPort::ErrorText(std::uint32_t code, char* out, std::size_t size) const
{
    // Without the system's message table, the few codes the pendant link meets still read well.
    const char* text = nullptr;
    switch (code) {
        case kErrorFileNotFound:
            text = "The system cannot find the file specified.";
            break;
        case kErrorAccessDenied:
            text = "Access is denied.";
            break;
        case kErrorSharingViolation:
            text = "The process cannot access the file because it is being used by another process.";
            break;
        case kErrorDeviceNotConnected:
            text = "The device is not connected.";
            break;
        default:
            break;
    }
    if (size == 0) return;
    if (text) {
        std::snprintf(out, size, "%s", text);
    } else {
        std::snprintf(out, size, "error %lu", static_cast<unsigned long>(code));
    }
}

}  // namespace k7v::device
