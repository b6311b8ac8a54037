// The shadow comparison's state as the dispatch, the escape fix-ups and the dumps share it.
// Main thread.
#pragma once
#include <cstdint>

struct CPUState;
struct OverlayCandidate;

struct OverlayShadowDivergence {
    uint64_t seq;
    uint32_t entry;
    int32_t kind, index;
    uint64_t cycles_native, cycles_interp;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
};

struct OverlayShadowDetail {
    int captured;
    uint32_t entry;
    uint32_t native[32], interp[32];
    uint32_t hi[2], lo[2];   // native, interpreter
};

struct OverlayShadowState {
    int diff_mode;
    uint32_t diff_address;   // physical, 0 = every function
    int in_shadow;
    int comparing;           // the candidate whose compiled half runs, -1 none
    uint64_t calls, divergences, skipped, gated;
    uint32_t escapes, escapes_native;
    OverlayShadowDivergence records[512];
    int record_count;
    OverlayShadowDetail detail;
};
OverlayShadowState &overlay_shadow_state();

// Reads PSX_OVERLAY_DIFF and PSX_OVERLAY_DIFF_ADDR (loader initialisation).
void overlay_shadow_init(void);
// The comparison gate of a dispatch at address: diff mode, the candidate selected (no diff
// address, or one in its code or in that of a function overlapping it), not low RAM, and a diff
// address or fewer than 32 clean passes.
bool overlay_shadow_gate(const OverlayCandidate &c, uint32_t address);
// The comparison of one dispatch (the interpreter's result stays in cpu); 1.
int overlay_shadow_run(CPUState *cpu, int candidate, uint32_t address);
// An escape left a comparison: everything saved at its start put back.
void overlay_shadow_escape_cleanup(void);
// The exception-delivery epoch when the running comparison began.
uint64_t overlay_shadow_epoch(void);
