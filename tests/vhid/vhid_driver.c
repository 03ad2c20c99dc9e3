/* A HID minidriver for Wine that plays the pendant: hidclass.sys reads its input reports and hands it
 * the feedback writes, and a control device of the same driver (\\.\K7VVirtualPendant) lets a test
 * feed reports, take the writes, stall the output and make opens fail.
 *
 * Built freestanding: a .sys that imported ntdll.dll or kernel32.dll would be taken for a DLL by
 * Wine's loader, so nothing here comes from a C library. */
#include <ntddk.h>

#include "vhid_protocol.h"

/* The minidriver interface of hidclass.sys; mingw-w64 ships no hidport.h and some of its HID ioctl
 * values are placeholders, so the documented structures and codes are written out here. */
#define HID_REVISION 1
#define HID_HID_DESCRIPTOR_TYPE 0x21
#define HID_REPORT_DESCRIPTOR_TYPE 0x22
#define HID_CTL_CODE(id) CTL_CODE(FILE_DEVICE_KEYBOARD, (id), METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_HID_GET_DEVICE_DESCRIPTOR HID_CTL_CODE(0)
#define IOCTL_HID_GET_REPORT_DESCRIPTOR HID_CTL_CODE(1)
#define IOCTL_HID_READ_REPORT HID_CTL_CODE(2)
#define IOCTL_HID_WRITE_REPORT HID_CTL_CODE(3)
#define IOCTL_HID_GET_STRING HID_CTL_CODE(4)
#define IOCTL_HID_ACTIVATE_DEVICE HID_CTL_CODE(7)
#define IOCTL_HID_DEACTIVATE_DEVICE HID_CTL_CODE(8)
#define IOCTL_HID_GET_DEVICE_ATTRIBUTES HID_CTL_CODE(9)

typedef struct {
    ULONG Revision;
    PDRIVER_OBJECT DriverObject;
    PUNICODE_STRING RegistryPath;
    ULONG DeviceExtensionSize;
    BOOLEAN DevicesArePolled;
    UCHAR Reserved[3];
} VHID_MINIDRIVER_REGISTRATION;

typedef struct {
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    PVOID MiniDeviceExtension;
} VHID_HID_DEVICE_EXTENSION;

typedef struct {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
    USHORT Reserved[11];
} VHID_DEVICE_ATTRIBUTES;

#pragma pack(push, 1)
typedef struct {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdHID;
    UCHAR bCountry;
    UCHAR bNumDescriptors;
    UCHAR bReportType;
    USHORT wReportLength;
} VHID_HID_DESCRIPTOR;
#pragma pack(pop)

typedef struct {
    PUCHAR reportBuffer;
    ULONG reportBufferLen;
    UCHAR reportId;
} VHID_XFER_PACKET;

NTSTATUS NTAPI HidRegisterMinidriver(VHID_MINIDRIVER_REGISTRATION* registration);
NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

/* The pendant's report descriptor: one vendor-defined collection, a 7-byte input report and a 4-byte
 * output report, no report ids, so HidP_GetCaps gives 8 and 5 with the id byte. */
static const UCHAR kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x07,        //   Report Count (7)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x04,        //   Report Count (4)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

#define VHID_INPUT_QUEUE 64  /* fed reports waiting for hidclass's next read */
#define VHID_WRITE_RING 4096 /* writes waiting to be taken */

struct vhid_dev {
    LIST_ENTRY link; /* in g_devices */
    PDEVICE_OBJECT fdo;
    PDEVICE_OBJECT lower;
    USHORT vendor, product;
    char instance[VHID_PORT_CHARS];
    BOOLEAN started, removed, hold_writes, fail_opens, overflowed;
    PIRP pending_read; /* hidclass keeps one IOCTL_HID_READ_REPORT outstanding */
    UCHAR input[VHID_INPUT_QUEUE][VHID_INPUT_SIZE];
    ULONG input_head, input_count;
    UCHAR writes[VHID_WRITE_RING][VHID_OUTPUT_SIZE];
    ULONG writes_head, writes_count;
    LIST_ENTRY held_writes; /* user WriteFile requests kept pending while hold is on */
    ULONG releasing;        /* released writes on their way to hidclass */
    KEVENT none_releasing;  /* set while releasing is 0 */
    LIST_ENTRY waiters;     /* VHID_IOCTL_WAIT_WRITES requests */
};

