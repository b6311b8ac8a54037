// ChangeThread: switching BIOS threads, deterministically through the run loop's escape or on
// host fibers, and the start routine of every thread fiber.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_state.h"
#include "fntrace.h"
#include "psx_bios_dispatch.h"
#include "psx_core_hooks.h"
#include "psx_env.h"
#include "psx_exception.h"
#include "psx_hle_threads.h"
#include "psx_irq.h"
#include "psx_ls_shadow.h"
#include "psx_run_loop.h"
#include "psx_threads_internal.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"

namespace {
constexpr uint32_t kSentinel = 0x80000048u;
// Returned in v0 when a switch is refused outside an exception.
constexpr uint32_t kChangeThreadRefused = 0xFFFFFFFFu;

struct FiberSlot {
    uint32_t tcb;
    void *fiber;
    void *return_fiber;
    uint32_t return_tcb;
    CPUState *cpu;
    uint32_t in_use;
    uint32_t owns_fiber;
    uint32_t finished;
};

FiberSlot s_slots[PSX_THREAD_FIBER_SLOTS];
void *s_main_fiber = nullptr;
long s_stack_kb = -1;

enum : uint32_t {
    EV_REQUEST = 3, EV_REFUSED_INVALID = 4, EV_SAME = 5, EV_NOT_IN_USE = 6, EV_REFUSED_TARGET = 7,
    EV_SWITCHED = 8, EV_CAME_BACK = 9, EV_FIBER_START = 10, EV_RAN_OUT = 11, EV_RETURN = 12,
    EV_DISPATCH_END = 13, EV_DISPATCH_END_EXC = 26, EV_ENTER = 20, EV_ENTER_EXC = 24,
};

[[noreturn]] void fatal(const char *text) { trap_crash(text); }

uint32_t pop_sr(uint32_t stored) { return (stored & ~0x3Fu) | ((stored >> 2) & 0xFu); }
uint32_t status_of(CPUState *cpu, uint32_t tcb) { return cpu->read_word(tcb); }

size_t fiber_stack_bytes() {
    if (s_stack_kb < 0) {
        std::string v = psx_env_text("PSX_FIBER_STACK_KB", "");
        s_stack_kb = v.empty() ? 1024 : std::atol(v.c_str());
        if (s_stack_kb < 256) s_stack_kb = 256;
    }
    return (size_t)s_stack_kb * 1024;
}

FiberSlot *slot_of(uint32_t tcb) {
    for (FiberSlot &s : s_slots)
        if (s.in_use && s.tcb == tcb) return &s;
    return nullptr;
}

FiberSlot *take_slot() {
    for (FiberSlot &s : s_slots)
        if (!s.in_use) return &s;
    fatal("BIOS thread fiber table full");
}

// A refused switch. Inside an exception the interrupted thread continues from its TCB as the
// kernel's exception return would leave it; outside one the caller keeps its live registers
// and sees the failure in v0.
int fall_back(CPUState *cpu) {
    uint32_t cur = psx_sched_current_tcb(cpu);
    if (!psx_get_in_exception()) {
        cpu->gpr[R_V0] = kChangeThreadRefused;
        cpu->pc = 0;
        g_run_loop.pc0_reason = 1;
        return 0;
    }
    uint32_t &sr = cpu->cop0[PSX_COP0_SR];
    if (cur) {
        for (uint32_t r = 1; r < 32; r++) cpu->gpr[r] = cpu->read_word(cur + 0x08 + 4 * r);
        cpu->hi = cpu->read_word(cur + 0x8C);
        cpu->lo = cpu->read_word(cur + 0x90);
        cpu->pc = cpu->read_word(cur + 0x88);
        sr = pop_sr(cpu->read_word(cur + 0x94));
        psx_exception_longjmp();
    }
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    return 1;
}

int same_thread(CPUState *cpu, uint32_t target) {
    psx_trace_thread_event(EV_SAME, cpu, target, target, cpu->gpr[R_RA]);
    g_run_loop.pc0_reason = 1;
    cpu->pc = 0;
    return 0;
}

[[noreturn]] void switch_deterministic(CPUState *cpu, uint32_t cur, uint32_t target) {
    uint32_t st = status_of(cpu, cur);
    if (st == PSX_TCB_STATUS_IN_USE || st == PSX_TCB_STATUS_FREE) psx_save_context_to_tcb(cpu, cur, cpu->gpr[R_RA]);
    psx_sched_set_current_tcb(cpu, target);
    g_run_loop.return_tcb = cur;
    psx_trace_thread_event(EV_SWITCHED, cpu, cur, target, 0);
    if (psx_trace_parity_armed())
        psx_trace_parity_record(3, cpu->pc, cpu->gpr[R_RA], cpu->gpr[R_SP], target, parity_rw_cb, cpu);
    psx_scheduler_escape_thread_switch(target);
}

int switch_fiber(CPUState *cpu, uint32_t cur, uint32_t target) {
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) fatal("psx_fiber_convert_thread failed");
    }
    void *running = psx_fiber_current();
    // The caller's slot names the fiber it runs on now, unfinished, whether found or taken.
    FiberSlot *mine = slot_of(cur);
    if (!mine) mine = take_slot();
    *mine = FiberSlot{cur, running, mine->return_fiber, mine->return_tcb, cpu, 1, running != s_main_fiber, 0};
    uint32_t st = status_of(cpu, cur);
    bool reload = false;
    if (st == PSX_TCB_STATUS_IN_USE || st == PSX_TCB_STATUS_FREE) psx_save_context_to_tcb(cpu, cur, cpu->gpr[R_RA]);
    if (st == PSX_TCB_STATUS_IN_USE) reload = true;
    if (st == PSX_TCB_STATUS_FREE) mine->finished = 1;
    if (st != PSX_TCB_STATUS_IN_USE) psx_trace_thread_event(EV_NOT_IN_USE, cpu, cur, target, 0);

    if (!psx_sched_tcb_valid(cpu, target) || status_of(cpu, target) != PSX_TCB_STATUS_IN_USE) {
        psx_trace_thread_event(EV_REFUSED_TARGET, cpu, cur, target, 0);
        return fall_back(cpu);
    }
    FiberSlot *next = slot_of(target);
    if (!next) {
        next = take_slot();
        *next = FiberSlot{target, nullptr, nullptr, 0, cpu, 1, 1, 0};
    }
    if (!next->fiber || next->finished) {
        if (next->fiber && next->owns_fiber && next->fiber != running) psx_fiber_destroy(next->fiber);
        *next = FiberSlot{target, nullptr, nullptr, 0, cpu, 1, 1, 0};
        next->fiber = psx_fiber_create(fiber_stack_bytes(), psx_thread_fiber_entry,
                                       reinterpret_cast<void *>((uintptr_t)(next - s_slots)));
        if (!next->fiber) fatal("psx_fiber_create failed for BIOS thread");
    }
    next->return_tcb = cur;
    next->return_fiber = running;
    psx_sched_set_current_tcb(cpu, target);
    psx_restore_context_from_tcb(cpu, target);
    psx_trace_thread_event(EV_SWITCHED, cpu, cur, target, 0);
    psx_fiber_switch(next->fiber);

    // Back on this thread's fiber.
    if (reload) {
        psx_sched_set_current_tcb(cpu, cur);
        psx_restore_context_from_tcb(cpu, cur);
    }
    if (g_exc.pending_longjmp && psx_fiber_current() == g_exc.owner_fiber) {
        int32_t status = g_exc.pending_longjmp;
        g_exc.pending_longjmp = 0;
        deferred_exception_longjmp(status, cpu->pc);
    }
    psx_trace_thread_event(EV_CAME_BACK, cpu, target, cur, 0);
    g_run_loop.pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}
}  // namespace

