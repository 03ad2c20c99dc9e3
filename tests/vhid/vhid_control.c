/* The control library of the virtual pendant: SetupDi and newdev for plugging devices in and out, the
 * driver's control device for everything that happens while a device is plugged in. */
#include "vhid_control.h"

#include <windows.h>
/* windows.h first: the SetupDi and newdev headers build on its types. */
#include <mmsystem.h>
#include <newdev.h>
#include <setupapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vhid_protocol.h"

static const GUID kSystemClass = {0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
static const GUID kHidInterface = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
static const char kRegistryKey[] = "Software\\K7V\\VirtualPendant";
/* kReadyTimeoutMs bounds how long VhidAddDevice waits for the HID interface to appear, and
   kGoneTimeoutMs how long VhidRemove waits for it to vanish. */
enum { kReadyTimeoutMs = 10000, kGoneTimeoutMs = 5000 };

/* A port is 1 to 15 letters or digits: it becomes part of a device instance id and a HID path. */
static bool valid_port(const char* instance)
{
    /* A NULL port counts as empty. The length must stay below VHID_PORT_CHARS so that
       port_request's zero fill always leaves at least one terminating byte in the request. */
    size_t n = instance ? strlen(instance) : 0;
    if (n == 0 || n >= VHID_PORT_CHARS) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = instance[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

/* Stores the error for GetLastError and returns false, so a caller can fail in one statement:
   return fail(code). */
static bool fail(DWORD error)
{
    SetLastError(error);
    return false;
}

/* A 32-bit process in a 64-bit prefix cannot install a driver there: Wine marks the service WOW64 and
 * the device never starts. */
static bool wrong_word_size(void)
{
    BOOL wow64 = FALSE;
    typedef BOOL(WINAPI * is_wow64_process_fn)(HANDLE, PBOOL);
    is_wow64_process_fn is_wow64 =
        (is_wow64_process_fn)(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    /* IsWow64Process is looked up at run time. When kernel32 lacks it, the process counts as
       native and nothing is refused. */
    return is_wow64 && is_wow64(GetCurrentProcess(), &wow64) && wow64;
}

/* Waits ms milliseconds on a waitable timer (not a sleep of the scheduler's granularity). */
static void pause_ms(unsigned ms)
{
    HANDLE timer = CreateWaitableTimerA(NULL, TRUE, NULL);
    LARGE_INTEGER due;
    /* A negative due time is relative and counted in 100-ns units: 5 ms becomes -50000. */
    due.QuadPart = -(LONGLONG)ms * 10000;
    /* The wait allows a second beyond ms, so a timer that never fires cannot hang the caller. A
       timer that cannot be made or set gives no pause at all. */
    if (timer && SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) WaitForSingleObject(timer, ms + 1000);
    if (timer) CloseHandle(timer);
}

static HANDLE open_control(void)
{
    /* The handle is overlapped so that call_on can wait with a timeout and cancel. A synchronous
       handle would block inside DeviceIoControl. */
    return CreateFileA(VHID_CONTROL_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
}

/* One request to the control device on an open handle; a request still pending after timeout_ms is
 * cancelled (the driver completes it at once then). */
static bool call_on(HANDLE control, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned, DWORD timeout_ms)
{
    OVERLAPPED overlapped;
    DWORD n = 0, error = 0;
    BOOL ok;
    memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!overlapped.hEvent) return false;
    ok = DeviceIoControl(control, code, (void*)in, in_size, out, out_size, &n, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        /* On timeout, CancelIo comes first. The blocking GetOverlappedResult then collects the
           final status before the event and the OVERLAPPED go out of scope. A cancelled request
           ends with ERROR_OPERATION_ABORTED, which VhidWaitWrites checks for. */
        if (WaitForSingleObject(overlapped.hEvent, timeout_ms) != WAIT_OBJECT_0) CancelIo(control);
        ok = GetOverlappedResult(control, &overlapped, &n, TRUE);
    }
    if (!ok) error = GetLastError();
    CloseHandle(overlapped.hEvent);
    /* The byte count is reported even when the request failed. */
    if (returned) *returned = n;
    return ok ? true : fail(error);
}

static bool call(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned,
                 DWORD timeout_ms)
{
    /* Each request opens its own handle. Only VhidFeedAtRate keeps one handle open across many
       requests. */
    HANDLE control = open_control();
    DWORD error;
    bool ok;
    if (control == INVALID_HANDLE_VALUE) return false;
    ok = call_on(control, code, in, in_size, out, out_size, returned, timeout_ms);
    /* The request's error is saved across CloseHandle, so the caller sees why the request failed
       and not what closing did. */
    error = GetLastError();
    CloseHandle(control);
    SetLastError(error);
    return ok;
}

static bool port_request(const char* instance, void* request)
{
    if (!valid_port(instance)) return fail(ERROR_INVALID_PARAMETER);
    /* Every request structure begins with the port field, so request points at it. Only
       VHID_PORT_CHARS bytes are zeroed, and the copy leaves out the terminator, which the fill
       supplies. */
    memset(request, 0, VHID_PORT_CHARS);
    memcpy(request, instance, strlen(instance));
    return true;
}

static bool query(const char* instance, struct vhid_state* state)
{
    struct vhid_port port;
    if (!port_request(instance, &port)) return false;
    /* Only VhidWaitWrites uses this, to read the count after a wait timed out. */
    return call(VHID_IOCTL_QUERY, &port, sizeof port, state, sizeof *state, NULL, 1000);
}

static bool set_flag(DWORD code, const char* instance, unsigned value)
{
    struct vhid_flag flag;
    if (!port_request(instance, &flag)) return false;
    flag.value = value;
    return call(code, &flag, sizeof flag, NULL, 0, NULL, 1000);
}

/* Calls visit for every virtual device registered in the prefix (present or not) whose port matches
 * (any port when instance is NULL); stops early when visit returns false. Returns the number visited,
 * or -1 when the device list cannot be read. */
typedef bool (*visit_fn)(HDEVINFO set, SP_DEVINFO_DATA* device, void* ctx);
static int for_each_device(const char* instance, visit_fn visit, void* ctx)
{
    /* The "ROOT" enumerator without DIGCF_PRESENT also lists devices that are registered but not
       present, so leftovers from earlier runs are found and can be removed. */
    HDEVINFO set = SetupDiGetClassDevsA(NULL, "ROOT", NULL, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA device;
    int visited = 0;
    if (set == INVALID_HANDLE_VALUE) return -1;
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        char ids[512] = {0}, id[512] = {0};
        const char* port;
        /* Reading two bytes less than the buffer keeps the zeroed tail, so the multi-string always
           ends in NULs. _stricmp compares only its first id. */
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, NULL, (BYTE*)ids, sizeof ids - 2, NULL))
            continue;
        if (_stricmp(ids, VHID_HARDWARE_ID) != 0) continue;
        if (!SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, NULL)) continue;
        /* The instance id reads ROOT\VID_xxxx&PID_xxxx\<port>. The port is whatever follows the
           last backslash, and it is matched without regard to case. */
        port = strrchr(id, '\\');
        if (instance && (!port || _stricmp(port + 1, instance) != 0)) continue;
        ++visited;
        if (!visit(set, &device, ctx)) break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return visited;
}

static bool remove_one(HDEVINFO set, SP_DEVINFO_DATA* device, void* ctx)
{
    int* failures = ctx;
    /* Always returns true, so one failed removal does not stop the others. Failures are only
       counted. */
    if (!SetupDiCallClassInstaller(DIF_REMOVE, set, device)) ++*failures;
    return true;
}

static bool count_one(HDEVINFO set, SP_DEVINFO_DATA* device, void* ctx)
{
    (void)set, (void)device, (void)ctx;
    return true;
}

bool VhidDevicePath(const char* instance, char* path, unsigned size)
{
    HDEVINFO set;
    SP_DEVICE_INTERFACE_DATA iface;
    char marker[VHID_PORT_CHARS + 2];
    bool found = false;
    if (!valid_port(instance)) return fail(ERROR_INVALID_PARAMETER);
    /* HID paths are \\?\hid#vid_xxxx&pid_xxxx#<port>#{interface class}. */
    snprintf(marker, sizeof marker, "#%s#", instance);
    /* Both the marker and the path are lowered, so the case SetupDi returns does not matter. Port
       "AB01" gives the marker "#ab01#". */
    for (size_t k = 0; marker[k]; ++k)
        if (marker[k] >= 'A' && marker[k] <= 'Z') marker[k] = (char)(marker[k] - 'A' + 'a');
    /* Only present interfaces are listed, so a removed device's path is no longer found.
       wait_for_interface relies on this. */
    set = SetupDiGetClassDevsA(&kHidInterface, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, NULL, &kHidInterface, i, &iface); ++i) {
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char bytes[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + MAX_PATH];
        } data;
        char lower[MAX_PATH + 1];
        size_t n;
        /* cbSize must be the fixed structure's size, not the union's. The union only supplies
           MAX_PATH bytes of room for the path that follows. */
        data.detail.cbSize = sizeof data.detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, &data.detail, sizeof data, NULL, NULL)) continue;
        n = strlen(data.detail.DevicePath);
        /* Paths too long for lower, with its NUL, are skipped. */
        if (n >= sizeof lower) continue;
        for (size_t k = 0; k <= n; ++k) {
            char c = data.detail.DevicePath[k];
            lower[k] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        }
        /* The path must also start with \\?\hid#, so the match is the HID interface and not some
           other interface that carries the same port. */
        if (!strstr(lower, marker) || strncmp(lower, "\\\\?\\hid#", 8) != 0) continue;
        /* A buffer that is too small ends the whole search with ERROR_INSUFFICIENT_BUFFER. No
           further interfaces are tried. */
        if (n + 1 > size) {
            SetupDiDestroyDeviceInfoList(set);
            return fail(ERROR_INSUFFICIENT_BUFFER);
        }
        memcpy(path, data.detail.DevicePath, n + 1);
        found = true;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found ? true : fail(ERROR_FILE_NOT_FOUND);
}

