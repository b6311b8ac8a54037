// The host's stop request and its hook (psx_host_stop.h).
#include "psx_host_stop.h"

extern "C" {
volatile sig_atomic_t g_psx_host_stop = 0;
}

namespace {
void (*s_hook)(void) = nullptr;
}

void psx_host_stop_request(void) { g_psx_host_stop = 1; }

void psx_host_stop_set_hook(void (*hook)(void)) { s_hook = hook; }

void psx_host_stop_run(void) {
    g_psx_host_stop = 0;
    if (s_hook) s_hook();
}
