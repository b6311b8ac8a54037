// The device-event trace: every interrupt a device raises or the controller delivers, with its
// guest cycle and frame, in a ring of the last 1048576 events. Armed by the host from
// PSX_DEVTRACE (or PSX_PARITY_TRACE) and by the debug server's devtrace_ctl. Emulation thread
// only; the core's trace hook holds its entry only while it is armed.
#pragma once
#include <cstdint>

#include "psx_core_hooks.h"

enum DeviceTraceSource : uint32_t {
    DEVICE_VBLANK = 0,
    DEVICE_GPU = 1,
    DEVICE_CDROM = 2,
    DEVICE_DMA = 3,
    DEVICE_TIMER0 = 4,
    DEVICE_TIMER1 = 5,
    DEVICE_TIMER2 = 6,
    DEVICE_SIO0 = 7,
    DEVICE_SIO1 = 8,
    DEVICE_SPU = 9,
    DEVICE_PIO = 10,
};

enum { DEVICE_TRACE_EVENTS = 1048576 };

struct DeviceEvent {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
};

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
// Counter 0 and the ring zeroed (its pages handed back).
void device_trace_reset(void);
// One event while armed.
void device_trace_note(uint32_t source, uint32_t detail);
// The last min(total, 1048576, count) events oldest first; the number copied.
unsigned device_trace_get(DeviceEvent *out, unsigned count);
const char *device_source_str(unsigned source);   // "?" for another source

// The device entry of the core's trace hooks as the trace's state wants it (null unless armed).
void device_trace_fill_hooks(PsxTraceHooks *hooks);
