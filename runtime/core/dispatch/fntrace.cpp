// Function-entry trace and game-start detection.
#include "fntrace.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "cpu_state.h"
#include "fntrace_record.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_demand_zero.h"
#include "psx_dispatch.h"
#include "psx_dispatch_watch.h"
#include "psx_env.h"
#include "psx_irq_fast.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_observers.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"

extern "C" {
FntraceState g_fntrace{.ring = psx_zero_table<uint32_t[FNTRACE_RING][FNTRACE_FIELDS]>()};
}

namespace {
uint32_t s_arm_targets[FNTRACE_ARM_MAX];
uint32_t s_arm_count = 0;
int s_arm_record_all = 0;
int s_record_all_env = -1;   // PSX_FNTRACE_ALL, -1 until read
uint32_t s_game_entry_phys = 0;
int s_game_started = 0;
}  // namespace


namespace {
// The dispatcher's bit: anything past the ring that a dispatch must test besides its stack
// domain, a new flattened bail and the freeze range.
void sync_watch(void) {
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_FNTRACE, g_fntrace.entry_watch != 0 || s_record_all_env != 0 ||
                                                           s_arm_record_all || s_arm_count != 0);
}

void sync_entry_watch(void) {
    g_fntrace.entry_watch = s_game_started ? 0 : s_game_entry_phys;
    sync_watch();
}

bool record_all_env() {
    if (s_record_all_env < 0) {
        std::string v = psx_env_text("PSX_FNTRACE_ALL", "");
        s_record_all_env = !v.empty() && v[0] != '0';
        sync_watch();
    }
    return s_record_all_env != 0;
}

bool armed(uint32_t target) {
    for (uint32_t i = 0; i < s_arm_count; i++)
        if (s_arm_targets[i] == target) return true;
    return false;
}

// The current BIOS thread: the cell address at 0x108, then the TCB it holds.
uint32_t current_tcb() {
    uint32_t cell = psx_read_word(0x108);
    return cell ? psx_read_word(cell & 0x1FFFFFFFu) : 0;
}

void started_actions(CPUState *cpu, uint32_t entry) {
    s_game_started = 1;
    sync_entry_watch();
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    psx_observers_run(PSX_OBSERVE_GAME_START, cpu, entry);
}

bool game_start_reached(uint32_t target) {
    if ((target & 0x1FFFFFFFu) == s_game_entry_phys) return true;
    return dirty_ram_text_image_registered() && psx_game_address_in_text(target) && psx_game_text_native_ok(target);
}

void maybe_start(CPUState *cpu, uint32_t target) {
    if (g_fntrace.entry_watch == 0) return;   // started, or no entry awaited
    if (game_start_reached(target)) started_actions(cpu, target);
}

// The stack moved to another 64 KiB domain: one ring entry (none for the first sp seen).
__attribute__((noinline, cold)) void note_sp_domain(uint32_t target, uint32_t ra, uint32_t sp) {
    if (g_fntrace.spdom_prev_sp != 0) {
        FntraceStackDomainEntry &e = g_fntrace.stack_domain_ring[g_fntrace.stack_domain_seq & (FNTRACE_STACK_DOMAIN_RING - 1)];
        e.seq = g_fntrace.stack_domain_seq;
        e.cycle = psx_get_cycle_count();
        e.prev_sp = g_fntrace.spdom_prev_sp;
        e.new_sp = sp;
        e.target = target;
        e.ra = ra;
        e.tcb = current_tcb();
        e.frame = (uint32_t)psx_frame_count();
        g_fntrace.stack_domain_seq++;
    }
    g_fntrace.spdom_prev_sp = sp;
}

__attribute__((noinline, cold)) void record_entry(const CPUState *cpu, uint32_t target, uint32_t ra, uint32_t sp) {
    uint32_t *r = g_fntrace.ring[g_fntrace.seq & (FNTRACE_RING - 1)];
    g_fntrace.seq++;
    r[FNTRACE_F_FRAME] = (uint32_t)psx_frame_count();
    r[FNTRACE_F_TARGET] = target;
    r[FNTRACE_F_RA] = ra;
    r[FNTRACE_F_A0] = cpu->gpr[R_A0];
    r[FNTRACE_F_A1] = cpu->gpr[R_A1];
    r[FNTRACE_F_A2] = cpu->gpr[R_A2];
    r[FNTRACE_F_A3] = cpu->gpr[R_A3];
    r[FNTRACE_F_S3] = cpu->gpr[R_S3];
    r[FNTRACE_F_SP] = sp;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }
}  // namespace