/* One lock guards the device list and every device's state: the traffic is a few hundred requests a
 * second at most. No request is completed while it is held. */
static KSPIN_LOCK g_lock;
static LIST_ENTRY g_devices;
static PDEVICE_OBJECT g_control;
/* hidclass.sys's handlers, which it installs in our driver object when we register. */
static PDRIVER_DISPATCH g_hid_create, g_hid_close, g_hid_ioctl, g_hid_read, g_hid_write;

void* memcpy(void* to, const void* from, size_t size)
{
    UCHAR* d = to;
    const UCHAR* s = from;
    while (size--) *d++ = *s++;
    return to;
}

void* memset(void* to, int value, size_t size)
{
    UCHAR* d = to;
    while (size--) *d++ = (UCHAR)value;
    return to;
}

static char lower_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

static BOOLEAN same_port(const char* a, const char* b)
{
    ULONG i;
    for (i = 0; i < VHID_PORT_CHARS; ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return FALSE;
        if (!a[i]) return TRUE;
    }
    return TRUE;
}

static struct vhid_dev* mini_ext(PDEVICE_OBJECT fdo)
{
    return ((VHID_HID_DEVICE_EXTENSION*)fdo->DeviceExtension)->MiniDeviceExtension;
}

/* Call with g_lock held. */
static struct vhid_dev* find_by_port(const char* instance)
{
    LIST_ENTRY* e;
    for (e = g_devices.Flink; e != &g_devices; e = e->Flink) {
        struct vhid_dev* dev = CONTAINING_RECORD(e, struct vhid_dev, link);
        if (same_port(dev->instance, instance)) return dev;
    }
    return NULL;
}

/* The device a HID collection device (the PDO hidclass makes above our FDO, which programs open) belongs
 * to. Wine's hidclass keeps the parent FDO as the first field of that PDO's extension; the pointer is
 * only compared with our own FDOs, never followed. Call with g_lock held. */
static struct vhid_dev* find_by_collection(PDEVICE_OBJECT device)
{
    LIST_ENTRY* e;
    PDEVICE_OBJECT parent;
    if (device == g_control || !device->DeviceExtension) return NULL;
    parent = *(PDEVICE_OBJECT*)device->DeviceExtension;
    for (e = g_devices.Flink; e != &g_devices; e = e->Flink) {
        struct vhid_dev* dev = CONTAINING_RECORD(e, struct vhid_dev, link);
        if (dev->fdo == parent && dev->fdo != device) return dev;
    }
    return NULL;
}

static BOOLEAN is_our_fdo(PDEVICE_OBJECT device)
{
    LIST_ENTRY* e;
    BOOLEAN found = FALSE;
    KIRQL irql;
    KeAcquireSpinLock(&g_lock, &irql);
    for (e = g_devices.Flink; e != &g_devices && !found; e = e->Flink)
        found = CONTAINING_RECORD(e, struct vhid_dev, link)->fdo == device;
    KeReleaseSpinLock(&g_lock, irql);
    return found;
}

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* Queued requests (held writes, waiters) can be cancelled by the program that sent them
 * (CancelIo, or the thread ending). */
static VOID NTAPI cancel_queued(PDEVICE_OBJECT device, PIRP irp)
{
    KIRQL irql;
    (void)device;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(&g_lock, &irql);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&g_lock, irql);
    complete(irp, STATUS_CANCELLED, 0);
}

/* Call with g_lock held. Returns STATUS_PENDING, or STATUS_CANCELLED when the request was cancelled
 * before it could be queued (the caller completes it then). */
static NTSTATUS queue_irp(LIST_ENTRY* list, PIRP irp)
{
    IoSetCancelRoutine(irp, cancel_queued);
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL)) return STATUS_CANCELLED;
    IoMarkIrpPending(irp);
    InsertTailList(list, &irp->Tail.Overlay.ListEntry);
    return STATUS_PENDING;
}

