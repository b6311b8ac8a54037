// Machine facts the core keeps for its own diagnostics and for the debug server, crash reports
// and device traces that read them: the session's CPU context, the pc of the last guest store,
// the guest function dispatched last, and the switches the debug server sets on the core's
// store and load paths. Main thread.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
extern CPUState *debug_cpu_ptr;               // the context of the last start; null after a reset
extern uint32_t g_debug_last_store_pc;        // set by every guest store path before it stores
extern uint32_t g_debug_current_func_addr;    // the BIOS function the dispatcher entered last
// Written through psx_set_ram_read_watch_active (psx_page_maps.h): word loads of main RAM go
// through the full front and the read-watch trace hook.
extern int g_ram_read_watch_active;
// Set while the parity trace records RAM stores; the store path calls its hook only then.
extern int g_parity_trace_active;
// Above 0 while the bus runs a device register access: a poll from there serves nothing, so a
// request never runs in the middle of a device's own register code.
extern int g_debug_server_device_access;
}
