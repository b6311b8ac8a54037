// Idle skip: follows the loop that reaches the same safe-point pc again and again; once four
// iterations in a row cost the same and change the registers (and optionally one countdown
// word) in the same way, without touching I/O, the iterations up to the next observable event
// are charged in one step.
#include "psx_idle_skip.h"

#include <cstring>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_env.h"
#include "psx_core_hooks.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_store_slow.h"

uint32_t g_psx_idle_skip_enabled = 0;
PsxIdleSkipState g_idle_skip;
static int32_t g_idle_note_suppress = 0;

namespace {
constexpr uint32_t kNoStore = 0xFFFFFFFFu;
constexpr uint32_t kMaxSkipCycles = 1200000;
constexpr uint32_t kMaxQuantum = 32768;
constexpr uint32_t kStreakCap = 1000000;
constexpr int32_t kNoPattern = -2;
constexpr int32_t kNoRegister = -1;

uint32_t s_idle_sites[16];
int32_t s_idle_site_count = 0;
int32_t s_idle_audited_only = 0;
PsxIdleHostWrite s_idle_host_write = nullptr;

int s_dummy_track = 0;
const uint32_t s_no_store_addr = kNoStore, s_no_store_val = 0;
int *s_track = &s_dummy_track;
const uint32_t *s_last_addr = &s_no_store_addr;
const uint32_t *s_last_val = &s_no_store_val;

uint32_t s_idle_pc = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_cycle = 0;
uint64_t s_idle_last_stores = 0;
uint64_t s_idle_last_mmio = 0;
uint32_t s_idle_store_addr = kNoStore, s_idle_store_val = 0;
uint32_t s_idle_edges = 0;
uint32_t s_idle_iter_edges = 0;
uint32_t s_idle_quantum = 0;
int32_t s_idle_progress_reg = kNoPattern;
int32_t s_idle_progress_delta = 0;
bool s_idle_mem_progress = false;
uint32_t s_idle_streak = 0;

bool real_tracker(void) { return s_track == &g_last_store.track; }

// The bus's flag goes through its setter, which keeps the store-slow word in step.
void set_tracking(int on) {
    if (real_tracker()) {
        if (g_last_store.track != on) psx_set_track_last_store(on);
    } else {
        *s_track = on;
    }
}

void clear_tracker(void) {
    if (s_idle_audited_only && *s_track) set_tracking(0);
}

void full_reset(void) {
    s_idle_pc = 0;
    s_idle_have_snap = false;
    s_idle_edges = s_idle_iter_edges = 0;
    s_idle_streak = s_idle_quantum = 0;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = false;
    s_idle_progress_reg = kNoPattern;
}

void short_reset(void) {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = false;
    s_idle_edges = 0;
}

void take_marks(void) {
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_bus_counts.mmio_accesses;
}

void restart_at(uint32_t pc) {
    s_idle_pc = pc;
    s_idle_streak = s_idle_quantum = 0;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = false;
    s_idle_progress_reg = kNoPattern;
    s_idle_have_snap = false;
    s_idle_store_addr = kNoStore;
    s_idle_edges = 0;
    take_marks();
}

void break_pattern(void) {
    s_idle_progress_reg = kNoPattern;
    s_idle_streak = s_idle_quantum = 0;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = false;
}

void snap_registers(const CPUState *ctx) {
    std::memcpy(s_idle_gpr, ctx->gpr, sizeof s_idle_gpr);
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
}

bool is_site(uint32_t pc) {
    for (int32_t i = 0; i < s_idle_site_count; i++)
        if (s_idle_sites[i] == pc) return true;
    return false;
}

bool countdown_address_ok(uint32_t a) {
    if (a == kNoStore || (a & 3u)) return false;
    uint32_t p = a & 0x1FFFFFFFu;
    return (p >= 0x1F800000u && p <= 0x1F8003FFu) || p < 0x800000u;
}

// Compares this iteration with the snapshot and keeps the pattern (steps 9-11).
void learn(const CPUState *ctx, uint32_t store_addr, uint32_t store_val) {
    int changed = 0, reg = kNoRegister;
    for (int r = 1; r < 32 && changed < 2; r++)
        if (ctx->gpr[r] != s_idle_gpr[r]) {
            changed++;
            reg = r;
        }
    int32_t progress = kNoPattern, delta = 0;
    if (ctx->hi != s_idle_hi || ctx->lo != s_idle_lo || changed >= 2) {
        progress = kNoPattern;
    } else if (changed == 0) {
        progress = kNoRegister;
    } else {
        delta = (int32_t)(ctx->gpr[reg] - s_idle_gpr[reg]);
        progress = delta == -1 ? reg : kNoPattern;
    }
    bool mem_ok, mem = false;
    if (store_addr == kNoStore) {
        mem_ok = s_idle_store_addr == kNoStore;
    } else {
        mem = true;
        mem_ok = s_idle_store_addr == store_addr && store_val == s_idle_store_val - 1 && store_val > 1 &&
                 (progress < 0 || ctx->gpr[progress] == store_val);
    }
    uint32_t quantum = (uint32_t)(psx_cycle_count - s_idle_last_cycle);
    if (quantum < 1 || quantum > kMaxQuantum || progress == kNoPattern || !mem_ok) {
        break_pattern();
    } else if (s_idle_streak && quantum == s_idle_quantum && progress == s_idle_progress_reg &&
               delta == s_idle_progress_delta && mem == s_idle_mem_progress && s_idle_edges == s_idle_iter_edges) {
        if (s_idle_streak < kStreakCap) s_idle_streak++;
    } else {
        s_idle_quantum = quantum;
        s_idle_progress_reg = progress;
        s_idle_progress_delta = delta;
        s_idle_mem_progress = mem;
        s_idle_streak = 1;
    }
}

// Charges the iterations up to the next observable event (step 13).
void skip(CPUState *ctx, uint32_t pc) {
    uint64_t q = s_idle_quantum;
    uint64_t e = psx_idle_cycles_to_next_observable_event();
    bool edges = s_idle_iter_edges != 0;
    if (edges || s_idle_mem_progress) {
        uint64_t unseen = psx_cycle_count - psx_devices_synced_cycle();
        if (unseen >= e) return;
        e -= unseen;
    }
    if (q >= e) return;
    uint64_t n = edges ? (e - 1) / q : (e + q - 1) / q;
    if (s_idle_progress_reg > 0) {
        uint32_t r = ctx->gpr[s_idle_progress_reg];
        uint64_t cap = r ? r - 1u : 0u;
        if (n > cap) n = cap;
    }
    uint32_t w = s_idle_store_val;
    if (s_idle_mem_progress) {
        if (w <= 1) return;
        if (n > w - 1u) n = w - 1u;
    }
    if (n == 0 || q * n > kMaxSkipCycles) return;
    if (s_idle_progress_reg > 0) ctx->gpr[s_idle_progress_reg] -= (uint32_t)n;
    if (s_idle_mem_progress) s_idle_host_write(s_idle_store_addr, w - (uint32_t)n);
    g_idle_skip.last_pc = pc;
    g_idle_skip.count++;
    g_idle_skip.cycles += q * n;
    g_idle_skip.last_quantum = (uint32_t)q;
    psx_charge_cycles((uint32_t)(q * n));
    s_idle_streak = 0;
    snap_registers(ctx);
    if (s_idle_mem_progress) s_idle_store_val = w - (uint32_t)n;
    else s_idle_store_addr = kNoStore;
    take_marks();
}
}  // namespace

