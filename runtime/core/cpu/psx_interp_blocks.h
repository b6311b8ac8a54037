// Straight-line runs of interpreted RAM code, decoded once per start pc: the words up to the
// next one that needs the full step (COP0, BREAK, a word the interpreter refuses) or
// the end of the page, with the branch, jump or call that ends them. Internal to the machine
// core.
#pragma once
#include <cstdint>

#include "psx_interp.h"

// Memory of the runs: a direct-mapped table of kInterpBlockSlots runs of at most
// kInterpBlockWords words each (848 bytes a run, 3,473,408 bytes in all), allocated on first
// use, freed by interp_blocks_free.
constexpr uint32_t kInterpBlockSlots = 4096;
constexpr uint32_t kInterpBlockWords = 32;

// Instructions one interpreted run of the dispatch takes before it yields.
constexpr uint64_t kInterpInstructionGuard = 1000000;

// Sequential steps from cur that may run as one straight-line run of a dispatch that awaits
// ret and has run `insns` instructions: none may step onto ret or reach the instruction guard
// before the last.
inline uint32_t interp_blocks_limit(uint32_t ret, uint64_t insns, uint32_t cur) {
    // Mostly neither bounds the run: ret is not a word 1 to kInterpBlockWords - 1 words ahead,
    // and the guard is further away than a run.
    const uint32_t to_ret = ret - cur;
    if (__builtin_expect(to_ret - 1 >= 4 * kInterpBlockWords - 1 && insns <= kInterpInstructionGuard - kInterpBlockWords, 1))
        return kInterpBlockWords;
    uint32_t limit = kInterpBlockWords;
    if ((to_ret & 3) == 0 && to_ret != 0 && to_ret / 4 < limit) limit = to_ret / 4;
    const uint64_t to_guard = kInterpInstructionGuard - insns;
    return to_guard < limit ? (uint32_t)to_guard : limit;
}

// The dispatch loop's view of a run that may continue into the runs after it: a transfer to a
// word on `line` that the loop would hand straight to the next run goes on from here, after
// the loop's own checks between the two (the bail, the exception-return escape, the entry
// watch, the debugger's poll, the guard and the interrupt safe point).
struct InterpChain {
    uint32_t ret;     // the awaited return address: never continued onto
    uint32_t line;    // the guest page (address AND ~0xFFF) runs continue on, in RAM above its first 64 KiB; 1: none
    uint64_t insns;   // instructions the loop has run: before the first run, on return before the last
    uint32_t pc;      // on return: the start of the last run
    uint32_t target;  // on return with *r 2: the transfer's target, its safe point taken
};

// Runs at most `limit` words from pc, exactly as that many interpreter steps (the caller's loop
// must allow a sequential step to each of them but the last), and returns how many ran; 0 when
// the caller must step the word at pc itself. The run stops after a word whose step returned
// nonzero (the branch, jump or call that ends it, an exception) or that wrote code; *word,
// *next and *r are the last step's word, continuation and result, *r -1 when that step was a
// transfer whose delay slot was refused, or a SYSCALL whose handler's run refused a word (not
// counted as run in g_dirty_ram_insns_run). A run
// ended by a transfer may go on into further runs as `chain` describes; what is returned is
// then the last run's, and *r 2 says that its transfer's checks up to and including the
// safe point have run (for chain->target) and must not run again. The caller has checked that
// pc is on an interpreted RAM page and that no kernel load-delay value is pending.
uint32_t interp_blocks_run(CPUState *cpu, uint32_t pc, uint32_t limit, uint32_t *word, uint32_t *next, int *r,
                           InterpChain *chain);

// Drops every decoded run and the table (machine reset).
void interp_blocks_free(void);
// Every run not executing now is decoded again at its next use (the widescreen sites changed).
void interp_blocks_forget(void);

// Passes of status polls taken at once since start-up, not run one by one.
uint64_t interp_blocks_poll_passes(void);

// Bytes the table holds now (0 before first use).
uint64_t interp_blocks_bytes(void);
