// Instruction cache model: 4 KiB direct-mapped, 16-byte lines, one tag entry per word
// (index = address bits 2-11). An entry holds the full address of the word it caches; a fetch
// hits only on an exact match, so one physical word fetched through two segments takes the
// entry under two tags. Bit 1 set marks an invalid word of a filled line, the reset value 1 a
// word never filled.
//
// Used where the runtime executes guest instructions one by one (interpreter, emulated BIOS
// trampolines, vsync-query emulation); translated code never fetches through it.
// PSX_ICACHE "0..." turns the model off (read once).
#pragma once
#include <cstdint>

#include "cpu_state.h"

enum : uint32_t { PSX_ICACHE_ENTRIES = 1024, PSX_ICACHE_NEVER_FILLED = 1 };
// Cycles of a fetch that bypasses the cache (an address above KSEG0: KSEG1, the ROM).
enum : uint32_t { PSX_ICACHE_UNCACHED_FETCH = 4 };

extern "C" {

// The instruction cache: its tags and valid bits, whether the model runs (-1 until read), and a
// count bumped by every change of the tags, so a reader may keep the result of a tag test
// until it moves.
struct PsxICache {
    uint32_t tv[PSX_ICACHE_ENTRIES];
    int32_t active = -1;
    uint64_t tag_writes;
};
extern PsxICache g_psx_icache;

uint32_t psx_icache_enabled(void);
void psx_icache_reset(void);
// Instruction fetch at pc; returns the refill cost in cycles before scaling (0 on a hit or
// when the model does nothing).
uint32_t psx_icache_fetch(CPUState *ctx, uint32_t pc);
void psx_icache_fetch_miss(CPUState *ctx, uint32_t pc);
uint32_t psx_icache_fetch_fn(CPUState *ctx, uint32_t pc);
// A CPU store while the cache is isolated (SR bit 16) goes to the cache, not memory.
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);

// Shadow copies of the tags around a recorded and a replayed run (0 idle, 1 recorded,
// 2 replaying). Begin functions return 1 when the state allowed it.
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);
int psx_icache_shadow_state(void);

}  // extern "C"

// Tests only: forget the cached PSX_ICACHE answer.
void psx_icache_test_reset_env(void);
