// Debug-server hooks and crash-trace rings used by the dispatcher, the run loop and the
// exception delivery.
#pragma once
#include <cstdint>

extern "C" {
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);
// Writes the crash report for the reason (extra may be null).
void psx_crash_trace_dump(const char *reason, const char *extra);
void psx_unknown_dispatch_record(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t crash_trace_dispatch_seq_get(void);
// Names the orderly exit path about to end the process ("tcp_quit", ...); the last one set wins.
void psx_crash_trace_set_exit_origin(const char *origin);
const char *psx_crash_trace_exit_origin(void);
}

// Start-up: the crash and exit handlers that write the run report (crash_trace.h); the calling
// thread becomes the emulation thread. Returns atexit's result; a second call does nothing.
extern "C++" int psx_crash_trace_install_handlers(void);
