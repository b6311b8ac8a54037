// Timed loads: the wait of each memory region and I/O device charged to the guest clock, with
// the load-delay bookkeeping of CPUState, then the read through the guest entry points.
//
// dest is the destination register (0-31); src_mask names the registers the instruction reads
// (bit r for register r, bit 0 ignored). Switches, each read once:
//   PSX_LOAD_DELAY  "0..." turns the model off (loads only read; LWC2 still charges)
//   PSX_MMIO_WAIT   "0..." charges every I/O load the flat wait of 2
//   PSX_POLL_PROOF  decimal extra cycles for every timed main-RAM load (default 0)
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

extern int g_psx_load_delay;   // -1 until read, then 0 or 1
extern int g_psx_poll_proof;   // PSX_POLL_PROOF's cycles: -1 until read

int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask);
uint32_t psx_cyc_load_half_slow(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask);
uint32_t psx_cyc_load_byte(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask);
void psx_cyc_load_word_timing_only(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask);
// The memory read of an LWC2; the GTE register write is the caller's.
uint32_t psx_cyc_lwc2_read(CPUState *ctx, uint32_t address);

}  // extern "C"

enum PsxLoadWidth : int { PSX_LOAD_WORD = 0, PSX_LOAD_HALF = 1, PSX_LOAD_BYTE = 2, PSX_LOAD_LWC2 = 3 };

// Wait in cycles of a load of that width from address (scratchpad: 0).
uint32_t psx_timed_load_wait(uint32_t address, PsxLoadWidth width);

// Tests only: forget the three cached switches.
void psx_timed_load_test_reset_env(void);