static uint32_t psx_idle_skip_is_enabled(void) {
    if (g_psx_netplay_active || psx_self_check_active()) return 0;
    return g_psx_idle_skip_enabled;
}

void psx_idle_note_suppress_adjust(int32_t delta) { g_idle_note_suppress += delta; }

void psx_idle_note_check(CPUState *ctx, uint32_t pc) {
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (!psx_idle_skip_is_enabled()) {
        clear_tracker();
        return;
    }
    if (s_idle_audited_only) {
        if (!is_site(pc)) {
            if (s_idle_pc) full_reset();
            clear_tracker();
            return;
        }
        if (pc == 0) {
            short_reset();
            clear_tracker();
            return;
        }
    } else if (pc == 0) {
        short_reset();
        return;
    }
    if (in_exception || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        short_reset();
        clear_tracker();
        return;
    }
    uint32_t prev = s_idle_pc;
    uint32_t key = prev ? prev : pc;
    bool ext_on = g_idle_skip.ext > 0 && s_idle_host_write && real_tracker();
    bool extended = ext_on && is_site(key);
    set_tracking(ext_on ? 1 : 0);

    uint32_t store_addr = kNoStore, store_val = 0;
    if (!extended) {
        if (g_guest_store_count != s_idle_last_stores || pc != prev) {
            restart_at(pc);
            return;
        }
    } else {
        if (prev && pc != prev) {
            if (s_idle_edges < 8 && g_bus_counts.mmio_accesses == s_idle_last_mmio) s_idle_edges++;
            else restart_at(pc);
            return;
        }
        uint64_t stores = g_guest_store_count - s_idle_last_stores;
        if (stores == 0) {
            if (pc != prev) {
                restart_at(pc);
                return;
            }
        } else if (stores > 1) {
            restart_at(pc);
            return;
        } else {
            uint32_t a = *s_last_addr;
            if (!countdown_address_ok(a) || pc != prev) {
                restart_at(pc);
                return;
            }
            store_addr = a;
            store_val = *s_last_val;
        }
    }

    if (!s_idle_have_snap) {
        if (g_bus_counts.mmio_accesses != s_idle_last_mmio) {
            restart_at(pc);
            return;
        }
        snap_registers(ctx);
        s_idle_have_snap = true;
        s_idle_store_addr = store_addr;
        s_idle_store_val = store_val;
        s_idle_iter_edges = s_idle_edges;
        s_idle_progress_reg = kNoPattern;
        s_idle_streak = s_idle_quantum = 0;
        s_idle_progress_delta = 0;
        s_idle_mem_progress = false;
        s_idle_edges = 0;
        take_marks();
        return;
    }
    if (g_bus_counts.mmio_accesses != s_idle_last_mmio) {
        restart_at(pc);
        return;
    }
    learn(ctx, store_addr, store_val);

    s_idle_store_addr = store_addr;
    s_idle_store_val = store_val;
    s_idle_iter_edges = s_idle_edges;
    snap_registers(ctx);
    s_idle_edges = 0;
    take_marks();
    if (s_idle_streak < 4) return;
    if (s_idle_iter_edges && !s_idle_mem_progress) return;
    skip(ctx, pc);
}