/* Call with g_lock held. A request whose cancel routine is already running is left to it. */
static PIRP pop_irp(LIST_ENTRY* list)
{
    while (!IsListEmpty(list)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(list), IRP, Tail.Overlay.ListEntry);
        if (IoSetCancelRoutine(irp, NULL)) return irp;
        InitializeListHead(&irp->Tail.Overlay.ListEntry);
    }
    return NULL;
}

/* Moves the waiters that the writes now waiting satisfy to `done`. Call with g_lock held. */
static void collect_satisfied_waiters(struct vhid_dev* dev, LIST_ENTRY* done)
{
    LIST_ENTRY* e = dev->waiters.Flink;
    while (e != &dev->waiters) {
        PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
        e = e->Flink;
        if ((ULONG_PTR)irp->Tail.Overlay.DriverContext[0] > dev->writes_count) continue;
        if (!IoSetCancelRoutine(irp, NULL)) continue; /* being cancelled */
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        *(unsigned int*)irp->AssociatedIrp.SystemBuffer = dev->writes_count;
        InsertTailList(done, &irp->Tail.Overlay.ListEntry);
    }
}

static void complete_list(LIST_ENTRY* list, NTSTATUS status, ULONG_PTR information)
{
    while (!IsListEmpty(list)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(list), IRP, Tail.Overlay.ListEntry);
        complete(irp, status, information);
    }
}

/* The device goes (surprise removal or remove): the pending read must end, or hidclass waits for its
 * read thread for ever; held writes and waiters end with the error Wine gives after removal. */
static void end_pending_requests(struct vhid_dev* dev)
{
    LIST_ENTRY ended;
    PIRP irp, read;
    KIRQL irql;

    InitializeListHead(&ended);
    KeAcquireSpinLock(&g_lock, &irql);
    dev->removed = TRUE;
    dev->input_count = 0;
    read = dev->pending_read;
    dev->pending_read = NULL;
    while ((irp = pop_irp(&dev->held_writes))) InsertTailList(&ended, &irp->Tail.Overlay.ListEntry);
    while ((irp = pop_irp(&dev->waiters))) InsertTailList(&ended, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&g_lock, irql);

    if (read) complete(read, STATUS_DELETE_PENDING, 0);
    complete_list(&ended, STATUS_DELETE_PENDING, 0);
    /* Writes released just before are still being handed to the HID collection device, which goes
     * after this (surprise removal reaches every device before any remove). They end quickly: the
     * device now refuses them. */
    KeWaitForSingleObject(&dev->none_releasing, Executive, KernelMode, FALSE, NULL);
}

/* Asks the bus device for one of its ids (IRP_MN_QUERY_ID), as hidclass does; ExFreePool the result. */
static NTSTATUS query_id(PDEVICE_OBJECT pdo, BUS_QUERY_ID_TYPE type, WCHAR** id)
{
    IO_STATUS_BLOCK io;
    KEVENT event;
    PIRP irp;
    PIO_STACK_LOCATION stack;
    NTSTATUS status;

    KeInitializeEvent(&event, NotificationEvent, FALSE);
    irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, pdo, NULL, 0, NULL, &event, &io);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = IRP_MN_QUERY_ID;
    stack->Parameters.QueryId.IdType = type;
    status = IoCallDriver(pdo, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
        status = io.Status;
    }
    if (NT_SUCCESS(status)) *id = (WCHAR*)io.Information;
    return status;
}

/* The 4 hex digits after `tag` ("VID_", "PID_") in a device id such as ROOT\VID_04D8&PID_FCE6. */
static BOOLEAN parse_number(const WCHAR* id, const char* tag, USHORT* value)
{
    for (; *id; ++id) {
        ULONG i, v = 0;
        for (i = 0; tag[i] && lower_ascii((char)id[i]) == lower_ascii(tag[i]); ++i) {
        }
        if (tag[i]) continue;
        for (; i < 8; ++i) {
            WCHAR c = id[i];
            ULONG digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return FALSE;
            v = v * 16 + digit;
        }
        *value = (USHORT)v;
        return TRUE;
    }
    return FALSE;
}

