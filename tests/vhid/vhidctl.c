/* vhidctl: the virtual pendant from a shell, over the control library. Run it under Wine in the
 * prefix the pendant lives in (tests/vhid/README.md shows a session). */
#include <windows.h>
/* windows.h first */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vhid_control.h"

static const char kUsage[] =
    "usage: vhidctl COMMAND ...\n"
    "  install INF                    remember the driver package (once per prefix)\n"
    "  add PORT [VID PID]             plug a device in at PORT (hex numbers; default 04d8 fce6)\n"
    "  remove PORT                    pull the device at PORT out\n"
    "  remove-all                     remove every virtual device, also leftovers of earlier runs\n"
    "  feed PORT B0 B1 B2 B3 B4 B5 B6 one input report of 7 hex bytes (without the report id)\n"
    "  turn PORT HZ SECONDS [STEP [AXIS [MODE]]]\n"
    "                                 turn the wheel STEP counts a report (default 1, negative turns\n"
    "                                 back) at HZ reports a second, then one report at rest; AXIS and\n"
    "                                 MODE are the selector positions (default 1 and 1)\n"
    "  take PORT [MAX]                print the feedback writes received since the last take\n"
    "  wait PORT COUNT TIMEOUT_MS     wait until COUNT writes are waiting; print how many are\n"
    "  hold PORT on|off               stall the output: writes stay pending until off\n"
    "  fail-opens PORT on|off         make every open of the device fail\n"
    "  path PORT                      print the device's HID interface path\n";

static int failed(const char* what)
{
    /* Read before FormatMessageA or fprintf can change the thread's last error code. */
    DWORD error = GetLastError();
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text, sizeof text, NULL);
    /* System messages end in CR LF, so the text is cut at the first line break to keep the report
       on one line; if FormatMessageA finds no message the buffer stays empty. */
    text[strcspn(text, "\r\n")] = 0;
    fprintf(stderr, "vhidctl: %s failed: error %lu %s\n", what, (unsigned long)error, text);
    return 1;
}

static int usage(void)
{
    fputs(kUsage, stderr);
    /* Exit code 2 marks bad arguments, apart from 1 for a failed library call. */
    return 2;
}

static bool parse_hex(const char* text, unsigned long max, unsigned long* value)
{
    char* end = NULL;
    unsigned long v = strtoul(text, &end, 16);
    /* Rejects an empty string, trailing characters such as "12g" and anything above max; "-1"
       wraps to the largest unsigned long and so fails the max test too. */
    if (!*text || *end || v > max) return false;
    *value = v;
    return true;
}

static bool parse_switch(const char* text, bool* value)
{
    if (!strcmp(text, "on"))
        *value = true;
    else if (!strcmp(text, "off"))
        *value = false;
    else
        return false;
    return true;
}

/* Passed through VhidFeedAtRate's context pointer to make_turn_report for each report. */
struct turn {
    int step;
    unsigned char axis, mode;
};

/* Report i of a turn: the wheel counter (byte 1 of the 8-byte report, 0 here) advanced i + 1 steps,
 * a speed while it turns, the selectors as given. */
static void make_turn_report(unsigned index, unsigned char report[7], void* ctx)
{
    const struct turn* turn = ctx;
    /* The counter is step times (index + 1), kept to 8 bits: with step 3, index 0 gives 3 and
       index 99 gives 300 mod 256 = 44; step -1 at index 0 gives 0xFF. */
    report[0] = (unsigned char)((long)(index + 1) * turn->step);
    report[1] = turn->step ? 1 : 0;
    report[2] = turn->axis;
    report[3] = turn->mode;
}