void psx_idle_skip_resync_after_restore(uint64_t now) {
    full_reset();
    s_idle_last_cycle = now;
    clear_tracker();
}

void psx_idle_skip_set_host_writer(PsxIdleHostWrite fn) { s_idle_host_write = fn; }

void psx_idle_skip_set_store_tracker(int *flag, const uint32_t *last_addr, const uint32_t *last_val) {
    s_track = flag ? flag : &s_dummy_track;
    s_last_addr = last_addr ? last_addr : &s_no_store_addr;
    s_last_val = last_val ? last_val : &s_no_store_val;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t *pcs, int32_t count) {
    s_idle_site_count = (!pcs || count <= 0) ? 0 : count > 16 ? 16 : count;
    for (int32_t i = 0; i < s_idle_site_count; i++) s_idle_sites[i] = pcs[i];
}

// Start-up: PSX_IDLE_SKIP / PSX_IDLE_SKIP_EXT (on when the value begins with "1") when set, else
// the configuration's values.
static void psx_idle_skip_apply_settings(int config_on, int config_ext) {
    std::string on = psx_env_text("PSX_IDLE_SKIP", "\x01");
    std::string ext = psx_env_text("PSX_IDLE_SKIP_EXT", "\x01");
    psx_set_idle_skip_enabled(on == "\x01" ? config_on != 0 : (!on.empty() && on[0] == '1'));
    psx_idle_skip_set_ext(ext == "\x01" ? config_ext != 0 : (!ext.empty() && ext[0] == '1'));
}

void psx_idle_skip_set_ext(int32_t on) { g_idle_skip.ext = on != 0; }

void psx_idle_skip_reset(void) {
    psx_idle_skip_apply_settings(0, 0);
    if (real_tracker() && g_last_store.track) psx_set_track_last_store(0);
    s_idle_host_write = psx_host_write_word;
    psx_idle_skip_set_store_tracker(&g_last_store.track, &g_last_store.addr, &g_last_store.val);
    s_idle_site_count = 0;
    s_idle_audited_only = 0;
    g_idle_note_suppress = 0;
    g_idle_skip.count = g_idle_skip.cycles = 0;
    g_idle_skip.last_pc = g_idle_skip.last_quantum = 0;
    full_reset();
    s_idle_store_addr = kNoStore;
    s_idle_store_val = 0;
    take_marks();
}

// No build selects a wait family for the title's idle loops.
int psx_build_idle_wait_configure(void) { return -1; }