static NTSTATUS NTAPI vhid_add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT fdo)
{
    VHID_HID_DEVICE_EXTENSION* hid = fdo->DeviceExtension;
    struct vhid_dev* dev = hid->MiniDeviceExtension;
    WCHAR *device_id = NULL, *instance_id = NULL;
    NTSTATUS status;
    ULONG i;
    KIRQL irql;
    (void)driver;

    memset(dev, 0, sizeof(*dev));
    dev->fdo = fdo;
    dev->lower = hid->NextDeviceObject;
    InitializeListHead(&dev->held_writes);
    InitializeListHead(&dev->waiters);
    KeInitializeEvent(&dev->none_releasing, NotificationEvent, TRUE);

    /* The numbers come from the device: its id is ROOT\VID_xxxx&PID_xxxx, and the instance is the port. */
    status = query_id(hid->PhysicalDeviceObject, BusQueryDeviceID, &device_id);
    if (!NT_SUCCESS(status)) return status;
    if (!parse_number(device_id, "VID_", &dev->vendor) || !parse_number(device_id, "PID_", &dev->product))
        status = STATUS_INVALID_PARAMETER;
    ExFreePool(device_id);
    if (!NT_SUCCESS(status)) return status;
    status = query_id(hid->PhysicalDeviceObject, BusQueryInstanceID, &instance_id);
    if (!NT_SUCCESS(status)) return status;
    for (i = 0; i + 1 < VHID_PORT_CHARS && instance_id[i]; ++i) dev->instance[i] = (char)instance_id[i];
    ExFreePool(instance_id);

    KeAcquireSpinLock(&g_lock, &irql);
    InsertTailList(&g_devices, &dev->link);
    KeReleaseSpinLock(&g_lock, irql);
    return STATUS_SUCCESS;
}

static NTSTATUS pass_down(struct vhid_dev* dev, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(dev->lower, irp);
}

static NTSTATUS NTAPI vhid_pnp(PDEVICE_OBJECT fdo, PIRP irp)
{
    struct vhid_dev* dev = mini_ext(fdo);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    KIRQL irql;

    switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
            KeAcquireSpinLock(&g_lock, &irql);
            dev->started = TRUE;
            KeReleaseSpinLock(&g_lock, irql);
            break;
        case IRP_MN_SURPRISE_REMOVAL:
            end_pending_requests(dev);
            irp->IoStatus.Status = STATUS_SUCCESS;
            break;
        case IRP_MN_REMOVE_DEVICE:
            end_pending_requests(dev);
            KeAcquireSpinLock(&g_lock, &irql);
            RemoveEntryList(&dev->link);
            KeReleaseSpinLock(&g_lock, irql);
            irp->IoStatus.Status = STATUS_SUCCESS;
            break;
    }
    return pass_down(dev, irp);
}

static NTSTATUS copy_string(PIRP irp, ULONG size, const char* text)
{
    WCHAR* out = irp->UserBuffer;
    ULONG n = 0, i;
    while (text[n]) ++n;
    if (!out || size < (n + 1) * sizeof(WCHAR)) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    for (i = 0; i <= n; ++i) out[i] = (WCHAR)(UCHAR)text[i];
    return complete(irp, STATUS_SUCCESS, (n + 1) * sizeof(WCHAR));
}

static NTSTATUS read_report(struct vhid_dev* dev, PIRP irp, ULONG size)
{
    UCHAR* out = irp->UserBuffer;
    KIRQL irql;

    if (!out || size < VHID_INPUT_SIZE) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    KeAcquireSpinLock(&g_lock, &irql);
    if (dev->removed) {
        KeReleaseSpinLock(&g_lock, irql);
        return complete(irp, STATUS_DELETE_PENDING, 0);
    }
    if (dev->input_count) {
        memcpy(out, dev->input[dev->input_head], VHID_INPUT_SIZE);
        dev->input_head = (dev->input_head + 1) % VHID_INPUT_QUEUE;
        dev->input_count--;
        KeReleaseSpinLock(&g_lock, irql);
        return complete(irp, STATUS_SUCCESS, VHID_INPUT_SIZE);
    }
    if (dev->pending_read) {
        KeReleaseSpinLock(&g_lock, irql);
        return complete(irp, STATUS_DEVICE_BUSY, 0);
    }
    IoMarkIrpPending(irp);
    dev->pending_read = irp;
    KeReleaseSpinLock(&g_lock, irql);
    return STATUS_PENDING;
}