/* Waits until the HID interface of the port is there (present) or gone. */
static bool wait_for_interface(const char* instance, bool present, unsigned timeout_ms)
{
    DWORD start = GetTickCount();
    char path[MAX_PATH];
    for (;;) {
        /* Done when finding the path agrees with present. Unsigned tick subtraction stays correct
           across a GetTickCount wrap. The state is polled every 5 ms. */
        if (VhidDevicePath(instance, path, sizeof path) == present) return true;
        if (GetTickCount() - start > timeout_ms) return fail(ERROR_TIMEOUT);
        pause_ms(5);
    }
}

bool VhidInstall(const char* inf_path)
{
    char full[MAX_PATH], driver[MAX_PATH], *name = NULL;
    HKEY key;
    LONG rc;
    if (wrong_word_size()) return fail(ERROR_NOT_SUPPORTED);
    /* name points at the file part inside full. It is NULL when the path ends in a separator, and
       that is refused. */
    if (!inf_path || !GetFullPathNameA(inf_path, sizeof full, full, &name) || !name)
        return fail(ERROR_INVALID_PARAMETER);
    if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) return false;
    /* The INF copies k7vvhid.sys from its own folder at every add. */
    snprintf(driver, sizeof driver, "%.*sk7vvhid.sys", (int)(name - full), full);
    if (GetFileAttributesA(driver) == INVALID_FILE_ATTRIBUTES) return false;
    rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS) return fail((DWORD)rc);
    /* The full path is stored with its NUL. installed_inf reads it back at every VhidAddDevice. */
    rc = RegSetValueExA(key, "Inf", 0, REG_SZ, (const BYTE*)full, (DWORD)strlen(full) + 1);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? true : fail((DWORD)rc);
}

