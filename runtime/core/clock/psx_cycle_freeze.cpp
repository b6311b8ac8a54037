// Guest-time freeze (render passes), uncharged spans (mod calls) and cycle replay (the overlay
// loader's shadow run): guest code runs while the machine's time stands still or is replayed.
#include "psx_cycle_freeze.h"

#include "psx_clock.h"
#include "psx_hot_flags.h"
#include "psx_ls_shadow.h"
#include "psx_store_slow.h"

uint32_t g_psx_guest_time_frozen = 0;
uint32_t g_psx_render_pass_active = 0;

namespace {
uint64_t s_freeze_start = 0;
uint64_t s_freeze_limit = 0;
PsxFreezeOverrun s_freeze_overrun = nullptr;
uint32_t s_uncharged_active = 0;
uint32_t s_uncharged_thawed = 0;
uint32_t s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;

void save_clock(PsxCycleFreezeState *s) {
    PsxGuestCycleScaleSnapshot g;
    psx_guest_cycle_scale_snapshot(&g);
    *s = PsxCycleFreezeState{psx_cycle_count,
                             psx_next_service_cycle,
                             g_psx_cyc_batch,
                             g_psx_cyc_batch_limit,
                             g_psx_cyc_local_acc,
                             g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u,
                             (uint32_t)psx_in_device_service,
                             g_psx_cyc_bb_defer,
                             g_psx_gcs_frac,
                             g.mod_gate,
                             g.ram_gate};
}

// Both begins: save, deadline a clamp ahead, pending charges cleared, frozen.
void begin_frozen(PsxCycleFreezeState *s, uint64_t limit) {
    save_clock(s);
    s_freeze_start = psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + PSX_DEADLINE_CLAMP;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_set_cyc_local_acc(nullptr);
    psx_in_device_service = 0;
    s_freeze_limit = limit;
}

// The pending-charge part of a saved clock: batch, accumulator, service flag, bb-defer nesting.
void restore_pending(const PsxCycleFreezeState *s) {
    g_psx_cyc_batch = s->cyc_batch;
    g_psx_cyc_batch_limit = s->cyc_batch_limit;
    if (s->cyc_local_acc) *s->cyc_local_acc = s->cyc_local_acc_value;
    psx_set_cyc_local_acc(s->cyc_local_acc);
    psx_in_device_service = (int32_t)s->in_device_service;
    g_psx_cyc_bb_defer = s->cyc_bb_defer;
}

void check_limit(void) {
    if (!s_freeze_limit || psx_get_cycle_count() - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        psx_set_guest_time_frozen(0);
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
        return;
    }
    if (PsxFreezeOverrun f = s_freeze_overrun) {
        s_freeze_overrun = nullptr;
        f();
    }
}
}  // namespace

int psx_cycle_freeze_begin(PsxCycleFreezeState *save, uint64_t limit, PsxFreezeOverrun overrun) {
    if (!save || g_psx_guest_time_frozen) return 0;
    begin_frozen(save, limit);
    s_freeze_overrun = overrun;
    psx_set_render_pass_active(1);
    psx_set_guest_time_frozen(1);
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreezeState *save) {
    psx_set_render_pass_active(0);
    psx_set_guest_time_frozen(0);
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!save) return;
    psx_cycle_count = save->cycle_count;
    psx_next_service_cycle = save->next_service_cycle;
    restore_pending(save);
    PsxGuestCycleScaleSnapshot g{save->cycle_scale_frac, save->mod_gate, save->ram_gate};
    psx_guest_cycle_scale_restore(&g);
}

int psx_cycle_uncharged_begin(PsxCycleFreezeState *save, uint64_t limit) {
    if (!save || g_psx_guest_time_frozen) return 0;
    begin_frozen(save, limit);
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    psx_set_guest_time_frozen(1);
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_uncharged_active) return 0;
    return psx_cycle_count + g_psx_cyc_batch - s_freeze_start;
}

int psx_cycle_uncharged_end(PsxCycleFreezeState *save) {
    uint32_t thawed = s_uncharged_thawed;
    psx_set_guest_time_frozen(0);
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!save) return 0;
    if (!thawed) {
        psx_cycle_count = save->cycle_count;
        psx_next_service_cycle = save->next_service_cycle;
    }
    restore_pending(save);
    return thawed ? 0 : 1;
}

void psx_cycle_freeze_deadline_rule(void) {
    psx_next_service_cycle = psx_cycle_count + PSX_DEADLINE_CLAMP;
    check_limit();
}

int psx_cycle_replay_begin(uint64_t cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = cycle;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t reached = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return reached;
}

int psx_cycle_replay_active(void) { return s_cycle_replay_active != 0; }

void psx_cycle_freeze_reset(void) {
    psx_set_render_pass_active(0);
    psx_set_guest_time_frozen(0);
    s_freeze_start = s_freeze_limit = 0;
    s_freeze_overrun = nullptr;
    s_uncharged_active = s_uncharged_thawed = 0;
    s_cycle_replay_active = 0;
    s_cycle_replay_live = 0;
}
