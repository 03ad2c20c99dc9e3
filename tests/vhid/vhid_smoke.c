/* The virtual pendant seen by an ordinary program through plain Win32: found among another HID device,
 * its report sizes, a fed report read back, writes taken back, a stalled write cancelled and released,
 * failing opens, and the removal. Tests the stack, not the plug-in. One line per check. */
#include <windows.h>
/* windows.h first */
#include <dbt.h>
#include <hidsdi.h>
#include <setupapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "vhid_control.h"

/* The interface class for both the SetupDi enumeration in find_by_numbers and the notification
   filter in make_notified_window, so the window hears exactly the devices that enumeration lists. */
static const GUID kHidInterface = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
/* Port strings the driver keys devices by; the pendant's also shows up in its interface path as
   "#0000#", which the path check looks for. */
static const char kPendantPort[] = "0000";
static const char kOtherPort[] = "0001";
/* Upper bound in milliseconds for every wait that should succeed, so a broken stack fails a check
   instead of hanging the run. */
enum { kWaitMs = 5000 };

static int g_passed, g_failures;

/* Prints one ok or FAIL line per check and returns ok, so a caller can stop early when a later
   step depends on it. Output is flushed each time so lines still appear if the run crashes. */
static bool check(bool ok, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printf("%s ", ok ? "ok  " : "FAIL");
    vprintf(format, args);
    printf("\n");
    va_end(args);
    fflush(stdout);
    if (ok)
        ++g_passed;
    else
        ++g_failures;
    return ok;
}

/* ASCII-only lowercasing in place, used so device paths and broadcast names compare without regard
   to case. */
static void lower(char* text)
{
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = (char)(*text - 'A' + 'a');
}

/* --- Device-change messages at a window registered for the HID interface class. */
static int g_arrivals_seen, g_removals_seen;
/* Names of the latest arrival and removal, lowercased, checked with strstr for
   "vid_04d8&pid_fce6". */
static char g_last_arrival[MAX_PATH], g_last_removal[MAX_PATH];

/* The name of a device-interface broadcast. Wine 8 sends it in UTF-16 even to an ANSI window, where
 * Windows converts it; a zero second byte tells the two apart. */
static void broadcast_name(const DEV_BROADCAST_DEVICEINTERFACE_A* b, char* out, size_t size)
{
    /* An ANSI device path never has a NUL as its second byte, while a UTF-16 path of ASCII
       characters always does, so name[1] == 0 marks the wide form. */
    const char* name = b->dbcc_name;
    if (name[0] && !name[1])
        WideCharToMultiByte(CP_ACP, 0, (const WCHAR*)name, -1, out, (int)size, NULL, NULL);
    else
        snprintf(out, size, "%s", name);
    lower(out);
}

/* Counts arrivals and removals of device interfaces; other message kinds and other broadcast types
   fall through to DefWindowProcA. */
static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DEVICECHANGE && lparam &&
        ((const DEV_BROADCAST_HDR*)lparam)->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const DEV_BROADCAST_DEVICEINTERFACE_A* b = (const DEV_BROADCAST_DEVICEINTERFACE_A*)lparam;
        if (wparam == DBT_DEVICEARRIVAL) {
            broadcast_name(b, g_last_arrival, sizeof g_last_arrival);
            ++g_arrivals_seen;
        } else if (wparam == DBT_DEVICEREMOVECOMPLETE) {
            broadcast_name(b, g_last_removal, sizeof g_last_removal);
            ++g_removals_seen;
        }
        /* TRUE acknowledges the broadcast; the counters are what pump_until_more watches. */
        return TRUE;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

/* A hidden window (no WS_VISIBLE) created on this thread, so its messages are delivered only while
   this thread pumps them. */
static HWND make_notified_window(void)
{
    WNDCLASSA wc;
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    HWND window;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "vhid_smoke";
    RegisterClassA(&wc);
    window = CreateWindowA("vhid_smoke", "", 0, 0, 0, 0, 0, NULL, NULL, wc.hInstance, NULL);
    memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kHidInterface;
    /* Without this registration the window would not receive interface broadcasts at all, so
       failing it is reported as a NULL window. */
    if (window && !RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) return NULL;
    return window;
}