int main(int argc, char** argv)
{
    /* A missing argument becomes "" so strcmp never sees a null pointer; each command that uses
       port also requires argc of at least 3. */
    const char* command = argc > 1 ? argv[1] : "";
    const char* port = argc > 2 ? argv[2] : "";

    if (!strcmp(command, "install") && argc == 3) {
        if (!VhidInstall(argv[2])) return failed("install");
        printf("installed %s\n", argv[2]);
        return 0;
    }
    if (!strcmp(command, "add") && (argc == 3 || argc == 5)) {
        unsigned long vid = 0x04D8, pid = 0xFCE6;
        /* The 0xFFFF limit keeps the casts to unsigned short below from dropping bits. */
        if (argc == 5 && (!parse_hex(argv[3], 0xFFFF, &vid) || !parse_hex(argv[4], 0xFFFF, &pid))) return usage();
        if (!VhidAddDevice(port, (unsigned short)vid, (unsigned short)pid)) return failed("add");
        printf("added %04lX:%04lX at %s\n", vid, pid, port);
        return 0;
    }
    if (!strcmp(command, "remove") && argc == 3) {
        if (!VhidRemove(port)) return failed("remove");
        printf("removed %s\n", port);
        return 0;
    }
    if (!strcmp(command, "remove-all") && argc == 2) {
        int removed = VhidRemoveAll();
        if (removed < 0) return failed("remove-all");
        printf("removed %d\n", removed);
        return 0;
    }
    /* Ten arguments: program, command, port and the seven report bytes. */
    if (!strcmp(command, "feed") && argc == 10) {
        unsigned char report[7];
        for (int i = 0; i < 7; ++i) {
            unsigned long b;
            if (!parse_hex(argv[3 + i], 0xFF, &b)) return usage();
            report[i] = (unsigned char)b;
        }
        if (!VhidFeed(port, report)) return failed("feed");
        return 0;
    }
    if (!strcmp(command, "turn") && argc >= 5 && argc <= 8) {
        struct turn turn = {1, 1, 1};
        /* Text that is no number gives 0 here, which the range check below turns into the usage
           message. */
        unsigned hz = (unsigned)strtoul(argv[3], NULL, 10);
        double seconds = strtod(argv[4], NULL);
        unsigned char rest[7] = {0};
        int expected, fed;
        if (argc > 5) turn.step = atoi(argv[5]);
        if (argc > 6) turn.axis = (unsigned char)atoi(argv[6]);
        if (argc > 7) turn.mode = (unsigned char)atoi(argv[7]);
        /* The 3600-second limit keeps seconds * 1000 well inside an unsigned. */
        if (hz == 0 || seconds <= 0 || seconds > 3600) return usage();
        /* Reports the rate should give, from whole milliseconds: 50 Hz for 2.5 s is 50 * 2500 /
           1000 = 125; the 64-bit product lets a large hz not overflow. */
        expected = (int)((unsigned long long)hz * (unsigned)(seconds * 1000) / 1000);
        fed = VhidFeedAtRate(port, hz, (unsigned)(seconds * 1000), make_turn_report, &turn);
        if (fed < 0) return failed("turn");
        printf("fed %d of %d reports\n", fed, expected);
        /* A shortfall counts as a failure, after both counts are printed. */
        if (fed < expected) return failed("turn");
        /* The report at rest repeats the last counter reached with the speed byte cleared, so the
           wheel stops where the turn left it: step 2 with 10 reports fed rests at 20. With nothing
           fed there is no position to repeat. */
        if (fed > 0) {
            make_turn_report((unsigned)fed - 1, rest, &turn);
            rest[1] = 0;
            if (!VhidFeed(port, rest)) return failed("turn (report at rest)");
        }
        return 0;
    }
    if (!strcmp(command, "take") && (argc == 3 || argc == 4)) {
        /* Each entry is one 4-byte write; 4096 of them unless MAX is given. */
        int max = argc == 4 ? atoi(argv[3]) : 4096;
        /* At least one entry is allocated so malloc never gets zero; a MAX of zero or less then
           fails as "take". */
        unsigned char(*writes)[4] = malloc(sizeof *writes * (max > 0 ? (size_t)max : 1));
        int n = writes && max > 0 ? VhidTakeWrites(port, writes, max) : -1;
        if (n < 0) {
            free(writes);
            return failed("take");
        }
        for (int i = 0; i < n; ++i)
            printf("%02X %02X %02X %02X\n", writes[i][0], writes[i][1], writes[i][2], writes[i][3]);
        free(writes);
        return 0;
    }
    if (!strcmp(command, "wait") && argc == 5) {
        int n = VhidWaitWrites(port, atoi(argv[3]), (unsigned)strtoul(argv[4], NULL, 10));
        if (n < 0) return failed("wait");
        printf("%d\n", n);
        /* Exit code 1 when the timeout passed with fewer than COUNT writes waiting. */
        return n >= atoi(argv[3]) ? 0 : 1;
    }
    if ((!strcmp(command, "hold") || !strcmp(command, "fail-opens")) && argc == 4) {
        bool on;
        if (!parse_switch(argv[3], &on)) return usage();
        /* Only "hold" and "fail-opens" reach here, so the first letter tells them apart. */
        if (!(command[0] == 'h' ? VhidHoldWrites(port, on) : VhidFailOpens(port, on))) return failed(command);
        return 0;
    }
    if (!strcmp(command, "path") && argc == 3) {
        char path[MAX_PATH];
        if (!VhidDevicePath(port, path, sizeof path)) return failed("path");
        printf("%s\n", path);
        return 0;
    }
    /* Any unknown command or wrong argument count ends here. */
    return usage();
}
