// The netplay session's start is not in this build: every start is refused, nothing runs, and
// the host's hook table is only kept.
#include "psx_netplay.h"

namespace {
PsxNetplayHostHooks s_hooks;
}

extern "C" {

int psx_netplay_start(const PsxNetplayConfig *) { return -1; }
void psx_netplay_cold_reset(void) {}
const char *psx_netplay_transport_name(void) { return "none"; }
void psx_netplay_set_host_hooks(const PsxNetplayHostHooks *hooks) { s_hooks = hooks ? *hooks : PsxNetplayHostHooks{}; }
const PsxNetplayHostHooks *psx_netplay_host_hooks(void) { return &s_hooks; }

}  // extern "C"
