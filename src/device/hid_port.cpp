/*
 * Walks the system's HID devices once, counting each and showing it to `seen`, and records the
 * first pendant's path and place.
 */
#include "device/hid_port.h"

namespace k7v::device {

PendantSearch SearchForPendant(HidPort& hid, bool listAll, const std::function<void(const HidDevice&)>& seen)
{
    PendantSearch search;
    search.listed = hid.ListDevices(
        [&](const HidDevice& device) {
            ++search.looked;
            if (seen) seen(device);
            if (device.IsPendant() && !search.found) {
                search.found = true;
                search.pendantPath = device.path;
                // `looked` already counts this device, so its place from 0 is one less.
                search.pendantIndex = search.looked - 1;
            }
            // Returning false ends the listing at the first pendant unless every device is wanted.
            return listAll || !search.found;
        },
        search.error);
    return search;
}

}  // namespace k7v::device
