// Function-entry trace: per-dispatch bookkeeping (recent dispatches, stack domains, the armed
// function trace), flattened call bails, and the moment the BIOS boot ends and the game starts.
//
// Switch, read once: PSX_FNTRACE_ALL (non-empty and not "0..." records every dispatch).
// Main thread only; readers of the rings accept entries that are being overwritten.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t {
    FNTRACE_DISP_TAIL = 128,
    FNTRACE_STACK_DOMAIN_RING = 512,
    FNTRACE_RING = 1u << 22,
    FNTRACE_ARM_MAX = 32,
};

// 32 bytes: the ring's index is a shift.
struct alignas(32) FntraceDispEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
};

struct FntraceStackDomainEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t tcb;     // current BIOS thread
    uint32_t frame;
};

// Function trace record fields, in order.
enum : uint32_t {
    FNTRACE_F_FRAME, FNTRACE_F_TARGET, FNTRACE_F_RA, FNTRACE_F_A0, FNTRACE_F_A1, FNTRACE_F_A2,
    FNTRACE_F_A3, FNTRACE_F_S3, FNTRACE_F_SP, FNTRACE_FIELDS,
};

extern "C" {

// The function-entry trace's rings and switches (written by the dispatcher and the interpreter;
// read by the exit trace, the debug server and tests).
struct FntraceState {
    FntraceDispEntry disp_tail[FNTRACE_DISP_TAIL];
    uint64_t disp_tail_seq = 0;
    FntraceStackDomainEntry stack_domain_ring[FNTRACE_STACK_DOMAIN_RING];
    uint64_t stack_domain_seq = 0;
    // In demand-zero pages mapped at start (psx_zero_table), not in the program's data.
    uint32_t (&ring)[FNTRACE_RING][FNTRACE_FIELDS];
    uint64_t seq = 0;
    // While set the function trace records nothing (shared with the interpreter diagnostics).
    int insn_log_frozen = 0;
    // The game entry's physical address while its start is awaited, else 0: interpreted code
    // that jumps there (a BIOS run by the interpreter starting the EXE) marks the start too.
    uint32_t entry_watch = 0;
    // The sp of the last stack domain recorded ("spdom": stack domain, the upper 16 bits of
    // sp), and the flattened-bail count the trace last noted.
    uint32_t spdom_prev_sp = 0;
    uint64_t last_flat = 0;
};
extern FntraceState g_fntrace;

// Session start: the game executable's entry pc (second value ignored); clears the flag.
void fntrace_set_game_range(uint32_t entry, uint32_t unused);
int fntrace_is_game_started(void);
// From a loaded snapshot: the flag only, no started actions.
void fntrace_restore_game_started(int flag);
void fntrace_set_game_started(int started);
// The game-start test on its own, for code the dirty-RAM dispatch runs.
void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t target);

// Armed set: 0 clears set and record-all, -1 sets record-all, other values are added.
void fntrace_arm(int value);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
// Arms from the tokens of an environment variable: numbers (0x.., 0.., decimal) and "ALL".
void fntrace_arm_from_env(const char *name);
void fntrace_clear(void);

// The frame and guest cycle the parity and device-event traces stamp, and the parity trace's
// reader of guest words: a peek without bus effects (0 where nothing can be peeked; ctx unused).
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(void *ctx, uint32_t address);

}  // extern "C"

// Tests only: empty the rings and the armed set, forget the cached switch and the game range.
void fntrace_reset(void);
// The rings and the game-start latch only; the armed set (configuration) stays. Machine reset
// calls this one.
void fntrace_reset_rings(void);