static NTSTATUS write_report(struct vhid_dev* dev, PIRP irp)
{
    VHID_XFER_PACKET* packet = irp->UserBuffer;
    LIST_ENTRY done;
    ULONG slot, length;
    KIRQL irql;

    if (!packet || !packet->reportBuffer || packet->reportBufferLen < VHID_OUTPUT_SIZE)
        return complete(irp, STATUS_INVALID_PARAMETER, 0);
    length = packet->reportBufferLen;
    InitializeListHead(&done);
    KeAcquireSpinLock(&g_lock, &irql);
    /* Wine 8's hidclass still passes writes on after the device went: refuse them, as a pulled-out
     * pendant would. */
    if (dev->removed) {
        KeReleaseSpinLock(&g_lock, irql);
        return complete(irp, STATUS_DELETE_PENDING, 0);
    }
    if (dev->writes_count == VHID_WRITE_RING) {
        dev->writes_head = (dev->writes_head + 1) % VHID_WRITE_RING;
        dev->writes_count--;
        dev->overflowed = TRUE;
    }
    slot = (dev->writes_head + dev->writes_count) % VHID_WRITE_RING;
    memcpy(dev->writes[slot], packet->reportBuffer, VHID_OUTPUT_SIZE);
    dev->writes_count++;
    collect_satisfied_waiters(dev, &done);
    KeReleaseSpinLock(&g_lock, irql);

    complete_list(&done, STATUS_SUCCESS, sizeof(unsigned int));
    /* WriteFile reports what the minidriver returns: the report and its id byte. */
    return complete(irp, STATUS_SUCCESS, length + 1);
}

/* IRP_MJ_INTERNAL_DEVICE_CONTROL from hidclass.sys to one of our FDOs. */
static NTSTATUS NTAPI vhid_internal_ioctl(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG size = stack->Parameters.DeviceIoControl.OutputBufferLength;
    struct vhid_dev* dev;

    if (!is_our_fdo(device)) return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    dev = mini_ext(device);

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_HID_GET_DEVICE_DESCRIPTOR: {
            VHID_HID_DESCRIPTOR* d = irp->UserBuffer;
            if (!d || size < sizeof(*d)) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
            memset(d, 0, sizeof(*d));
            d->bLength = sizeof(*d);
            d->bDescriptorType = HID_HID_DESCRIPTOR_TYPE;
            d->bcdHID = 0x0110;
            d->bNumDescriptors = 1;
            d->bReportType = HID_REPORT_DESCRIPTOR_TYPE;
            d->wReportLength = sizeof(kReportDescriptor);
            return complete(irp, STATUS_SUCCESS, sizeof(*d));
        }
        case IOCTL_HID_GET_REPORT_DESCRIPTOR:
            if (!irp->UserBuffer || size < sizeof(kReportDescriptor)) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
            memcpy(irp->UserBuffer, kReportDescriptor, sizeof(kReportDescriptor));
            return complete(irp, STATUS_SUCCESS, sizeof(kReportDescriptor));
        case IOCTL_HID_GET_DEVICE_ATTRIBUTES: {
            VHID_DEVICE_ATTRIBUTES* a = irp->UserBuffer;
            if (!a || size < sizeof(*a)) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
            memset(a, 0, sizeof(*a));
            a->Size = sizeof(*a);
            a->VendorID = dev->vendor;
            a->ProductID = dev->product;
            a->VersionNumber = 0x0100;
            return complete(irp, STATUS_SUCCESS, sizeof(*a));
        }
        case IOCTL_HID_GET_STRING:
            /* The string id is in the low word of the input pointer; Wine 8 asks for 1, 2 and 3,
             * Windows for 14, 15 and 16. */
            switch ((ULONG_PTR)stack->Parameters.DeviceIoControl.Type3InputBuffer & 0xFFFF) {
                case 1:
                case 14:
                    return copy_string(irp, size, "K7V test bench");
                case 2:
                case 15:
                    return copy_string(irp, size, "Virtual pendant");
                case 3:
                case 16:
                    return copy_string(irp, size, dev->instance);
            }
            return complete(irp, STATUS_INVALID_PARAMETER, 0);
        case IOCTL_HID_READ_REPORT:
            return read_report(dev, irp, size);
        case IOCTL_HID_WRITE_REPORT:
            return write_report(dev, irp);
        case IOCTL_HID_ACTIVATE_DEVICE:
        case IOCTL_HID_DEACTIVATE_DEVICE:
            return complete(irp, STATUS_SUCCESS, 0);
    }
    return complete(irp, STATUS_NOT_SUPPORTED, 0);
}