/* Pumps messages until *count exceeds before, at most timeout_ms. */
static bool pump_until_more(const int* count, int before, DWORD timeout_ms)
{
    /* Unsigned subtraction of GetTickCount values stays correct across the counter wrapping. */
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        DWORD elapsed;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        /* The count is checked after draining the queue, so a broadcast dispatched in this pass is
           seen before any wait. */
        if (*count > before) return true;
        elapsed = GetTickCount() - start;
        if (elapsed >= timeout_ms) return false;
        /* With no handles this sleeps until a message arrives or the remaining time runs out; its
           result is ignored because the loop rechecks both. */
        MsgWaitForMultipleObjects(0, NULL, FALSE, timeout_ms - elapsed, QS_ALLINPUT);
    }
}

/* --- HID devices through SetupDi and hid.dll. */
static HANDLE open_device(const char* path, bool overlapped)
{
    /* Read and write sharing lets the test hold separate reader and writer handles on the same
       device at once. */
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : 0, NULL);
}

/* How many present HID devices have these numbers; the path of the last one found. */
static int find_by_numbers(USHORT vid, USHORT pid, char* path, size_t size)
{
    /* Returns -1 if the set cannot be built, 0 when no present device matches; a later match
       overwrites the path of an earlier one. */
    HDEVINFO set = SetupDiGetClassDevsA(&kHidInterface, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA iface;
    int found = 0;
    if (set == INVALID_HANDLE_VALUE) return -1;
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, NULL, &kHidInterface, i, &iface); ++i) {
        /* The union gives SetupDi MAX_PATH extra bytes for DevicePath while keeping the detail
           struct's alignment. */
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char bytes[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + MAX_PATH];
        } data;
        HIDD_ATTRIBUTES attributes;
        HANDLE device;
        BOOL ok;
        /* cbSize must be the fixed struct size, not the buffer size, which is passed separately
           below. */
        data.detail.cbSize = sizeof data.detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, &data.detail, sizeof data, NULL, NULL)) continue;
        /* Access 0 is enough for HidD_GetAttributes and still opens devices that refuse read or
           write access. */
        device =
            CreateFileA(data.detail.DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
        if (device == INVALID_HANDLE_VALUE) continue;
        attributes.Size = sizeof attributes;
        ok = HidD_GetAttributes(device, &attributes);
        CloseHandle(device);
        if (ok && attributes.VendorID == vid && attributes.ProductID == pid) {
            ++found;
            snprintf(path, size, "%s", data.detail.DevicePath);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

/* Starts an overlapped ReadFile of one 8-byte report. */
static bool start_read(HANDLE device, OVERLAPPED* overlapped, BYTE* buffer)
{
    /* A manual-reset event per request; callers close it after finish. */
    memset(overlapped, 0, sizeof *overlapped);
    overlapped->hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    /* The 0xEE fill makes a read that returns without writing the buffer fail the byte checks
       instead of passing on old data. */
    memset(buffer, 0xEE, 8);
    /* Either an immediate completion or a pending request counts as started. */
    return ReadFile(device, buffer, 8, NULL, overlapped) || GetLastError() == ERROR_IO_PENDING;
}

/* Waits for an overlapped request; false with its error in *error when it failed or did not end. */
static bool finish(HANDLE device, OVERLAPPED* overlapped, DWORD timeout_ms, DWORD* bytes, DWORD* error)
{
    *bytes = 0;
    *error = 0;
    /* WAIT_TIMEOUT stands in *error for a request still outstanding, telling it apart from one
       that completed with an error. */
    if (WaitForSingleObject(overlapped->hEvent, timeout_ms) != WAIT_OBJECT_0) {
        *error = WAIT_TIMEOUT;
        return false;
    }
    if (GetOverlappedResult(device, overlapped, bytes, FALSE)) return true;
    *error = GetLastError();
    return false;
}

static bool start_write(HANDLE device, OVERLAPPED* overlapped, const BYTE report[5])
{
    memset(overlapped, 0, sizeof *overlapped);
    overlapped->hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    /* Five bytes: report id 0 then the pendant's 4 output bytes. */
    return WriteFile(device, report, 5, NULL, overlapped) || GetLastError() == ERROR_IO_PENDING;
}

/* The driver hands back writes without the report id, so only bytes 1 to 4 of the sent report are
   compared. */
static bool same_write(const unsigned char got[4], const BYTE report[5])
{
    return memcmp(got, report + 1, 4) == 0;
}

/* At 250 reports a second each report is 4 ms apart; 125 of them span 500 ms. */
enum { kRateHz = 250, kRateReports = 125 };

/* Report i carries its number in the wheel counter (byte 1) and byte 7. */
static void make_numbered(unsigned index, unsigned char report[7], void* ctx)
{
    (void)ctx;
    memset(report, 0, 7);
    report[0] = (unsigned char)index;
    /* For index 300 this gives report[0] = 44 and report[6] = 1; read back, they sit at buffer[1]
       and buffer[7] behind the report id. */
    report[6] = (unsigned char)(index >> 8);
}

struct feeder {
    int fed;
    unsigned long elapsed_ms;
};

static DWORD WINAPI feed_at_rate(void* arg)
{
    struct feeder* feeder = arg;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    /* The third argument is 125 * 1000 / 250 = 500, the milliseconds 125 reports span at 250 a
       second; the return value is checked against 125. */
    feeder->fed = VhidFeedAtRate(kPendantPort, kRateHz, kRateReports * 1000 / kRateHz, make_numbered, NULL);
    QueryPerformanceCounter(&end);
    /* Ticks scaled to milliseconds; multiplying before dividing keeps sub-second precision. */
    feeder->elapsed_ms = (unsigned long)((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
    return 0;
}

int main(void)
{
    /* expected_port holds "#0000#", the form the port takes inside the interface path. */
    char pendant[MAX_PATH] = "", other[MAX_PATH] = "", expected_port[16];
    HANDLE reader, writer, probe;
    OVERLAPPED read_op, write_op;
    BYTE buffer[8];
    DWORD bytes, error;
    int arrivals, removals, n;
    bool ok;
    /* Room for 8 writes of 4 bytes, the largest take asked for below. */
    unsigned char writes[8][4];
    HWND window = make_notified_window();

    check(window != NULL, "a window registered for HID device notifications");

    /* Plugged in at two ports, the pendant and a device with other numbers. */
    arrivals = g_arrivals_seen;
    /* The window counts are sampled before adding, so only an arrival after this call satisfies
       the pump. */
    ok = VhidAddDevice(kPendantPort, 0x04D8, 0xFCE6);
    check(ok, "the pendant plugs in at port %s (error %lu)", kPendantPort, ok ? 0 : GetLastError());
    ok = pump_until_more(&g_arrivals_seen, arrivals, kWaitMs);
    check(ok && strstr(g_last_arrival, "vid_04d8&pid_fce6"), "the window hears the pendant arrive (%s)",
          g_last_arrival);
    ok = VhidAddDevice(kOtherPort, 0x1234, 0x5678);
    check(ok, "another HID device plugs in at port %s (error %lu)", kOtherPort, ok ? 0 : GetLastError());
    /* A repeat at an occupied port must fail with ERROR_ALREADY_EXISTS rather than replace or
       duplicate the device. */
    check(!VhidAddDevice(kPendantPort, 0x04D8, 0xFCE6) && GetLastError() == ERROR_ALREADY_EXISTS,
          "a second device at an occupied port is refused");

    n = find_by_numbers(0x04D8, 0xFCE6, pendant, sizeof pendant);
    check(n == 1, "SetupDi and HidD_GetAttributes find one pendant: %s", pendant);
    n = find_by_numbers(0x1234, 0x5678, other, sizeof other);
    check(n == 1, "and the other device: %s", other);
    snprintf(expected_port, sizeof expected_port, "#%s#", kPendantPort);
    lower(pendant);
    /* 25 is the length of "\\?\hid#vid_04d8&pid_fce6"; lower ran first, so the prefix matches
       whatever case the system used. */
    check(strncmp(pendant, "\\\\?\\hid#vid_04d8&pid_fce6", 25) == 0 && strstr(pendant, expected_port),
          "the pendant's path names its numbers and port");

    reader = open_device(pendant, true);
    writer = open_device(pendant, true);
    /* The comma operator prints the tally and returns 1, since every later check needs both
       handles. */
    if (!check(reader != INVALID_HANDLE_VALUE && writer != INVALID_HANDLE_VALUE, "the pendant opens"))
        return printf("%d passed, %d failed\n", g_passed, g_failures), 1;

    {
        PHIDP_PREPARSED_DATA preparsed = NULL;
        HIDP_CAPS caps;
        bool ok;
        memset(&caps, 0, sizeof caps);
        ok = HidD_GetPreparsedData(reader, &preparsed) && HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
        /* 8 and 5 are the protocol's 7 input and 4 output bytes plus one report-id byte each. */
        check(ok && caps.InputReportByteLength == 8 && caps.OutputReportByteLength == 5,
              "HidP_GetCaps gives input %u and output %u bytes (8 and 5)", caps.InputReportByteLength,
              caps.OutputReportByteLength);
        if (preparsed) HidD_FreePreparsedData(preparsed);
    }

    /* Input: a read waiting for a report, then reports fed while nobody reads come out in order. */
    {
        static const unsigned char report[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        /* The read is started before the feed so it is pending when the report arrives, testing
           completion of a waiting read. */
        check(start_read(reader, &read_op, buffer), "an overlapped ReadFile starts");
        check(VhidFeed(kPendantPort, report), "a report is fed");
        ok = finish(reader, &read_op, kWaitMs, &bytes, &error);
        check(ok && bytes == 8 && buffer[0] == 0 && memcmp(buffer + 1, report, 7) == 0,
              "the read gives report id 0 and the 7 bytes (%lu bytes, error %lu)", bytes, error);
        CloseHandle(read_op.hEvent);

        /* Fed with no read outstanding, these must queue; each carries its number in bytes 0 and
           6. */
        for (unsigned char i = 1; i <= 3; ++i) {
            unsigned char r[7] = {i, 0, 0, 0, 0, 0, i};
            VhidFeed(kPendantPort, r);
        }
        n = 0;
        for (unsigned char i = 1; i <= 3; ++i) {
            if (!start_read(reader, &read_op, buffer)) break;
            if (finish(reader, &read_op, kWaitMs, &bytes, &error) && buffer[1] == i && buffer[7] == i) ++n;
            CloseHandle(read_op.hEvent);
        }
        check(n == 3, "three reports fed ahead of the reads come out in order (%d)", n);
    }

    /* Output: a 5-byte WriteFile arrives as its 4 bytes. */
    {
        static const BYTE report[5] = {0, 0xA1, 0xB2, 0xC3, 0xD4};
        /* The write completes at once; the check below shows its bytes are then waiting on the
           control side. */
        ok = start_write(writer, &write_op, report) && finish(writer, &write_op, kWaitMs, &bytes, &error);
        check(ok && bytes == 5, "a 5-byte WriteFile completes with 5 bytes written (%lu, error %lu)", bytes, error);
        CloseHandle(write_op.hEvent);
        check(VhidWaitWrites(kPendantPort, 1, kWaitMs) == 1, "the write waits to be taken");
        n = VhidTakeWrites(kPendantPort, writes, 8);
        check(n == 1 && same_write(writes[0], report), "VhidTakeWrites gives its 4 bytes (%d)", n);
        /* A take removes what it returns, so an immediate second take finds nothing. */
        check(VhidTakeWrites(kPendantPort, writes, 8) == 0, "and nothing the second time");
    }

    /* Writes taken a few at a time, and a wait that times out says how many are there. */
    {
        static const BYTE report[5] = {0, 9, 9, 9, 9};
        unsigned char few[2][4];
        n = 0;
        for (int i = 0; i < 3; ++i)
            if (start_write(writer, &write_op, report) && finish(writer, &write_op, kWaitMs, &bytes, &error)) {
                ++n;
                CloseHandle(write_op.hEvent);
            }
        check(n == 3, "three more writes complete");
        /* Asking for at least 5 with a 100 ms limit times out and returns the count present, 3,
           rather than failing. */
        n = VhidWaitWrites(kPendantPort, 5, 100);
        check(n == 3, "a wait for 5 that times out gives the 3 there (%d)", n);
        /* A take limited to 2 leaves the rest queued for the next take. */
        n = VhidTakeWrites(kPendantPort, few, 2);
        check(n == 2, "taking at most 2 gives 2 (%d)", n);
        n = VhidTakeWrites(kPendantPort, writes, 8);
        check(n == 1 && same_write(writes[0], report), "and the third stays for the next take (%d)", n);
    }

    /* A stalled output endpoint: a held write is cancellable, and a released one arrives. */
    {
        static const BYTE cancelled[5] = {0, 1, 1, 1, 1}, released[5] = {0, 2, 2, 2, 2};
        check(VhidHoldWrites(kPendantPort, true), "writes are held");
        /* Still unsignalled after 200 ms shows the held write is pending in the driver, not lost. */
        check(start_write(writer, &write_op, cancelled) && WaitForSingleObject(write_op.hEvent, 200) == WAIT_TIMEOUT,
              "a write stays pending while held");
        /* CancelIo only requests cancellation; finish waits for the write to actually end with
           ERROR_OPERATION_ABORTED. */
        ok = CancelIo(writer) && !finish(writer, &write_op, kWaitMs, &bytes, &error);
        check(ok && error == ERROR_OPERATION_ABORTED, "CancelIo ends it with error 995 (%lu)", error);
        CloseHandle(write_op.hEvent);
        check(start_write(writer, &write_op, released) && WaitForSingleObject(write_op.hEvent, 200) == WAIT_TIMEOUT,
              "another write stays pending");
        /* Held writes are not counted as taken, so the device side sees none of them yet. */
        check(VhidTakeWrites(kPendantPort, writes, 8) == 0, "no held write has reached the device");
        /* Releasing the hold must complete the one write still pending, with all 5 bytes. */
        ok = VhidHoldWrites(kPendantPort, false) && finish(writer, &write_op, kWaitMs, &bytes, &error);
        check(ok && bytes == 5, "releasing completes it (%lu bytes, error %lu)", bytes, error);
        CloseHandle(write_op.hEvent);
        n = VhidTakeWrites(kPendantPort, writes, 8);
        /* The cancelled write must not surface after the release; only the released bytes arrive. */
        check(n == 1 && same_write(writes[0], released), "only the released write arrived (%d)", n);
    }

    /* Reports at a rate while the wheel turns: every one is read, in order, and the pacing holds. */
    {
        struct feeder feeder = {0, 0};
        /* The feeder thread runs while this thread reads, so reports arrive both to pending reads
           and to the queue. */
        HANDLE thread = CreateThread(NULL, 0, feed_at_rate, &feeder, 0, NULL);
        int in_order = 0;
        /* Each read starts after the previous one finishes; a failed start or finish stops the
           loop early and leaves in_order short. */
        for (int i = 0; i < kRateReports; ++i) {
            if (!start_read(reader, &read_op, buffer)) break;
            ok = finish(reader, &read_op, kWaitMs, &bytes, &error);
            CloseHandle(read_op.hEvent);
            if (!ok) break;
            /* With 125 reports the high byte is always 0; the index is truncated to a byte to
               match report[0]. */
            if (buffer[1] == (BYTE)i && buffer[7] == (BYTE)(i >> 8)) ++in_order;
        }
        check(thread && WaitForSingleObject(thread, kWaitMs) == WAIT_OBJECT_0, "the feeding thread ends");
        check(feeder.fed == kRateReports, "VhidFeedAtRate feeds %d reports at %d a second (%d)", kRateReports, kRateHz,
              feeder.fed);
        /* Allowing one 4 ms period plus 2 ms, the 500 ms run may not finish sooner than 494 ms. */
        check(feeder.elapsed_ms + 1000 / kRateHz + 2 >= kRateReports * 1000 / kRateHz,
              "paced, not faster than the rate (%lu ms)", feeder.elapsed_ms);
        check(in_order == kRateReports, "each one is read, in order (%d)", in_order);
        if (thread) CloseHandle(thread);
    }

    /* Opens fail while asked to, for this device only. Wine 8 finishes CreateFile before the driver
     * answers the open, so there the handle comes back and every request on it fails instead. */
    {
        HIDD_ATTRIBUTES attributes;
        check(VhidFailOpens(kPendantPort, true), "opens are made to fail");
        /* Two outcomes are accepted: the open fails outright, or it returns a handle on which each
           request fails with access denied. */
        probe = open_device(pendant, true);
        error = GetLastError();
        if (probe != INVALID_HANDLE_VALUE) {
            attributes.Size = sizeof attributes;
            ok = HidD_GetAttributes(probe, &attributes);
            error = GetLastError();
            check(!ok && error == ERROR_ACCESS_DENIED,
                  "HidD_GetAttributes on the refused handle fails with error 5 (%lu)", error);
            ok = start_read(probe, &read_op, buffer) && finish(probe, &read_op, kWaitMs, &bytes, &error);
            check(!ok && error == ERROR_ACCESS_DENIED, "ReadFile on it fails with error 5 (%lu)", error);
            CloseHandle(read_op.hEvent);
            CloseHandle(probe);
        } else {
            check(error == ERROR_ACCESS_DENIED, "opening the pendant fails with error 5 (%lu)", error);
        }
        /* A non-overlapped open of the other device shows the refusal is limited to the pendant's
           port. */
        probe = open_device(other, false);
        check(probe != INVALID_HANDLE_VALUE, "the other device still opens");
        if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
        check(VhidFailOpens(kPendantPort, false), "opens are let through again");
        /* The pendant is looked up again and its path refreshed, proving it reappears once opens
           are let through. */
        n = find_by_numbers(0x04D8, 0xFCE6, pendant, sizeof pendant);
        check(n == 1, "and the pendant is found again");
        lower(pendant);
    }

    /* Pulled out: the window hears it, the pending read and a held write fail, later reads fail. */
    {
        static const BYTE held[5] = {0, 3, 3, 3, 3};
        /* A read and a held write are left pending so the removal has outstanding requests to end. */
        check(start_read(reader, &read_op, buffer), "a read waits when the pendant is pulled out");
        check(VhidHoldWrites(kPendantPort, true) && start_write(writer, &write_op, held), "and a held write");
        /* Sampled before VhidRemove so only this removal's broadcast satisfies the pump. */
        removals = g_removals_seen;
        ok = VhidRemove(kPendantPort);
        check(ok, "VhidRemove pulls the pendant out (error %lu)", ok ? 0 : GetLastError());
        ok = pump_until_more(&g_removals_seen, removals, kWaitMs);
        check(ok && strstr(g_last_removal, "vid_04d8&pid_fce6"), "the window hears the removal (%s)", g_last_removal);
        ok = finish(reader, &read_op, kWaitMs, &bytes, &error);
        /* Any error but the timeout marker passes, so the code the removal ends the read with is
           not pinned down. */
        check(!ok && error != WAIT_TIMEOUT, "the pending read fails (error %lu)", error);
        CloseHandle(read_op.hEvent);
        ok = finish(writer, &write_op, kWaitMs, &bytes, &error);
        /* The held write is expected to end with access denied once the device is removed. */
        check(!ok && error == ERROR_ACCESS_DENIED, "the held write fails with error 5 (%lu)", error);
        CloseHandle(write_op.hEvent);
        check(!start_read(reader, &read_op, buffer) || !finish(reader, &read_op, kWaitMs, &bytes, &error),
              "a new read fails");
        CloseHandle(read_op.hEvent);
        /* buffer+1 only supplies 7 bytes; the contents do not matter because the feed must fail. */
        check(!VhidFeed(kPendantPort, buffer + 1), "feeding a pulled-out pendant fails");
        check(find_by_numbers(0x04D8, 0xFCE6, pendant, sizeof pendant) == 0, "SetupDi no longer lists the pendant");
        check(find_by_numbers(0x1234, 0x5678, other, sizeof other) == 1, "the other device stays");
        CloseHandle(reader);
        CloseHandle(writer);
    }

    /* Only the device at the other port is left, so exactly one removal is expected. */
    check(VhidRemoveAll() == 1, "VhidRemoveAll removes what is left");
    printf("%d passed, %d failed\n", g_passed, g_failures);
    /* A nonzero exit code signals any failed check to the calling script. */
    return g_failures ? 1 : 0;
}
