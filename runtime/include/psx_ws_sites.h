// What the interpreter's widescreen hooks use of the widescreen engine: the code recognisers'
// judgements and the backdrop evaluator with its trace. Until the engine exists the stand-in in
// runtime/gpu/ws_engine_stub.cpp answers "no site" and the plain value.
#pragma once
#include <cstdint>

extern "C" {
extern int g_ws_bd_from_interp;  // the interpreter applied the backdrop rule at least once
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

int psx_ws_auto_cull_on(void);
int psx_ws_backdrop_preload(void);
// 1 when the code words hold the compares of a screen cull.
int psx_ws_func_has_screen_cull(const uint32_t *words, int count);
// 1 when words[index] is a BLTZ of such a cull.
int psx_ws_cull_bltz_at(const uint32_t *words, int count, int index);
// The backdrop value moved toward side (1 or 2 from the recogniser's kind, here as kind == 2).
uint32_t psx_ws_backdrop_value(uint32_t value, int side, int step);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int step, uint32_t in, uint32_t out, int32_t s7_half,
                               uint32_t camera_half, uint32_t byte, uint32_t s4, uint32_t s0);
}