int psx_hle_change_thread(CPUState *cpu) {
    const uint32_t cur = psx_sched_current_tcb(cpu);
    const uint32_t target = cpu->gpr[R_A1];
    const bool in_exc = psx_get_in_exception() != 0;
    psx_trace_thread_event(in_exc ? EV_ENTER_EXC : EV_ENTER, cpu, cur, target, cpu->pc);
    if (in_exc) return fall_back(cpu);

    const bool fibers = !psx_hle_scheduler_enabled();
    if (fibers) ds_note_thread_switch();
    psx_trace_thread_event(EV_REQUEST, cpu, cur, target, 0);
    if (!cur || !psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target)) {
        psx_trace_thread_event(EV_REFUSED_INVALID, cpu, cur, target, 0);
        return fall_back(cpu);
    }
    if (target == cur) return same_thread(cpu, target);
    if (!fibers && status_of(cpu, target) != PSX_TCB_STATUS_IN_USE) {
        psx_trace_thread_event(EV_REFUSED_TARGET, cpu, cur, target, 0);
        return fall_back(cpu);
    }
    if (g_psx_hooks.overlays.thread_switch_bail && g_psx_hooks.overlays.thread_switch_bail()) return 1;
    if (!fibers) switch_deterministic(cpu, cur, target);
    return switch_fiber(cpu, cur, target);
}

void psx_thread_fiber_entry(void *param) {
    FiberSlot &slot = s_slots[(uintptr_t)param];
    CPUState *cpu = slot.cpu;
    psx_trace_thread_event(EV_FIBER_START, cpu, psx_sched_current_tcb(cpu), slot.tcb, 0);
    psx_sched_set_current_tcb(cpu, slot.tcb);
    uint32_t resume = psx_restore_context_from_tcb(cpu, slot.tcb);
    if (resume == kSentinel) fatal("fatal: exception sentinel 0x80000048 persisted in TCB resume PC (thread_fiber_entry dispatch)");
    g_run_loop.pc0_reason = 0;
    if (resume) psx_dispatch(cpu, resume);
    psx_trace_thread_event(psx_get_in_exception() ? EV_DISPATCH_END_EXC : EV_DISPATCH_END, cpu,
                                  psx_sched_current_tcb(cpu), slot.tcb, (uint32_t)g_run_loop.pc0_reason);
    psx_trace_thread_event(EV_RAN_OUT, cpu, psx_sched_current_tcb(cpu), slot.tcb, resume);
    slot.finished = 1;
    if (slot.return_fiber) {
        if (psx_sched_tcb_valid(cpu, slot.return_tcb)) {
            psx_sched_set_current_tcb(cpu, slot.return_tcb);
            psx_restore_context_from_tcb(cpu, slot.return_tcb);
        }
        psx_trace_thread_event(EV_RETURN, cpu, slot.tcb, slot.return_tcb, 0);
        psx_fiber_switch(slot.return_fiber);
    }
    fatal("BIOS thread fiber returned with no scheduler target");
}

void psx_hle_threads_reset(void) {
    void *running = psx_fiber_current();
    for (FiberSlot &s : s_slots) {
        if (s.fiber && s.owns_fiber && s.fiber != running) psx_fiber_destroy(s.fiber);
        s = FiberSlot{};
    }
    s_stack_kb = -1;
    psx_hle_threads_forget_mode();
    g_thread_ctx_ring_seq = 0;
}
