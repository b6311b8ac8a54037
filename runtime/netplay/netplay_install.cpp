// The netplay layer's install step: its snapshot poll runs at the safe point between save
// states and the self-check, and a start's CPU context is bound to the session.
#include "psx_install.h"
#include "psx_netplay.h"
#include "psx_observers.h"

namespace {
void bind_cpu(CPUState *cpu, uint32_t) { psx_netplay_bind_cpu(cpu); }
}  // namespace

void psx_netplay_install(void) {
    psx_observer_add(PSX_OBSERVE_SAFE_POINT, "netplay snapshot", psx_netplay_poll_snap, "self-check");
    psx_observer_add(PSX_OBSERVE_CPU_BOUND, "netplay", bind_cpu, nullptr);
}
