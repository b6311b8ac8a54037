// Per-dispatch bookkeeping of the function-entry trace, called at the top of every dispatch step.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "fntrace.h"
#include "psx_core_hooks.h"
#include "psx_dispatch.h"
#include "psx_dispatch_watch.h"
#include "psx_irq_fast.h"

extern "C" {
void fntrace_record(CPUState *cpu, uint32_t target);
// Everything past the recent-dispatch ring, in order (a new stack domain, the text and parity
// hooks, a new flattened bail, the game start, the freeze range, the function trace).
void fntrace_record_rare(CPUState *cpu, uint32_t target, uint32_t ra, uint32_t sp);
}

// The owners whose bits stand for every test past the ring other than the stack domain, a new
// flattened bail and the freeze range.
constexpr uint32_t FNTRACE_WATCHED = PSX_DISPATCH_WATCH_MODS | PSX_DISPATCH_WATCH_PARITY | PSX_DISPATCH_WATCH_FNTRACE;

// The recent-dispatch ring's entry, at the guest cycle as read.
inline void fntrace_record_ring(uint32_t target, uint32_t ra, uint32_t sp, uint64_t cycle) {
    FntraceDispEntry &d = g_fntrace.disp_tail[g_fntrace.disp_tail_seq & (FNTRACE_DISP_TAIL - 1)];
    d.target = target;
    d.ra = ra;
    d.sp = sp;
    g_fntrace.disp_tail_seq++;
    d.cycle = cycle;
}

// A new stack domain or a new flattened bail, in one test.
inline bool fntrace_domain_or_bail_new(uint32_t sp) {
    return (((sp ^ g_fntrace.spdom_prev_sp) >> 16) | (g_dispatch_counts.bail_flattened ^ g_fntrace.last_flat)) != 0;
}

// fntrace_record while none of FNTRACE_WATCHED is set: the ring, and the rest only for a new
// stack domain, a new flattened bail or a target in the freeze range; else the text hook when
// it is set (the rest calls it itself). True when the rest or the hook ran.
inline bool fntrace_record_plain(CPUState *cpu, uint32_t target) {
    const uint32_t ra = cpu->gpr[R_RA], sp = cpu->gpr[R_SP];
    fntrace_record_ring(target, ra, sp, psx_irq_cycle_now());
    const bool rare = fntrace_domain_or_bail_new(sp) || (target & 0x1FFFFFFFu) < 0x40;
    if (__builtin_expect(rare, 0)) {
        fntrace_record_rare(cpu, target, ra, sp);
        return true;
    }
    if (__builtin_expect((g_psx_dispatch_watch & PSX_DISPATCH_WATCH_TEXT) != 0, 0)) {
        g_psx_hooks.mods.text_dispatched(cpu, target);
        return true;
    }
    return false;
}

// The same for a target known to lie above the freeze range, at the guest cycle as read.
inline void fntrace_record_plain_above(CPUState *cpu, uint32_t target, uint64_t cycle) {
    const uint32_t ra = cpu->gpr[R_RA], sp = cpu->gpr[R_SP];
    fntrace_record_ring(target, ra, sp, cycle);
    if (__builtin_expect(fntrace_domain_or_bail_new(sp), 0)) fntrace_record_rare(cpu, target, ra, sp);
}

// The dispatcher's call: the plain part inline.
inline void fntrace_record_dispatch(CPUState *cpu, uint32_t target) {
    if (__builtin_expect((g_psx_dispatch_watch & FNTRACE_WATCHED) == 0, 1)) fntrace_record_plain(cpu, target);
    else fntrace_record(cpu, target);
}