static bool installed_inf(char* path, DWORD size)
{
    HKEY key;
    DWORD type = 0;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return fail(ERROR_FILE_NOT_FOUND); /* VhidInstall was never called here */
    /* On success size holds the value's byte count. The caller passes one byte less than its
       zeroed buffer, so even a stored value without a terminator ends in NUL. */
    rc = RegQueryValueExA(key, "Inf", NULL, &type, (BYTE*)path, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return fail(ERROR_FILE_NOT_FOUND);
    return true;
}

bool VhidAddDevice(const char* instance, unsigned short vid, unsigned short pid)
{
    char inf[MAX_PATH] = {0}, id[64];
    /* A hardware-id property is a multi-string. The literal's own NUL plus the added "\0" give the
       double terminator, and sizeof counts both. */
    static const char hardware_ids[] = VHID_HARDWARE_ID "\0";
    SP_DEVINFO_DATA device;
    HDEVINFO set;
    BOOL reboot = FALSE;
    bool ok;
    DWORD error;

    if (!valid_port(instance)) return fail(ERROR_INVALID_PARAMETER);
    if (wrong_word_size()) return fail(ERROR_NOT_SUPPORTED);
    /* Any registered device at the port blocks the add, whether present or left over. VhidRemove
       clears a leftover. */
    if (for_each_device(instance, count_one, NULL) != 0) return fail(ERROR_ALREADY_EXISTS);
    if (!installed_inf(inf, sizeof inf - 1)) return false;

    /* A root-enumerated device whose id carries the numbers: the driver reads them back from it, and
     * hidclass names the HID interface after it. */
    snprintf(id, sizeof id, "ROOT\\VID_%04X&PID_%04X\\%s", vid, pid, instance);
    /* With vid 0x04D8, pid 0xFCE6 and port "0000", id above is ROOT\VID_04D8&PID_FCE6\0000. */
    set = SetupDiCreateDeviceInfoList(&kSystemClass, NULL);
    if (set == INVALID_HANDLE_VALUE) return false;
    device.cbSize = sizeof device;
    /* The chain stops at the first failing step. The error is taken before
       SetupDiDestroyDeviceInfoList can overwrite it. */
    ok = SetupDiCreateDeviceInfoA(set, id, &kSystemClass, NULL, NULL, 0, &device) &&
         SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, (const BYTE*)hardware_ids,
                                           sizeof hardware_ids) &&
         SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device);
    error = GetLastError();
    SetupDiDestroyDeviceInfoList(set);
    if (!ok) return fail(error);

    /* Installs the driver on every device with our hardware id; those already running stay as they are. */
    if (!UpdateDriverForPlugAndPlayDevicesA(NULL, VHID_HARDWARE_ID, inf, INSTALLFLAG_FORCE, &reboot) ||
        !wait_for_interface(instance, true, kReadyTimeoutMs)) {
        /* The error is saved before VhidRemove, which sets errors of its own. */
        error = GetLastError();
        VhidRemove(instance); /* no half-made device stays behind */
        return fail(error);
    }
    return true;
}

