// The VSync-query emulation: the query form of the game's vertical-blank query, modelled step by
// step with the translated code's timing helpers, and the event-horizon skip of loading loops.
#include "load_accel.h"

#include <cstdio>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dispatch_watch.h"
#include "psx_dirty_dispatch.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_ls_shadow.h"
#include "psx_timed_load.h"
#include "psx_trace_facts.h"
#include "psx_translated_helpers.h"

namespace {
// Answers calls to one configured guest function with a host model of its registers, stack writes
// and timing, provided the argument is -1. psx_vsync_query_hle_try filters the call, then the
// guest's pointers are checked, guest time may jump towards the next event while the drive loads,
// and the model runs last. A result of 0 means the call was not handled. Configuration, switches,
// site lists and counters are file-level state that psx_vsync_query_hle_reset returns to its
// defaults.
constexpr uint32_t kMaxSites = 48;
constexpr uint32_t kGpustat = 0x1F801814u;
constexpr uint32_t kTimer1Count = 0x1F801110u;
constexpr uint32_t kHiBase = 0x80090000u;
constexpr uint32_t kMinHorizon = 65, kMaxHorizon = 1200000;

// s_cfg_func 0 means not configured, and then no call matches.
uint32_t s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
// Sites are guest return addresses, which identify the loop that makes the call.
uint32_t s_horizon_sites[kMaxSites], s_extra_horizon_sites[kMaxSites];
uint32_t s_horizon_site_count = 0, s_extra_horizon_site_count = 0;
uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;
uint64_t s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;

int store_switch(int *s, int on) { return *s = on ? 1 : 0; }

void add_site(uint32_t *sites, uint32_t *count, uint32_t ra) {
    // Zero, duplicates and anything beyond 48 sites are ignored without notice.
    if (ra == 0 || *count >= kMaxSites) return;
    for (uint32_t i = 0; i < *count; i++)
        if (sites[i] == ra) return;
    sites[(*count)++] = ra;
}

bool has_site(const uint32_t *sites, uint32_t count, uint32_t ra) {
    for (uint32_t i = 0; i < count; i++)
        if (sites[i] == ra) return true;
    return false;
}

// Moves guest time h cycles ahead the way the clock charges (batch folded in first).
void advance_horizon(uint32_t h) {
    // The batch is taken out and zeroed before the clock moves, so its cycles are counted once. A
    // batch of 12 and h of 500 move the clock by 512.
    uint32_t b = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    uint64_t n = (uint64_t)h + b;
    if (g_ls_replay_active || g_event_step_conservative) {
        // The slow path gets the batch and the skip as two separate advances, so the batched
        // cycles are accounted for before the jump.
        if (b) psx_advance_cycles_slow(b);
        psx_advance_cycles_slow(h);
    } else if (psx_in_device_service) {
        // Device service is already running here, so the clock moves without entering it again.
        psx_cycle_count += n;
    } else {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
    }
}

// The drive behind DMA channel 3 runs a data load.
bool drive_loading(void) {
    int hook = 0;
    // The call fills in hook, which selects the drive's entry in the dma array.
    const PsxDevice *cd = psx_machine_dma_device(3, &hook);
    return cd && cd->dma[hook].load_in_progress && cd->dma[hook].load_in_progress();
}

void horizon_skip(int cls) {
    uint32_t h = cycles_to_next_event();
    // A near event would make the skip pointless, so the drive's own next event is tried instead.
    // With the nearest event 40 cycles away and the drive's at 5000, h becomes 5000; with the
    // drive's at 50, nothing is skipped. 0xFFFFFFFF stands for no drive event.
    if (h <= 64) {
        const PsxDevice *cd = psx_machine_dma_device(3, nullptr);   // the drive's next event
        uint32_t c = cd && cd->cycles_to_irq ? cd->cycles_to_irq(0xFFFFFFFFu) : 0xFFFFFFFFu;
        if (c <= 64 || c == 0xFFFFFFFFu) return;
        h = c;
    }
    if (h < kMinHorizon || h > kMaxHorizon) return;
    advance_horizon(h);
    // Class 0, which gets here through s_horizon_any, is counted with the main sites.
    if (cls == 2) {
        s_extra_horizon_hits++;
        s_extra_horizon_cycles += h;
    } else {
        s_horizon_hits++;
        s_horizon_cycles += h;
    }
}

void store(CPUState *ctx, uint32_t pc, uint32_t address, uint32_t value) {
    // Set before the write, so an event recorded during the write carries this guest address as
    // its pc.
    g_debug_last_store_pc = pc;
    ctx->write_word(address, value);
}

// The query form of the function, one row per group of guest instructions.
void model(CPUState *ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
           uint32_t timer1_cache) {
    uint32_t *r = ctx->gpr;
    // One fetch per 16-byte instruction line, made before that line's instructions are stepped.
    // Moving it changes when the miss cost falls.
    psx_icache_fetch(ctx, func);
    // Bit n of the mask names register n: 0x4 is v0, 0x8 is v1, 0x20000000 is sp, and 0xA0000000
    // is sp with ra.
    psx_cyc_step(ctx, 0x4);
    // Address loads come in pairs, like lui followed by lw: the upper half sits in the register
    // until the loaded word replaces it.
    r[R_V0] = kHiBase;
    r[R_V0] = psx_cyc_load_word(ctx, gpustat_ptr, R_V0, 0x4);
    psx_cyc_step(ctx, 0x8);
    r[R_V1] = kHiBase;
    r[R_V1] = psx_cyc_load_word(ctx, timer1_ptr, R_V1, 0x8);
    psx_icache_fetch(ctx, func + 0x10);
    psx_cyc_step(ctx, 0x20000000);
    // Opens a 32-byte frame holding ra at 24, s1 at 20 and s0 at 16; the reloads near the end must
    // use the same offsets.
    r[R_SP] -= 32;
    psx_cyc_step(ctx, 0xA0000000);
    store(ctx, func + 0x14, r[R_SP] + 24, r[R_RA]);
    psx_cyc_step(ctx, 0x20020000);
    store(ctx, func + 0x18, r[R_SP] + 20, r[R_S1]);
    psx_cyc_step(ctx, 0x20010000);
    store(ctx, func + 0x1C, r[R_SP] + 16, r[R_S0]);
    psx_icache_fetch(ctx, func + 0x20);
    // The status register is charged for but not read. The zero placed in s0 does not reach the
    // caller, because s0 is reloaded from the frame.
    psx_cyc_load_word_timing_only(ctx, kGpustat, R_S0, 0x4);
    r[R_S0] = 0;
    psx_cyc_load_word_timing_only(ctx, kTimer1Count, R_V0, 0x8);
    // The timer also counts as 0, so the subtraction below gives the negated cached value: a
    // cached 0x10 leaves 0xFFFFFFF0 in v0 and 0xFFF0 in s1.
    r[R_V0] = 0;
    psx_cyc_step(ctx, 0x8);
    r[R_V1] = kHiBase;
    r[R_V1] = psx_cyc_load_word(ctx, timer1_cache, R_V1, 0x8);
    psx_icache_fetch(ctx, func + 0x30);
    psx_cyc_step(ctx, 0x1);
    psx_cyc_step(ctx, 0xC);
    r[R_V0] -= r[R_V1];
    psx_cyc_step(ctx, 0x10);
    psx_cyc_step(ctx, 0x20004);
    r[R_S1] = r[R_V0] & 0xFFFFu;
    // Interrupt checks sit where guest control moves to another block, and each is given the
    // address of the block that follows.
    psx_check_interrupts_at(ctx, func + 0x40);
    psx_icache_fetch(ctx, func + 0x40);
    psx_cyc_step(ctx, 0x4);
    r[R_V0] = kHiBase;
    // This is the function's result, which stays in v0 until the return. Loading it after the
    // check above lets it include a counter update made there.
    r[R_V0] = psx_cyc_load_word(ctx, counter, R_V0, 0x4);
    psx_cyc_step(ctx, 0);
    psx_cyc_step(ctx, 0x1);
    // The query path goes from the block at 0x40 straight to the epilogue at 0x130, so nothing
    // between them is charged.
    psx_check_interrupts_at(ctx, func + 0x130);
    psx_icache_fetch(ctx, func + 0x130);
    // The saved registers come back through timed loads from guest memory, not from host copies,
    // so the cost and any change to the frame both count. sp must still be the lowered value here.
    r[R_RA] = psx_cyc_load_word(ctx, r[R_SP] + 24, R_RA, 0x20000000);
    r[R_S1] = psx_cyc_load_word(ctx, r[R_SP] + 20, R_S1, 0x20000000);
    r[R_S0] = psx_cyc_load_word(ctx, r[R_SP] + 16, R_S0, 0x20000000);
    psx_cyc_step(ctx, 0x20000000);
    r[R_SP] += 32;
    psx_icache_fetch(ctx, func + 0x140);
    psx_cyc_step(ctx, 0x80000001);
    psx_cyc_step(ctx, 0x1);
    psx_check_interrupts_at(ctx, r[R_RA]);
    ctx->pc = r[R_RA];
}
}  // namespace

