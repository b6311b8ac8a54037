// The device-event trace. The ring is in demand-zero pages (psx_zero_table): untouched pages cost
// no memory, and a reset hands the touched ones back instead of clearing them.
#include "device_trace.h"

#include "fntrace.h"
#include "psx_demand_zero.h"

namespace {

// Whole pages (the mapping starts on one): a reset hands every page back and clears none by hand.
DeviceEvent (&s_ring)[DEVICE_TRACE_EVENTS] = psx_zero_table<DeviceEvent[DEVICE_TRACE_EVENTS]>();
static_assert(sizeof s_ring % 4096 == 0, "the ring fills whole pages");
uint64_t s_seq;
uint32_t s_armed;

// The interrupt controller's hook; its answer is not used.
int hook_note(uint32_t source, uint32_t detail) {
    device_trace_note(source, detail);
    return 0;
}

}  // namespace

void device_trace_arm(int on) {
    s_armed = on ? 1 : 0;
    PsxTraceHooks hooks = g_psx_hooks.trace;
    device_trace_fill_hooks(&hooks);
    psx_set_trace_hooks(&hooks);
}

int device_trace_is_armed(void) { return (int)s_armed; }
uint64_t device_trace_total(void) { return s_seq; }

void device_trace_reset(void) {
    s_seq = 0;
    psx_demand_zero(s_ring, sizeof s_ring);
}

void device_trace_note(uint32_t source, uint32_t detail) {
    if (!s_armed) return;
    DeviceEvent &e = s_ring[s_seq % DEVICE_TRACE_EVENTS];
    e.seq = s_seq;
    e.cycle = parity_host_cycle();
    e.frame = parity_host_frame();
    e.source = source;
    e.detail = detail;
    s_seq++;
}

unsigned device_trace_get(DeviceEvent *out, unsigned count) {
    if (!out || !count) return 0;
    uint64_t n = s_seq < (uint64_t)DEVICE_TRACE_EVENTS ? s_seq : (uint64_t)DEVICE_TRACE_EVENTS;
    if (n > count) n = count;
    for (uint64_t k = 0; k < n; k++) out[k] = s_ring[(s_seq - n + k) % DEVICE_TRACE_EVENTS];
    return (unsigned)n;
}

const char *device_source_str(unsigned source) {
    static const char *const kNames[] = {"vblank", "gpu", "cdrom", "dma", "timer0", "timer1",
                                         "timer2", "sio0", "sio1", "spu", "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

void device_trace_fill_hooks(PsxTraceHooks *hooks) { hooks->device_note = s_armed ? hook_note : nullptr; }
