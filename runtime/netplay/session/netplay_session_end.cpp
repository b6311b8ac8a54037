// The end of a session and the machine's cold reset. Shutdown says BYE to the peers, destroys
// the znet session (and every ICE agent it adopted), puts the player's card and save-state paths
// back from the sandboxes, and zero-fills the record except for the bound CPU context; and the
// per-tick state a load barrier's restart forgets. Main thread.
#include "netplay_barriers_link.h"
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_wire_reconcile.h"
#include "netplay_session_internal.h"
#include "overlay_loader.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"

extern "C" {

void psx_netplay_shutdown(void) {
    NetplaySessionRecord &np = np_rec();
    np_diag_file_close();
    if (np.session) {
        znet_session_send_bye(np.session);
        znet_session_destroy(np.session);
        np.session = nullptr;
    }
    psx_set_netplay_active(0);
    if (np.rollback) psx_netplay_rb_shutdown();
    psx_netplay_rb_bind(nullptr);
    np_sched_bind(nullptr);
    np_sandbox_restore();
    np_content_setup("", 0, 0);
    CPUState *cpu = np.cpu;
    np_ports().valid = 0;
    np_ports().host_spectates = 0;
    np = NetplaySessionRecord{};
    np.cpu = cpu;
    znet_hc_reset(&np.hash_confirm);
    psx_netplay_cold_reset();
}

void psx_netplay_cold_reset(void) {
    psx_netplay_rb_cold_reset();
    np_pads_reset();
    np_pad_trace_reset();
    psx_netplay_local_view_clear();
    np_commits_reset();
    np_starvation() = NetplayStarvation{};
    overlay_loader_clear_lazy_miss();
    psx_irq_clear_resume_latches();
}

void psx_netplay_bind_cpu(CPUState *ctx) { np_rec().cpu = ctx; }

}  // extern "C"

// The load barrier's restart of the input exchange: the transport's ticks start again from 0, so
// nothing kept per tick from before the load may be taken for a new tick.
void np_session_load_sync_reset(void) {
    NetplaySessionRecord &np = np_rec();
    znet_hc_reset(&np.hash_confirm);
    np_commits_reset();
    np_wire_reconcile_reset();
    znet_ih_reset(&np.input_history, np.seats);
    if (np.rollback) psx_netplay_rb_restart();
}