// The same as psx_vsync_query_hle_try with explicit addresses and no address match.
static int psx_vsync_query_hle_enter(CPUState *ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                     uint32_t timer1_cache) {
    // The model charges for two fixed I/O addresses, so it applies only if the guest's pointers
    // hold exactly those. This test comes before any time is skipped or state is modelled.
    if (ctx->read_word(gpustat_ptr) != kGpustat || ctx->read_word(timer1_ptr) != kTimer1Count) {
        s_fallback_layout++;
        return 0;
    }
    s_handled++;
    uint32_t ra = ctx->gpr[R_RA];
    // An address in both lists counts as class 1, so the extra-site switch does not affect it.
    int cls = has_site(s_horizon_sites, s_horizon_site_count, ra)               ? 1
              : has_site(s_extra_horizon_sites, s_extra_horizon_site_count, ra) ? 2
                                                                                : 0;
    // The skip must precede the model, so that the counter is loaded after the skipped time has
    // passed.
    if (s_horizon_enabled && drive_loading() &&
        (s_horizon_any || cls == 1 || (cls == 2 && s_extra_horizon_enabled)))
        horizon_skip(cls);
    model(ctx, func, counter, gpustat_ptr, timer1_ptr, timer1_cache);
    return 1;
}

int psx_vsync_query_hle_try(CPUState *ctx, uint32_t address) {
    if (s_cfg_func == 0 || address != s_cfg_func) return 0;
    // Counted only for the configured address. Each such call then ends in exactly one of handled,
    // mode, diagnostic or layout, so those four add up to s_calls.
    s_calls++;
    if (!s_enabled || ctx->gpr[R_A0] != 0xFFFFFFFFu) {
        s_fallback_mode++;
        return 0;
    }
    if (g_precise_mode) {
        s_fallback_diagnostic++;
        return 0;
    }
    return psx_vsync_query_hle_enter(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache);
}

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache) {
    s_cfg_func = func;
    // The dispatch watch follows the configuration: a func of 0 switches it off.
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_VSYNC, func != 0);
    s_cfg_counter = counter;
    s_cfg_gpustat_ptr = gpustat_ptr;
    s_cfg_timer1_ptr = timer1_ptr;
    s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_set_enabled(int on) { return store_switch(&s_enabled, on); }