static NTSTATUS control_request(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG in_size = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out_size = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = irp->AssociatedIrp.SystemBuffer;
    struct vhid_port port;
    struct vhid_dev *dev, *releasing = NULL;
    LIST_ENTRY done;
    PIRP irp2;
    KIRQL irql;
    ULONG_PTR information = 0;
    NTSTATUS status = STATUS_SUCCESS;

    if (!buffer || in_size < sizeof(port)) return complete(irp, STATUS_INVALID_PARAMETER, 0);
    memcpy(&port, buffer, sizeof(port));
    port.instance[VHID_PORT_CHARS - 1] = 0;
    InitializeListHead(&done);

    KeAcquireSpinLock(&g_lock, &irql);
    dev = find_by_port(port.instance);
    if (!dev) {
        KeReleaseSpinLock(&g_lock, irql);
        return complete(irp, STATUS_NO_SUCH_DEVICE, 0);
    }
    switch (code) {
        case VHID_IOCTL_FEED: {
            const struct vhid_feed* feed = (const struct vhid_feed*)buffer;
            if (in_size < sizeof(*feed))
                status = STATUS_INVALID_PARAMETER;
            else if (dev->removed)
                status = STATUS_DELETE_PENDING;
            else if (dev->pending_read) {
                irp2 = dev->pending_read;
                dev->pending_read = NULL;
                memcpy(irp2->UserBuffer, feed->report, VHID_INPUT_SIZE);
                irp2->IoStatus.Status = STATUS_SUCCESS;
                irp2->IoStatus.Information = VHID_INPUT_SIZE;
                InsertTailList(&done, &irp2->Tail.Overlay.ListEntry);
            } else if (dev->input_count == VHID_INPUT_QUEUE) {
                status = STATUS_DEVICE_BUSY; /* refused, never dropped */
            } else {
                memcpy(dev->input[(dev->input_head + dev->input_count) % VHID_INPUT_QUEUE], feed->report,
                       VHID_INPUT_SIZE);
                dev->input_count++;
            }
            break;
        }
        case VHID_IOCTL_TAKE_WRITES: {
            struct vhid_writes_header* header = (struct vhid_writes_header*)buffer;
            ULONG n, i;
            if (out_size < sizeof(*header)) {
                status = STATUS_BUFFER_TOO_SMALL;
                break;
            }
            n = (out_size - sizeof(*header)) / VHID_OUTPUT_SIZE;
            if (n > dev->writes_count) n = dev->writes_count;
            header->count = n;
            header->overflowed = dev->overflowed;
            dev->overflowed = FALSE;
            for (i = 0; i < n; ++i) {
                memcpy(buffer + sizeof(*header) + i * VHID_OUTPUT_SIZE, dev->writes[dev->writes_head],
                       VHID_OUTPUT_SIZE);
                dev->writes_head = (dev->writes_head + 1) % VHID_WRITE_RING;
                dev->writes_count--;
            }
            information = sizeof(*header) + n * VHID_OUTPUT_SIZE;
            break;
        }
        case VHID_IOCTL_WAIT_WRITES: {
            const struct vhid_flag* flag = (const struct vhid_flag*)buffer;
            if (in_size < sizeof(*flag) || out_size < sizeof(unsigned int))
                status = STATUS_INVALID_PARAMETER;
            else if (dev->writes_count >= flag->value) {
                *(unsigned int*)buffer = dev->writes_count;
                information = sizeof(unsigned int);
            } else if (dev->removed) {
                status = STATUS_DELETE_PENDING;
            } else {
                irp->Tail.Overlay.DriverContext[0] = (PVOID)(ULONG_PTR)flag->value;
                status = queue_irp(&dev->waiters, irp);
            }
            break;
        }
        case VHID_IOCTL_HOLD_WRITES:
        case VHID_IOCTL_FAIL_OPENS: {
            const struct vhid_flag* flag = (const struct vhid_flag*)buffer;
            if (in_size < sizeof(*flag)) {
                status = STATUS_INVALID_PARAMETER;
                break;
            }
            if (code == VHID_IOCTL_FAIL_OPENS) {
                dev->fail_opens = flag->value != 0;
                break;
            }
            dev->hold_writes = flag->value != 0;
            if (dev->hold_writes) break;
            while ((irp2 = pop_irp(&dev->held_writes))) InsertTailList(&done, &irp2->Tail.Overlay.ListEntry);
            if (!IsListEmpty(&done) && dev->releasing++ == 0) KeClearEvent(&dev->none_releasing);
            releasing = dev;
            break;
        }
        case VHID_IOCTL_QUERY: {
            struct vhid_state* state = (struct vhid_state*)buffer;
            LIST_ENTRY* e;
            if (out_size < sizeof(*state)) {
                status = STATUS_BUFFER_TOO_SMALL;
                break;
            }
            memset(state, 0, sizeof(*state));
            state->vendor = dev->vendor;
            state->product = dev->product;
            state->started = dev->started;
            state->removed = dev->removed;
            state->queued_reports = dev->input_count;
            state->waiting_writes = dev->writes_count;
            for (e = dev->held_writes.Flink; e != &dev->held_writes; e = e->Flink) state->held_writes++;
            information = sizeof(*state);
            break;
        }
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
    }
    KeReleaseSpinLock(&g_lock, irql);

    if (code == VHID_IOCTL_FEED) {
        complete_list(&done, STATUS_SUCCESS, VHID_INPUT_SIZE);
    } else if (releasing && !IsListEmpty(&done)) {
        /* Released writes go on to hidclass in the order they were made; each reaches write_report. */
        while (!IsListEmpty(&done)) {
            irp2 = CONTAINING_RECORD(RemoveHeadList(&done), IRP, Tail.Overlay.ListEntry);
            g_hid_write(IoGetCurrentIrpStackLocation(irp2)->DeviceObject, irp2);
        }
        KeAcquireSpinLock(&g_lock, &irql);
        if (--releasing->releasing == 0) KeSetEvent(&releasing->none_releasing, IO_NO_INCREMENT, FALSE);
        KeReleaseSpinLock(&g_lock, irql);
    }
    if (status == STATUS_PENDING) return status;
    if (status == STATUS_CANCELLED) information = 0;
    return complete(irp, status, information);
}

