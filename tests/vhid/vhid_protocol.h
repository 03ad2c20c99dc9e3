/* The requests the control library sends to the virtual pendant driver's control device.
 * Shared by the driver (freestanding, kernel headers) and the library (Win32 headers), so it uses
 * neither: plain numbers and fixed-size fields without pointers, which keeps the layout the same for a
 * 32-bit caller talking to a 64-bit driver. */
#ifndef K7V_VHID_PROTOCOL_H
#define K7V_VHID_PROTOCOL_H

/* \\.\K7VVirtualPendant for programs; the driver's names in the object namespace. */
#define VHID_CONTROL_DEVICE_PATH "\\\\.\\K7VVirtualPendant"
#define VHID_CONTROL_DEVICE_NAME L"\\Device\\K7VVirtualPendant"
#define VHID_CONTROL_LINK_NAME L"\\DosDevices\\K7VVirtualPendant"

/* The hardware id our INF matches; every virtual device carries it, whatever its numbers. */
#define VHID_HARDWARE_ID "root\\k7v_virtual_pendant"

/* The pendant's report sizes without the report id byte. */
#define VHID_INPUT_SIZE 7
#define VHID_OUTPUT_SIZE 4

/* CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800 + n, METHOD_BUFFERED, FILE_ANY_ACCESS) */
#define VHID_IOCTL(n) ((0x22u << 16) | ((0x800u + (n)) << 2))
#define VHID_IOCTL_FEED VHID_IOCTL(0)        /* in vhid_feed */
#define VHID_IOCTL_TAKE_WRITES VHID_IOCTL(1) /* in vhid_port, out vhid_writes_header + 4-byte writes */
#define VHID_IOCTL_WAIT_WRITES VHID_IOCTL(2) /* in vhid_flag (value: at least), out unsigned count; pends */
#define VHID_IOCTL_HOLD_WRITES VHID_IOCTL(3) /* in vhid_flag (value: 1 hold, 0 release) */
#define VHID_IOCTL_FAIL_OPENS VHID_IOCTL(4)  /* in vhid_flag (value: 1 fail, 0 open normally) */
#define VHID_IOCTL_QUERY VHID_IOCTL(5)       /* in vhid_port, out vhid_state */

/* The port a device sits at: its instance string, NUL-terminated ("0000"). */
#define VHID_PORT_CHARS 16

struct vhid_port {
    char instance[VHID_PORT_CHARS];
};

struct vhid_feed {
    char instance[VHID_PORT_CHARS];
    unsigned char report[VHID_INPUT_SIZE];
    unsigned char unused;
};

struct vhid_flag {
    char instance[VHID_PORT_CHARS];
    unsigned int value;
};

struct vhid_writes_header {
    unsigned int count;      /* writes that follow, oldest first */
    unsigned int overflowed; /* 1 when writes were dropped since the last take (the ring was full) */
};

struct vhid_state {
    unsigned short vendor;
    unsigned short product;
    unsigned int started;        /* hidclass started the device */
    unsigned int removed;        /* surprise removal or remove has begun */
    unsigned int queued_reports; /* fed reports hidclass has not picked up yet */
    unsigned int waiting_writes; /* writes not yet taken */
    unsigned int held_writes;    /* writes kept pending by hold */
};

#endif
