// A stop the host asks for from a signal handler (SIGINT, SIGTERM). The request is a single
// store, safe in a handler; the machine core polls it where guest execution always passes,
// every dispatch step and every device service, and then runs the hook the host registered
// (which ends the process), so the stop comes within a few thousand guest cycles of the request
// whatever the guest does: also while it loops inside an exception, where no VBlank is counted
// and the host's per-frame work never runs.
#pragma once
#include <csignal>

extern "C" {
extern volatile sig_atomic_t g_psx_host_stop;
}

void psx_host_stop_request(void);
void psx_host_stop_set_hook(void (*hook)(void));
// Runs the hook once per request (out of line; psx_host_stop_poll is the inline test).
void psx_host_stop_run(void);

inline void psx_host_stop_poll(void) {
    if (__builtin_expect(g_psx_host_stop != 0, 0)) psx_host_stop_run();
}
