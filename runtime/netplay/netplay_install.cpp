// The netplay layer's install step: its rollback snapshot poll runs at the safe point between
// save states and the self-check, a start's CPU context is bound to the session, the layers below
// ask the session what they need to know of it, and the device service pumps its transport.
#include "psx_core_hooks.h"
#include "psx_install.h"
#include "psx_netplay.h"
#include "psx_netplay_facts.h"
#include "psx_netplay_rb.h"
#include "psx_observers.h"

namespace {
void bind_cpu(CPUState *cpu, uint32_t) { psx_netplay_bind_cpu(cpu); }
}  // namespace

void psx_netplay_install(void) {
    psx_observer_add(PSX_OBSERVE_SAFE_POINT, "netplay snapshot", psx_netplay_poll_snap, "self-check");
    psx_observer_add(PSX_OBSERVE_CPU_BOUND, "netplay", bind_cpu, nullptr);
    const PsxNetplayQueries queries = {.resimulating = psx_netplay_is_resimulating, .sim_tick = psx_netplay_sim_tick,
                                       .cd_bisect_active = psx_netplay_cd_bisect_active,
                                       .sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
                                       .local_is_host = psx_netplay_local_is_host,
                                       .local_slot = psx_netplay_local_slot};
    psx_netplay_set_queries(&queries);
    // Traffic keeps flowing during long frames; a rollback resume that met pc 0 recovers.
    PsxNetplayHooks hooks;
    hooks.pump = psx_netplay_pump;
    hooks.recover_null_pc = psx_netplay_rb_recover_null_pc;
    psx_set_netplay_hooks(&hooks);
}