bool VhidRemove(const char* instance)
{
    int failures = 0, removed;
    if (!valid_port(instance)) return fail(ERROR_INVALID_PARAMETER);
    /* removed counts matching devices, not successful removals. None at all gives
       ERROR_FILE_NOT_FOUND, and any failed removal gives ERROR_GEN_FAILURE without waiting. */
    removed = for_each_device(instance, remove_one, &failures);
    if (removed < 0) return false;
    if (removed == 0) return fail(ERROR_FILE_NOT_FOUND);
    if (failures) return fail(ERROR_GEN_FAILURE);
    return wait_for_interface(instance, false, kGoneTimeoutMs);
}

int VhidRemoveAll(void)
{
    int failures = 0;
    /* Any port, leftovers included. It returns 0 when none are registered. */
    int removed = for_each_device(NULL, remove_one, &failures);
    if (removed < 0) return -1;
    if (failures) {
        SetLastError(ERROR_GEN_FAILURE);
        return -1;
    }
    return removed;
}

static bool feed_on(HANDLE control, const char* instance, const unsigned char report[7])
{
    struct vhid_feed feed;
    if (!port_request(instance, &feed)) return false;
    /* Exactly VHID_INPUT_SIZE bytes are taken from report, whatever its declared length. */
    memcpy(feed.report, report, VHID_INPUT_SIZE);
    feed.unused = 0;
    /* VhidFeedAtRate passes its open handle, which is reused. INVALID_HANDLE_VALUE makes call open
       a handle for this one request. */
    if (control != INVALID_HANDLE_VALUE)
        return call_on(control, VHID_IOCTL_FEED, &feed, sizeof feed, NULL, 0, NULL, 1000);
    return call(VHID_IOCTL_FEED, &feed, sizeof feed, NULL, 0, NULL, 1000);
}

bool VhidFeed(const char* instance, const unsigned char report[7])
{
    if (!report) return fail(ERROR_INVALID_PARAMETER);
    return feed_on(INVALID_HANDLE_VALUE, instance, report);
}