// Kept for the debug server's execution switch commands.
int psx_vsync_query_hle_set_horizon_enabled(int on) { return store_switch(&s_horizon_enabled, on); }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) { return store_switch(&s_extra_horizon_enabled, on); }
int psx_vsync_query_hle_set_horizon_any(int on) { return store_switch(&s_horizon_any, on); }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) { add_site(s_horizon_sites, &s_horizon_site_count, ra); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra) {
    add_site(s_extra_horizon_sites, &s_extra_horizon_site_count, ra);
}

int psx_vsync_query_hle_stats_json(char *buffer, size_t size) {
    char dummy[1];
    // With size 0 nothing is written and a null buffer is acceptable. The result is the full
    // length needed, so a value of size or more means the text was cut. The fields come without
    // enclosing braces, which the caller has to add.
    int n = snprintf(size ? buffer : dummy, size ? size : 0,
                     "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                     "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                     "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                     "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                     s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (unsigned long long)s_calls,
                     (unsigned long long)s_handled, (unsigned long long)s_fallback_mode,
                     (unsigned long long)s_fallback_diagnostic, (unsigned long long)s_fallback_layout,
                     s_horizon_site_count, (unsigned long long)s_horizon_hits, (unsigned long long)s_horizon_cycles,
                     s_extra_horizon_site_count, (unsigned long long)s_extra_horizon_hits,
                     (unsigned long long)s_extra_horizon_cycles);
    return n < 0 ? 0 : n;
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits_out, uint64_t *cycles_out) {
    if (hits_out) *hits_out = s_horizon_hits + s_extra_horizon_hits;
    if (cycles_out) *cycles_out = s_horizon_cycles + s_extra_horizon_cycles;
}

void psx_vsync_query_hle_reset(void) {
    // Configuring with zeros also switches off the dispatch watch.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    s_enabled = s_horizon_enabled = s_extra_horizon_enabled = 1;
    s_horizon_any = 0;
    // Old addresses stay in the arrays, but searches stop at the count and so no longer see them.
    s_horizon_site_count = s_extra_horizon_site_count = 0;
    s_calls = s_handled = s_fallback_mode = s_fallback_diagnostic = s_fallback_layout = 0;
    s_horizon_hits = s_horizon_cycles = s_extra_horizon_hits = s_extra_horizon_cycles = 0;
}
