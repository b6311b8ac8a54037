#include "post_load_probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cdrom.h"
#include "cpu_state.h"
#include "debug_server.h"
#include "fntrace.h"
#include "frame_present.h"
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "host_time.h"
#include "load_accel.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_idle_skip.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_run_loop.h"

namespace {

constexpr int kHistSlots = 8;

struct PcHistogram {
    uint32_t pc[kHistSlots];
    uint32_t count[kHistSlots];
    int used;
};

// Every counter the probe differences from one VBlank to the next.
struct ProbeCounters {
    uint64_t gp0, cycles, stores, soft_presents;
    uint64_t vb_raise, vb_deliver, vb_ack, irq_deliver;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps;
    uint64_t chk_entry, chk_fast_sr, chk_fast_none, chk_total, chk_eval, chk_deliveries;
    uint64_t ci_defer, ci_irq, ci_none, ci_sr, ci_cooldown, ci_nested;
    uint64_t exc_entries, dispatches, maintenance;
    uint64_t idle_n, idle_cycles, horizon_n, horizon_cycles;
};

struct ProbeState {
    int left;        // VBlanks still to watch; 0: not armed
    int index;       // VBlanks watched so far
    int stall_run;   // VBlanks in a row without GP0 traffic
    ProbeCounters base;
    uint64_t host_ticks;   // host counter at the previous VBlank
    uint32_t adv_max;
    uint64_t swap_tot, skip_tot, dirty_tot, gp0_tot;
    PcHistogram stall_pcs, live_pcs;
};
ProbeState s_probe;

void take(ProbeCounters *c) {
    c->gp0 = gpu_get_gp0_count();
    c->cycles = psx_get_cycle_count();
    c->stores = g_guest_store_count;
    c->soft_presents = software_present_count();
    c->vb_raise = g_irq_counts.vblank_raised;
    c->vb_deliver = g_irq_counts.vblank_delivered;
    c->vb_ack = g_bus_counts.vblank_acks;
    c->irq_deliver = g_irq_counts.delivered;
    c->dirty_blocks = g_dirty_records.blocks_run;
    c->dirty_insns = g_dirty_ram_insns_run;
    c->dirty_pumps = g_dirty_records.pump_count;
    psx_interrupt_check_path_diag(&c->chk_entry, &c->chk_fast_sr, &c->chk_fast_none, &c->chk_total, &c->chk_eval,
                                  &c->chk_deliveries);
    psx_interrupt_delivery_diag(&c->ci_defer, &c->ci_irq, &c->ci_none, &c->ci_sr, &c->ci_cooldown, &c->ci_nested);
    uint64_t total_checks, in_exc, cooldown, reentry;
    psx_get_freeze_diag(&total_checks, &c->dispatches, &in_exc, &cooldown, &c->exc_entries, &reentry);
    c->maintenance = psx_interrupt_maintenance_runs();
    c->idle_n = g_idle_skip.count;
    c->idle_cycles = g_idle_skip.cycles;
    psx_vsync_query_hle_horizon_totals(&c->horizon_n, &c->horizon_cycles);
}

void hist_add(PcHistogram *h, uint32_t pc) {
    for (int i = 0; i < h->used; i++)
        if (h->pc[i] == pc) {
            if (h->count[i] != 0xFFFFFFFFu) h->count[i]++;
            return;
        }
    if (h->used == kHistSlots) return;   // a full histogram ignores new PCs
    h->pc[h->used] = pc;
    h->count[h->used++] = 1;
}

void hist_dump(const char *name, const PcHistogram &h, const char *label) {
    std::fprintf(stderr, "post_load_probe %s (%s):", name, label);
    for (int i = 0; i < h.used; i++) std::fprintf(stderr, " 0x%08X\xC3\x97%u", h.pc[i], h.count[i]);
    std::fprintf(stderr, "\n");
}

void dump_histograms(const char *label) {
    hist_dump("stall_pcs", s_probe.stall_pcs, label);
    hist_dump("live_pcs", s_probe.live_pcs, label);
}

uint32_t ram_word(uint32_t addr) {
    const uint8_t *ram = memory_get_ram_ptr();
    if (!ram || g_psx_ram_mask == 0) return 0;
    uint32_t v;
    std::memcpy(&v, ram + (addr & g_psx_ram_mask & ~3u), 4);
    return v;
}

// The kernel's current thread: the TCB the cell at 0x108 points to.
uint32_t current_tcb(void) { return ram_word(ram_word(0x108)); }

}  // namespace

