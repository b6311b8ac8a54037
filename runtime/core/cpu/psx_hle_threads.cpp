// BIOS thread contexts: the scheduler mode, the current-TCB cell, TCB save and restore, and
// the thread context ring.
#include "psx_hle_threads.h"

#include <cstdio>
#include <string>

#include "cpu_state.h"
#include "psx_core_hooks.h"
#include "psx_env.h"
#include "psx_exception.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_run_loop.h"
#include "psx_threads_internal.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"

extern "C" {
static PsxThreadCtxEntry g_thread_ctx_ring[PSX_THREAD_CTX_RING];
uint64_t g_thread_ctx_ring_seq = 0;
}

namespace {
int s_mode = -1;        // 1 deterministic, 0 fibers; -1 until read
int s_default = 1;

constexpr uint32_t kSentinel = 0x80000048u;

uint32_t push_sr(uint32_t sr) { return ((sr << 2) & 0x3Cu) | (sr & ~0x3Fu); }
uint32_t pop_sr(uint32_t stored) { return (stored & ~0x3Fu) | ((stored >> 2) & 0xFu); }

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char *where) {
    char text[160];
    std::snprintf(text, sizeof text, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  kSentinel, tcb, where);
    trap_crash(text);
}

uint32_t ring_append(CPUState *cpu, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
    uint64_t seq = g_thread_ctx_ring_seq++;
    PsxThreadCtxEntry &e = g_thread_ctx_ring[seq & (PSX_THREAD_CTX_RING - 1)];
    e = PsxThreadCtxEntry{(uint32_t)seq, (uint32_t)psx_frame_count(), kind, tcb, resume_pc, cpu->gpr[R_SP],
                          cpu->gpr[R_RA], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_EPC]};
    return (uint32_t)seq;
}
}  // namespace

const PsxThreadCtxEntry *psx_thread_ctx_ring(void) { return g_thread_ctx_ring; }

int psx_hle_scheduler_enabled(void) {
    if (s_mode < 0) {
        std::string v = psx_env_text("PSX_HLE_SCHEDULER", "");
        s_mode = v.empty() ? s_default : (v[0] != '0');
    }
    return s_mode;
}

void psx_hle_scheduler_set_default(int flag) { s_default = flag ? 1 : 0; }

const char *psx_hle_scheduler_name(void) {
    return psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)";
}

uint32_t psx_sched_current_tcb(CPUState *ctx) {
    uint32_t cell = ctx->read_word(0x108);
    return cell ? ctx->read_word(cell) : 0;
}

void psx_sched_set_current_tcb(CPUState *ctx, uint32_t tcb) {
    uint32_t cell = ctx->read_word(0x108);
    if (cell) ctx->write_word(cell, tcb);
}

int psx_sched_tcb_valid(CPUState *ctx, uint32_t tcb) {
    uint32_t base = ctx->read_word(0x110), size = ctx->read_word(0x114);
    if (!base || !size) return 0;
    uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

uint32_t psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == kSentinel) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t r = 1; r < 32; r++)
        if (r != R_K0) cpu->write_word(tcb + 0x08 + 4 * r, cpu->gpr[r]);
    cpu->write_word(tcb + 0x88, resume_pc);
    cpu->write_word(tcb + 0x8C, cpu->hi);
    cpu->write_word(tcb + 0x90, cpu->lo);
    cpu->write_word(tcb + 0x94, push_sr(cpu->cop0[PSX_COP0_SR]));
    cpu->write_word(tcb + 0x98, cpu->cop0[PSX_COP0_CAUSE]);
    uint32_t seq = ring_append(cpu, 0, tcb, resume_pc);
    psx_trace_thread_event(1, cpu, tcb, tcb, resume_pc);
    return seq;
}

uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb) {
    for (uint32_t r = 1; r < 32; r++)
        if (r != R_K0) cpu->gpr[r] = cpu->read_word(tcb + 0x08 + 4 * r);
    cpu->hi = cpu->read_word(tcb + 0x8C);
    cpu->lo = cpu->read_word(tcb + 0x90);
    cpu->cop0[PSX_COP0_SR] = pop_sr(cpu->read_word(tcb + 0x94));
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read_word(tcb + 0x98);
    psx_irq_refresh_cause_ip2();
    uint32_t resume_pc = cpu->read_word(tcb + 0x88);
    cpu->gpr[R_K0] = resume_pc;
    if (resume_pc == kSentinel) sentinel_fatal(tcb, "restore_context_from_tcb");
    ring_append(cpu, 1, tcb, resume_pc);
    psx_trace_thread_event(2, cpu, psx_sched_current_tcb(cpu), tcb, resume_pc);
    return resume_pc;
}

void psx_sched_save_context(CPUState *ctx, uint32_t tcb, uint32_t pc) { psx_save_context_to_tcb(ctx, tcb, pc); }

void psx_hle_threads_forget_mode(void) { s_mode = -1; }
