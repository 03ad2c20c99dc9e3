/* Drives the virtual pendant inside Wine's HID stack: plugs devices in and out at a port, feeds them
 * input reports and reads back what programs wrote to them. Windows test programs link the static
 * library k7v_vhid_control; vhidctl.exe offers the same from a shell. See tests/vhid/README.md.
 *
 * `instance` is the USB port, a short string of letters and digits such as "0000" or "0001". A
 * failed call returns false (or -1) and leaves the reason in GetLastError(). */
#ifndef K7V_VHID_CONTROL_H
#define K7V_VHID_CONTROL_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once per prefix: remembers the driver package (the INF beside k7vvhid.sys) for later adds. Must be
 * called from a process of the prefix's own word size (a 32-bit install in a 64-bit prefix "succeeds"
 * but no device ever appears, so it is refused with ERROR_NOT_SUPPORTED). */
bool VhidInstall(const char* inf_path);

/* Plugs a device in at a port and returns once its HID interface is there (at most 10 s). Refused
 * when a device already sits at that port (ERROR_ALREADY_EXISTS). Same word-size rule as VhidInstall. */
bool VhidAddDevice(const char* instance, unsigned short vid, unsigned short pid);

/* Pulls the device at a port out (DIF_REMOVE) and returns once its HID interface is gone. */
bool VhidRemove(const char* instance);

/* Removes every virtual device of this prefix, present or left over from earlier runs; returns how
 * many, or -1. */
int VhidRemoveAll(void);

/* One input report, as the pendant sends it (without the report id). Fails when the device is gone or
 * when 64 fed reports are still waiting for hidclass to read them (never dropped silently). */
bool VhidFeed(const char* instance, const unsigned char report[7]);

/* Feeds hz reports a second for ms milliseconds, paced by a waitable timer on the high-resolution
 * clock; make(index, report, ctx) fills report number index (0, 1, ...). Returns how many were fed:
 * fewer than hz * ms / 1000 when a feed failed (the device went), -1 when nothing could start. */
int VhidFeedAtRate(const char* instance, unsigned hz, unsigned ms,
                   void (*make)(unsigned index, unsigned char report[7], void* ctx), void* ctx);

/* The 4-byte output reports written to the device since the last call, oldest first, at most max of
 * them (the rest stay for the next call); -1 on error, and also when writes were lost because more
 * than 4096 waited untaken (the ring is then emptied). */
int VhidTakeWrites(const char* instance, unsigned char (*out)[4], int max);

/* Waits (at most timeout_ms) until at least at_least writes wait to be taken; returns how many wait,
 * or -1 on error (the device went). */
int VhidWaitWrites(const char* instance, int at_least, unsigned timeout_ms);

/* Output stall: while held, a WriteFile to the device stays pending (cancellable with CancelIo, error
 * 995) until released; released writes then reach the device in order. Pulling the device out ends
 * held writes with error 5. */
bool VhidHoldWrites(const char* instance, bool hold);

/* While set, every open of the device's HID interface fails with access denied (error 5). */
bool VhidFailOpens(const char* instance, bool fail);

/* Writes the HID interface path of the device at a port (as SetupDi gives it) into path; false when
 * no such interface is present. */
bool VhidDevicePath(const char* instance, char* path, unsigned size);

#ifdef __cplusplus
}
#endif

#endif