int VhidFeedAtRate(const char* instance, unsigned hz, unsigned ms,
                   void (*make)(unsigned index, unsigned char report[7], void* ctx), void* ctx)
{
    unsigned total, fed = 0;
    LARGE_INTEGER frequency, start, now;
    HANDLE control, timer;

    /* ms of 0 is allowed: total is then 0, nothing is fed, and 0 is returned. */
    if (!valid_port(instance) || hz == 0 || hz > 10000 || !make) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    /* The product is taken in 64 bits so it cannot overflow, and the fraction is dropped: 1000 Hz
       for 250 ms gives 250 reports, 333 Hz for 10 ms gives 3. */
    total = (unsigned)((unsigned long long)hz * ms / 1000);
    control = open_control();
    if (control == INVALID_HANDLE_VALUE) return -1;
    timer = CreateWaitableTimerA(NULL, TRUE, NULL);
    if (!timer) {
        CloseHandle(control);
        return -1;
    }
    /* timeBeginPeriod(1) sharpens timer waits for the run and is paired with timeEndPeriod below. */
    timeBeginPeriod(1);
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (unsigned i = 0; i < total; ++i) {
        unsigned char report[VHID_INPUT_SIZE] = {0};
        /* Report i falls due at start + i / hz; the timer waits out what is left of that. */
        LONGLONG due_ticks = start.QuadPart + (LONGLONG)((unsigned long long)i * frequency.QuadPart / hz);
        QueryPerformanceCounter(&now);
        if (now.QuadPart < due_ticks) {
            LARGE_INTEGER due;
            /* Counter ticks become negative 100-ns units: 5000 ticks left at 10 MHz give -5000.
               Less than 100 ns rounds to 0, and the test below skips the wait. */
            due.QuadPart = -(LONGLONG)((unsigned long long)(due_ticks - now.QuadPart) * 10000000ull /
                                       (unsigned long long)frequency.QuadPart);
            if (due.QuadPart < 0 && SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE))
                WaitForSingleObject(timer, 1000);
        }
        make(i, report, ctx);
        /* The first failed feed ends the run. fed counts only reports that were accepted. */
        if (!feed_on(control, instance, report)) break;
        ++fed;
    }
    timeEndPeriod(1);
    CloseHandle(timer);
    CloseHandle(control);
    return (int)fed;
}

int VhidTakeWrites(const char* instance, unsigned char (*out)[4], int max)
{
    struct vhid_port port;
    struct vhid_writes_header* header;
    DWORD size, returned = 0;
    int count;
    /* max 0 with a NULL out is allowed and takes no writes. The cap of 65536 keeps the buffer size
       well within a DWORD. */
    if (max < 0 || (max > 0 && !out) || max > 65536 || !port_request(instance, &port)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    /* The buffer holds the header followed by up to max 4-byte records, and the driver fills as
       many as fit. */
    size = (DWORD)(sizeof *header + (size_t)max * VHID_OUTPUT_SIZE);
    header = malloc(size);
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    if (!call(VHID_IOCTL_TAKE_WRITES, &port, sizeof port, header, size, &returned, 1000) || returned < sizeof *header ||
        header->count > (unsigned)max) {
        DWORD error = GetLastError();
        free(header);
        /* When the call itself succeeded but the reply is short or over-long, GetLastError is 0,
           and ERROR_INVALID_DATA is reported instead. */
        SetLastError(error ? error : ERROR_INVALID_DATA);
        return -1;
    }
    /* The writes that came back with the overflow flag are freed with the buffer, not copied to
       out. */
    if (header->overflowed) {
        free(header);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return -1;
    }
    count = (int)header->count;
    /* header + 1 is the first byte past the header, where the driver put the records, oldest
       first. */
    if (count) memcpy(out, header + 1, (size_t)count * VHID_OUTPUT_SIZE);
    free(header);
    return count;
}

int VhidWaitWrites(const char* instance, int at_least, unsigned timeout_ms)
{
    struct vhid_flag flag;
    struct vhid_state state;
    unsigned count = 0;
    DWORD returned = 0;
    if (at_least < 0 || !port_request(instance, &flag)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    flag.value = (unsigned)at_least;
    /* The driver completes at once when enough writes already wait. Otherwise it holds the request
       until call_on cancels it after timeout_ms. */
    if (call(VHID_IOCTL_WAIT_WRITES, &flag, sizeof flag, &count, sizeof count, &returned, timeout_ms))
        return (int)count;
    /* Timed out (the wait was cancelled): say how many are there now. */
    if (GetLastError() != ERROR_OPERATION_ABORTED || !query(instance, &state)) return -1;
    return (int)state.waiting_writes;
}

bool VhidHoldWrites(const char* instance, bool hold)
{
    /* The bool becomes 1 or 0 in the flag, and the driver tests it only against zero. */
    return set_flag(VHID_IOCTL_HOLD_WRITES, instance, hold);
}

bool VhidFailOpens(const char* instance, bool fail)
{
    return set_flag(VHID_IOCTL_FAIL_OPENS, instance, fail);
}
