// Exception delivery: the guest's interrupt handler runs as a nested dispatch inside a
// _setjmp frame, and its return (RFE, or a jump to the sentinel 0x80000048) escapes back to
// that frame, so the interrupted translated code continues after its psx_check_interrupts_at.
// Deliveries nest (each saves the previous frame); escapes are taken only on the host fiber
// that set the frame up.
//
// Switches, each read once:
//   PSX_EXC_CLEAR_RESUME_LATCH  unset/empty = 1, else decimal: clear the interpreter's safe
//                               resume pc while a handler runs
//   PSX_SAME_THREAD_RESTORE     register-restore policy -1 (default), 0, 1, 2 or 3
//   PSX_DEFER_SWITCH            unset = on, "0..." = off: defer handler thread switches while
//                               translated code is nested below the safe point
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t {
    PSX_EXC_REASON_NORMAL = 0,
    PSX_EXC_REASON_RFE = 1,
    PSX_EXC_REASON_SENTINEL = 3,
    PSX_IRQCTX_RING = 4096,
    PSX_EXC_SOURCES = 12,   // interrupt bits 0-10, 11 = software interrupt only
};

// One delivery, as the interrupt-context ring records it.
struct PsxIrqCtxRecord {
    uint64_t seq;
    uint64_t cycle_entry;
    uint32_t frame;
    uint32_t istat;
    uint32_t imask;
    uint32_t sr;              // before entry
    uint32_t diag_word;       // guest word at 0x80079D44
    uint32_t cdrom_dma;
    uint32_t vblank_pending;
    uint32_t dma_depth;
    uint32_t resume_candidate;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t reason;
    uint32_t matched;
    uint32_t restored;
    uint32_t v0_exit, v0_entry, v1_exit, v1_entry, ra_exit, ra_entry;
    uint32_t restores;        // snapshot restores during the handler
    uint32_t sp_entry;
    uint32_t pump_site;
    uint64_t cycle_exit;
};

extern "C" {

// The exception path's state that the safe point, the thread switch, the interpreter and the
// debug records share: how the last delivery is leaving, the fiber that owns deliveries, and
// the interrupt-context ring.
struct PsxExceptionState {
    uint32_t escape_reason = 0;   // 0 normal, 1 RFE escape, 3 sentinel EPC
    int32_t rfe_escape_pending = 0;
    int32_t pending_longjmp = 0;
    uint64_t entries_total = 0;
    void *owner_fiber = nullptr;
    PsxIrqCtxRecord irqctx_ring[PSX_IRQCTX_RING];
    uint64_t irqctx_seq = 0;
};
extern PsxExceptionState g_exc;

// Runs the guest's exception handler for a taken interrupt (the safe point's decision 0x100);
// resume_pc is the check's resume pc (0 when none).
void psx_exception_deliver_interrupt(CPUState *ctx, uint32_t resume_pc);
// Runs the guest's handler of a raised system-call exception (EPC, CAUSE and the pushed mode
// stack already in place) to its exception return: the handler's RFE (or a return to the
// sentinel) leaves its dispatch through an escape frame of its own, and pc is left at the
// address the handler returned to (behind the SYSCALL for a plain return). The registers are
// the handler's. A handler that never returns that way ends when its dispatch does.
void psx_exception_run_syscall_handler(CPUState *ctx, uint32_t handler);
// Clears the delivery state (session start and after a snapshot restore).
void psx_exception_reset_state(void);

// RFE executed by translated code or the interpreter: inside a delivery marks the escape and
// returns 1; outside returns 0.
uint32_t psx_rfe_mark_escape(void);
// After every dispatch return: leaves the delivery when the handler has executed RFE.
void psx_rfe_escape_check(CPUState *ctx);
// Leaves the current delivery with status 1 (handler returned / cannot continue).
[[noreturn]] void psx_exception_longjmp(void);
// Leaves the current delivery with status 2 after a snapshot restore; 0 when none runs.
int psx_restore_state_escape(void);
[[noreturn]] void deferred_exception_longjmp(int32_t status, uint32_t pc);
uint64_t psx_exception_setjmp_epoch(void);
// Handler exits and the guest cycles spent in handlers, in all and per source (PSX_EXC_SOURCES
// entries each: interrupt bits 0-10, then deliveries with no source pending).
struct PsxExcTotals {
    uint64_t exits, cycles;
    uint64_t src_deliveries[PSX_EXC_SOURCES], src_cycles[PSX_EXC_SOURCES];
};
void psx_exception_totals(PsxExcTotals *out);
// Call bails found still pending when a delivery began (a diagnostic count).
uint64_t psx_exception_bail_anomalies(void);
// Prints the newest ring record with the VBlank flag (tag may be null).
void interrupts_log_last_vblank_irqctx(const char *tag);

}  // extern "C"

// Tests only: forget the cached switches.
void psx_exception_test_reset_env(void);