void post_load_probe_arm(void) {
    s_probe = ProbeState{};
    s_probe.left = POST_LOAD_PROBE_VBLANKS;
    take(&s_probe.base);
    s_probe.host_ticks = psx_host_counter();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_stop(void) { s_probe.left = 0; }

int post_load_probe_armed(void) { return s_probe.left > 0; }

void post_load_probe_on_vblank(int turbo, int presented) {
    (void)presented;   // the line reports the presenters' own swap counts instead
    if (s_probe.left <= 0) return;
    ProbeState &p = s_probe;
    p.index++;
    p.left--;
    const int n = p.index;

    uint64_t swaps = 0, skips = 0, dirty_marks = 0;
    int force = 0;
    gl_renderer_present_probe_take(&swaps, &skips, &dirty_marks, &force);
    ProbeCounters now;
    take(&now);
    const ProbeCounters &b = p.base;
    swaps += now.soft_presents - b.soft_presents;
    p.swap_tot += swaps;
    p.skip_tot += skips;
    p.dirty_tot += dirty_marks;
    const uint64_t gp0 = now.gp0 - b.gp0;
    p.gp0_tot += gp0;
    const uint64_t cyc = now.cycles - b.cycles;
    if (cyc > p.adv_max) p.adv_max = cyc > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cyc;
    const uint64_t ticks = psx_host_counter();
    const double host_ms = (double)(ticks - p.host_ticks) * 1000.0 / (double)psx_host_counter_frequency();
    p.host_ticks = ticks;

    GpuDisplayInfo disp;
    gpu_get_display_info(&disp);
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    uint64_t total_checks, dispatches, in_exc, cooldown, entries, reentry;
    psx_get_freeze_diag(&total_checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    const CPUState *cpu = debug_cpu_ptr;
    const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0, gp = cpu ? cpu->gpr[28] : 0;
    const uint32_t sr = cpu ? cpu->cop0[12] : 0, cause = cpu ? cpu->cop0[13] : 0;
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const int unit = g_run_loop.in_run;
    const int disp_count = (int)(now.dispatches - b.dispatches);

    const bool stalled = gp0 == 0;
    if (stalled) {
        p.stall_run++;
        hist_add(&p.stall_pcs, irq_pc ? irq_pc : resume);
        hist_add(&p.stall_pcs, func);
        hist_add(&p.live_pcs, live);
    } else if (p.stall_run > 0) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     n, p.stall_run, irq_pc, resume, func, live, ra, unit, disp_count);
        dump_histograms("end");
        p.stall_pcs = PcHistogram{};
        p.live_pcs = PcHistogram{};
        p.stall_run = 0;
    }

    const bool last = p.left == 0;
    if (stalled || n <= 32 || n % 15 == 0 || last) {
        const int rect_dirty =
            gl_renderer_present_rect_dirty((int)disp.x, (int)disp.y, (int)disp.width, (int)disp.visible_height);
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
            "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
            "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
            "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
            "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
            "hz(n=%llu cyc=%llu)\n",
            n, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip.last_pc, unit, disp_count, turbo,
            fntrace_is_game_started() ? 1 : 0, (unsigned long long)swaps, (unsigned long long)skips,
            (unsigned long long)dirty_marks, force, rect_dirty, disp.width, disp.visible_height, disp.x, disp.y,
            (int)disp.disabled, (int)disp.depth24, (unsigned long long)gp0, (int)cd.pending_active, cd.pending_cmd,
            (int)cd.pending_due_in, (int)cd.reading, (int)cd.read_delay, (cd.mode_reg & 0x40) ? 1 : 0,
            (int)cdrom_savestate_cd_wait_active(), (int)cdrom_savestate_boost_vblanks_remaining(), (int)in_exc,
            (int)(cooldown ? 1 : 0), i_stat, i_mask, (unsigned long long)(now.vb_raise - b.vb_raise),
            (unsigned long long)(now.vb_deliver - b.vb_deliver), (unsigned long long)(now.vb_ack - b.vb_ack),
            current_tcb(), (int32_t)ram_word(gp + 0x9F8), (int32_t)ram_word(gp + 0xA48),
            (unsigned long long)(now.dirty_blocks - b.dirty_blocks), (unsigned long long)(now.dirty_insns - b.dirty_insns),
            (unsigned long long)(now.dirty_pumps - b.dirty_pumps), (unsigned long long)(now.stores - b.stores), sr,
            (int)(sr & 1), (int)((sr >> 10) & 1), cause, (unsigned long long)cyc, host_ms,
            (unsigned long long)(now.chk_entry - b.chk_entry), (unsigned long long)(now.chk_fast_sr - b.chk_fast_sr),
            (unsigned long long)(now.chk_fast_none - b.chk_fast_none), (unsigned long long)(now.chk_total - b.chk_total),
            (unsigned long long)(now.chk_eval - b.chk_eval), (unsigned long long)(now.chk_deliveries - b.chk_deliveries),
            (unsigned long long)(now.ci_irq - b.ci_irq),
            (unsigned long long)((now.ci_cooldown - b.ci_cooldown) + (now.ci_nested - b.ci_nested) +
                                 (now.ci_defer - b.ci_defer)),
            (unsigned long long)(now.ci_none - b.ci_none), (unsigned long long)(now.ci_sr - b.ci_sr),
            (unsigned long long)(now.irq_deliver - b.irq_deliver), (unsigned long long)(now.exc_entries - b.exc_entries),
            (unsigned long long)(cyc ? 1 : 0), (unsigned long long)cyc, p.adv_max,
            (unsigned long long)(now.maintenance - b.maintenance), (unsigned long long)(now.idle_n - b.idle_n),
            (unsigned long long)(now.idle_cycles - b.idle_cycles), (unsigned long long)(now.horizon_n - b.horizon_n),
            (unsigned long long)(now.horizon_cycles - b.horizon_cycles));
    }
    p.base = now;

    if (last) {
        if (p.stall_run > 0) dump_histograms("done-still-stalled");
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", n,
                     (unsigned long long)p.swap_tot, (unsigned long long)p.skip_tot, (unsigned long long)p.dirty_tot,
                     (unsigned long long)p.gp0_tot);
    }
}