// Everything after the recent-dispatch ring, in order.
void fntrace_record_rare(CPUState *cpu, uint32_t target, uint32_t ra, uint32_t sp) {
    if ((sp >> 16) != (g_fntrace.spdom_prev_sp >> 16)) note_sp_domain(target, ra, sp);

    if (g_psx_hooks.mods.text_dispatched) g_psx_hooks.mods.text_dispatched(cpu, target);
    if (psx_trace_parity_armed()) psx_trace_parity_record(0, target, ra, sp, target, parity_rw_cb, cpu);

    if (g_dispatch_counts.bail_flattened != g_fntrace.last_flat) {
        g_fntrace.last_flat = g_dispatch_counts.bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }

    maybe_start(cpu, target);

    const int was_frozen = g_fntrace.insn_log_frozen;
    if ((target & 0x1FFFFFFFu) < 0x40) g_fntrace.insn_log_frozen = 1;
    if (was_frozen) return;
    if (!record_all_env() && !s_arm_record_all && !armed(target)) return;
    record_entry(cpu, target, ra, sp);
}

// With anything of the trace armed, every test in order; else the plain part alone.
void fntrace_record(CPUState *cpu, uint32_t target) {
    if (__builtin_expect((g_psx_dispatch_watch & FNTRACE_WATCHED) == 0, 1)) {
        fntrace_record_plain(cpu, target);
        return;
    }
    const uint32_t ra = cpu->gpr[R_RA], sp = cpu->gpr[R_SP];
    if (g_psx_hooks.mods.dispatched) g_psx_hooks.mods.dispatched(target);
    fntrace_record_ring(target, ra, sp, psx_irq_cycle_now());
    const bool rare = ((sp ^ g_fntrace.spdom_prev_sp) >> 16) != 0 || g_psx_hooks.mods.text_dispatched ||
                      g_psx_hooks.trace.parity_armed || g_dispatch_counts.bail_flattened != g_fntrace.last_flat ||
                      g_fntrace.entry_watch != 0 || (target & 0x1FFFFFFFu) < 0x40 ||
                      (!g_fntrace.insn_log_frozen && (s_record_all_env != 0 || s_arm_record_all || s_arm_count != 0));
    if (__builtin_expect(rare, 0)) fntrace_record_rare(cpu, target, ra, sp);
}

void fntrace_set_game_range(uint32_t entry, uint32_t) {
    s_game_entry_phys = entry & 0x1FFFFFFFu;
    s_game_started = 0;
    sync_entry_watch();
}

int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_restore_game_started(int flag) {
    s_game_started = flag ? 1 : 0;
    sync_entry_watch();
}
void fntrace_set_game_started(int started) { fntrace_restore_game_started(started); }

void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t target) { maybe_start(cpu, target); }

void fntrace_arm(int value) {
    if (value == 0) {
        fntrace_arm_clear();
        return;
    }
    if (value == -1) {
        s_arm_record_all = 1;
        sync_watch();
        return;
    }
    uint32_t a = (uint32_t)value;
    if (armed(a) || s_arm_count >= FNTRACE_ARM_MAX) return;
    s_arm_targets[s_arm_count++] = a;
    sync_watch();
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
    sync_watch();
}

uint32_t fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }

void fntrace_arm_from_env(const char *name) {
    const char *text = name ? std::getenv(name) : nullptr;
    if (!text) return;
    const char *p = text;
    while (*p) {
        if (is_separator(*p)) {
            p++;
            continue;
        }
        if (strncasecmp(p, "ALL", 3) == 0 && (p[3] == '\0' || is_separator(p[3]))) {
            s_arm_record_all = 1;
            sync_watch();
            p += 3;
            continue;
        }
        char *end = nullptr;
        unsigned long long v = (*p >= '0' && *p <= '9') ? std::strtoull(p, &end, 0) : 0;
        if (!end || end == p) {
            while (*p && !is_separator(*p)) p++;
            continue;
        }
        uint32_t w = (uint32_t)v;
        if (w == 0) fntrace_arm_clear();
        else if (w == 0xFFFFFFFFu) fntrace_arm(-1);
        else fntrace_arm((int)w);
        p = end;
    }
}

// Kept for the debug server's clear and reset commands.
void fntrace_clear(void) { g_fntrace.seq = 0; }

uint32_t parity_host_frame(void) { return (uint32_t)psx_frame_count(); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(void *, uint32_t address) {
    uint32_t word = 0;
    psx_peek_word(address, &word);
    return word;
}

void fntrace_reset(void) {
    fntrace_reset_rings();
    s_record_all_env = -1;
    fntrace_arm_clear();
}

void fntrace_reset_rings(void) {
    std::memset(g_fntrace.disp_tail, 0, sizeof g_fntrace.disp_tail);
    std::memset(g_fntrace.stack_domain_ring, 0, sizeof g_fntrace.stack_domain_ring);
    g_fntrace.disp_tail_seq = g_fntrace.stack_domain_seq = g_fntrace.seq = 0;
    g_fntrace.insn_log_frozen = 0;
    g_fntrace.spdom_prev_sp = 0;
    s_game_entry_phys = 0;
    s_game_started = 0;
    g_fntrace.last_flat = g_dispatch_counts.bail_flattened;
    sync_entry_watch();
}
