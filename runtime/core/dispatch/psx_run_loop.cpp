// The guest run loop and its escape point.
#include "psx_run_loop.h"

#include <csetjmp>
#include <cstdio>

#include "cpu_state.h"
#include "psx_bios_dispatch.h"
#include "psx_dispatch.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_core_hooks.h"
#include "psx_machine.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"
#include "psx_translated_helpers.h"

int g_call_unit_depth = 0;

extern "C" {
constinit PsxRunLoopState g_run_loop{};
static int g_sched_restore_edge_check = 0;
static int g_return_to_lobby_req = 0;
}

namespace {
jmp_buf g_scheduler_jmpbuf;
CPUState *s_run_cpu = nullptr;

uint32_t guest_word(uint32_t address) { return psx_read_word(address); }

// The current TCB's cell address (word at 0x108) and the TCB it holds, 0 when none.
uint32_t current_tcb_cell(void) { return guest_word(0x108); }
uint32_t current_tcb(void) {
    uint32_t cell = current_tcb_cell();
    return cell ? guest_word(cell) : 0;
}

// A TCB inside the kernel's table (base at 0x110, size in bytes at 0x114) at a whole entry.
bool tcb_valid(uint32_t tcb) {
    uint32_t base = guest_word(0x110), size = guest_word(0x114);
    if (!base || !size || tcb < base) return false;
    uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_SIZE == 0;
}

void record_escape(uint32_t kind, uint32_t from, uint32_t to) {
    uint32_t *e = g_run_loop.escape_ring[g_run_loop.escape_seq & (PSX_SCHED_ESCAPE_RING - 1)];
    CPUState *c = s_run_cpu;
    e[0] = (uint32_t)g_run_loop.escape_seq;
    e[1] = (uint32_t)psx_frame_count();
    e[2] = kind;
    e[3] = from;
    e[4] = to;
    e[5] = 0;
    e[6] = c ? c->pc : 0;
    e[7] = c ? c->gpr[R_RA] : 0;
    e[8] = c ? c->gpr[R_SP] : 0;
    g_run_loop.escape_seq++;
}

// Undoes what the host frames abandoned by a longjmp left behind.
void after_escape(void) {
    static const ModFunctionEntryContext kEmpty = {};
    psx_snapshot_host_call_reset();
    if (g_psx_hooks.mods.entry_context_restore) g_psx_hooks.mods.entry_context_restore(&kEmpty);
    if (g_psx_hooks.overlays.scheduler_escape_fixup) g_psx_hooks.overlays.scheduler_escape_fixup();
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    psx_in_device_service = 0;
    g_debug_server_device_access = 0;   // a device write that ended the run (the kit's exit port)
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_set_cyc_local_acc(nullptr);
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}

[[noreturn]] void fatal_pc(const char *fmt, uint32_t a, uint32_t b) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    trap_crash(text);
}

// Step 3: restart from the current BIOS thread's TCB when the kernel has one.
void start_from_tcb(CPUState *cpu) {
    uint32_t tcb = current_tcb();
    g_run_loop.escape.kind = PSX_ESCAPE_START;
    if (!tcb || !tcb_valid(tcb)) return;
    uint32_t pc = psx_restore_context_from_tcb(cpu, tcb);
    if (!psx_is_dispatchable(pc)) fatal_pc("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
    cpu->pc = pc;
}
}  // namespace

void psx_scheduler_run(CPUState *cpu) {
    s_run_cpu = cpu;
    g_run_loop.in_run = 1;
    g_run_loop.escape.kind = PSX_ESCAPE_START;
    if (_setjmp(g_scheduler_jmpbuf) != 0) after_escape();
    for (;;) {
        uint32_t kind = g_run_loop.escape.kind;
        if (kind == PSX_ESCAPE_FINISH || kind == PSX_ESCAPE_LOBBY) break;
        if (kind == PSX_ESCAPE_RESUME && g_run_loop.escape.resume_pc) {
            uint32_t pc = g_run_loop.escape.resume_pc;
            g_run_loop.escape.kind = PSX_ESCAPE_START;
            cpu->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(cpu, pc);
            }
        } else {
            start_from_tcb(cpu);
        }
        psx_dispatch(cpu, cpu->pc);

        uint32_t back = g_run_loop.return_tcb;
        uint32_t now = current_tcb();
        if (back && tcb_valid(back) && back != now) {
            uint32_t cell = current_tcb_cell();
            if (cell) psx_host_write_word(cell, back);
            g_run_loop.return_tcb = 0;
            g_run_loop.escape = PsxSchedEscape{PSX_ESCAPE_THREAD_SWITCH, back, 0};
            record_escape(PSX_ESCAPE_THREAD_SWITCH, now, back);
            continue;
        }
        uint32_t pc = 0;
        if (g_psx_netplay_active && g_psx_hooks.netplay.recover_null_pc && g_psx_hooks.netplay.recover_null_pc(cpu, &pc) &&
            pc) {
            g_run_loop.escape = PsxSchedEscape{PSX_ESCAPE_RESUME, 0, pc};
            continue;
        }
        g_run_loop.escape.kind = PSX_ESCAPE_FINISH;
        break;
    }
    g_run_loop.in_run = 0;
    s_run_cpu = nullptr;
}

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) fatal_pc("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    if (!g_run_loop.in_run) fatal_pc("savestate restore: no running guest to resume at 0x%08X", pc, 0);
    g_run_loop.escape = PsxSchedEscape{PSX_ESCAPE_RESUME, 0, pc};
    g_run_loop.top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    _longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_escape_thread_switch(uint32_t target_tcb) {
    if (!g_run_loop.in_run) fatal_pc("scheduler: thread switch to TCB 0x%08X outside the run loop", target_tcb, 0);
    record_escape(PSX_ESCAPE_THREAD_SWITCH, current_tcb(), target_tcb);
    g_run_loop.escape = PsxSchedEscape{PSX_ESCAPE_THREAD_SWITCH, target_tcb, 0};
    _longjmp(g_scheduler_jmpbuf, 1);
}

int psx_scheduler_top_level_resume_active(void) { return g_run_loop.top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_run_loop.top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    if (!g_run_loop.in_run) return;
    g_run_loop.escape = PsxSchedEscape{PSX_ESCAPE_LOBBY, 0, 0};
    _longjmp(g_scheduler_jmpbuf, 1);
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_RETURN_SENTINEL; }
