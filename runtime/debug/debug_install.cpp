// The debug layer's install step: the server's requests are served at the safe point's service
// polls, a start's CPU context gets the guest-cycle profile (before netplay binds it), the core's
// fatal stop writes the run report, and its RAM read watch, unknown dispatches, fail-fast stops
// and interpreted blocks (while a probe is armed) reach the recorders, with the parity and
// device-event traces' entries while those are armed (the other trace hooks stay empty: their
// recorders record nothing in this build); a
// loaded save state restarts a waiting input route, and BIOS modules write their probe lines to
// the server's probe log; the present thread stamps its swaps into the latency ring, and render
// passes and pairs write their records into the frame trace.
#include "crash_trace.h"
#include "debug_crash_trace.h"
#include "debug_probe.h"
#include "debug_server.h"
#include "debug_server_input.h"
#include "device_trace.h"
#include "frame_trace.h"
#include "guest_cycle_profile.h"
#include "latency_ring.h"
#include "parity_trace.h"
#include "present_thread.h"
#include "psx_bios_module.h"
#include "psx_core_hooks.h"
#include "psx_fatal.h"
#include "psx_install.h"
#include "psx_observers.h"
#include "render_pass_trace.h"
#include "savestate_frontend.h"

namespace {
void serve_requests(CPUState *, uint32_t) { debug_server_poll(); }
void profile_cpu(CPUState *, uint32_t) { guest_cycle_profile_install(); }

const RenderPassTraceHooks kFrameTrace = {
    psx_frame_trace_enabled, psx_frame_trace_open,       psx_frame_trace_add, psx_frame_trace_attempt,
    psx_frame_trace_draw,    psx_frame_trace_eye_cycles, psx_frame_trace_gpu, psx_frame_trace_flag,
    psx_frame_trace_note,    psx_frame_trace_result,     psx_frame_trace_commit,
};
}  // namespace

void psx_debug_install(void) {
    psx_observer_add(PSX_OBSERVE_SERVICE, "debug server", serve_requests, nullptr);
    psx_observer_add(PSX_OBSERVE_CPU_BOUND, "guest cycle profile", profile_cpu, "netplay");
    psx_fatal_set_handler(psx_fatal_report_and_halt);
    PsxTraceHooks trace = {.ram_read_watch = debug_server_trace_ram_read_watch,
                           .unknown_dispatch = psx_unknown_dispatch_record,
                           .crash_dump = psx_crash_trace_dump,
                           .block_probe = debug_server_probe_block};
    parity_trace_fill_hooks(&trace);
    device_trace_fill_hooks(&trace);
    psx_set_trace_hooks(&trace);
    savestate_set_debug_loaded(debug_server_note_savestate_loaded);
    psx_bios_module_set_probe_log(debug_server_log_probe);
    pt_set_swap_mark(latency_ring_mark);
    render_pass_set_trace_hooks(&kFrameTrace);
}