/* hidclass.sys owns the dispatch table after registration; these wrappers take the control device's
 * requests and the test's hooks on the HID collection devices, and pass everything else on. */

/* Marks a file object whose open was refused. Wine 8's server finishes CreateFile without waiting for
 * the driver's IRP_MJ_CREATE, so the handle exists anyway: every request on it is refused instead, and
 * none reaches hidclass, which never set the handle up. */
static char g_refused_open;

static BOOLEAN refused(PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    return file && file->FsContext2 == &g_refused_open;
}

static NTSTATUS NTAPI wrap_create(PDEVICE_OBJECT device, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    struct vhid_dev* dev;
    BOOLEAN refuse;
    KIRQL irql;
    if (device == g_control) return complete(irp, STATUS_SUCCESS, 0);
    KeAcquireSpinLock(&g_lock, &irql);
    dev = find_by_collection(device);
    refuse = dev && dev->fail_opens && file;
    KeReleaseSpinLock(&g_lock, irql);
    if (refuse) {
        file->FsContext2 = &g_refused_open;
        return complete(irp, STATUS_ACCESS_DENIED, 0);
    }
    return g_hid_create(device, irp);
}

static NTSTATUS NTAPI wrap_close(PDEVICE_OBJECT device, PIRP irp)
{
    if (device == g_control || refused(irp)) return complete(irp, STATUS_SUCCESS, 0);
    return g_hid_close(device, irp);
}

static NTSTATUS NTAPI wrap_ioctl(PDEVICE_OBJECT device, PIRP irp)
{
    if (device == g_control) return control_request(irp);
    if (refused(irp)) return complete(irp, STATUS_ACCESS_DENIED, 0);
    return g_hid_ioctl(device, irp);
}

static NTSTATUS NTAPI wrap_read(PDEVICE_OBJECT device, PIRP irp)
{
    if (device == g_control) return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (refused(irp)) return complete(irp, STATUS_ACCESS_DENIED, 0);
    return g_hid_read(device, irp);
}

/* A stalled output endpoint: while hold is on, a WriteFile stays pending here, cancellable, until the
 * hold is released (then it goes on to hidclass) or the device goes. */
static NTSTATUS NTAPI wrap_write(PDEVICE_OBJECT device, PIRP irp)
{
    struct vhid_dev* dev;
    NTSTATUS status = STATUS_SUCCESS;
    KIRQL irql;
    if (device == g_control) return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (refused(irp)) return complete(irp, STATUS_ACCESS_DENIED, 0);
    KeAcquireSpinLock(&g_lock, &irql);
    dev = find_by_collection(device);
    if (dev && dev->removed)
        status = STATUS_DELETE_PENDING;
    else if (dev && dev->hold_writes)
        status = queue_irp(&dev->held_writes, irp);
    KeReleaseSpinLock(&g_lock, irql);
    if (status == STATUS_PENDING) return status;
    if (status != STATUS_SUCCESS) return complete(irp, status, 0);
    return g_hid_write(device, irp);
}

static VOID NTAPI vhid_unload(PDRIVER_OBJECT driver)
{
    UNICODE_STRING link;
    (void)driver;
    RtlInitUnicodeString(&link, VHID_CONTROL_LINK_NAME);
    IoDeleteSymbolicLink(&link);
    if (g_control) IoDeleteDevice(g_control);
    g_control = NULL;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path)
{
    VHID_MINIDRIVER_REGISTRATION registration;
    UNICODE_STRING name, link;
    NTSTATUS status;

    KeInitializeSpinLock(&g_lock);
    InitializeListHead(&g_devices);

    driver->MajorFunction[IRP_MJ_PNP] = vhid_pnp;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = vhid_internal_ioctl;
    driver->DriverExtension->AddDevice = vhid_add_device;
    driver->DriverUnload = vhid_unload;

    memset(&registration, 0, sizeof(registration));
    registration.Revision = HID_REVISION;
    registration.DriverObject = driver;
    registration.RegistryPath = registry_path;
    registration.DeviceExtensionSize = sizeof(struct vhid_dev);
    registration.DevicesArePolled = FALSE;
    status = HidRegisterMinidriver(&registration);
    if (!NT_SUCCESS(status)) return status;

    g_hid_create = driver->MajorFunction[IRP_MJ_CREATE];
    g_hid_close = driver->MajorFunction[IRP_MJ_CLOSE];
    g_hid_ioctl = driver->MajorFunction[IRP_MJ_DEVICE_CONTROL];
    g_hid_read = driver->MajorFunction[IRP_MJ_READ];
    g_hid_write = driver->MajorFunction[IRP_MJ_WRITE];
    driver->MajorFunction[IRP_MJ_CREATE] = wrap_create;
    driver->MajorFunction[IRP_MJ_CLOSE] = wrap_close;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = wrap_ioctl;
    driver->MajorFunction[IRP_MJ_READ] = wrap_read;
    driver->MajorFunction[IRP_MJ_WRITE] = wrap_write;

    RtlInitUnicodeString(&name, VHID_CONTROL_DEVICE_NAME);
    RtlInitUnicodeString(&link, VHID_CONTROL_LINK_NAME);
    status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &g_control);
    if (!NT_SUCCESS(status)) return status;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(g_control);
        g_control = NULL;
        return status;
    }
    g_control->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
