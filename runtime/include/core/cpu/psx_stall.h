// Multiply/divide and GTE stall model: a result-ready cycle per unit in CPUState; a read before
// it charges the difference as stall cycles.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t { PSX_DIV_LATENCY = 37 };

extern "C" {

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

// MULTU's and MULT's latency by the magnitude of rs.
inline uint32_t psx_mult_latency_u(uint32_t x) { return PSX_MULT_TAB24[__builtin_clz(x | 0x400u)]; }
inline uint32_t psx_mult_latency_s(int32_t x) { return psx_mult_latency_u((uint32_t)(x ^ (x >> 31))); }
uint64_t psx_muldiv_set(CPUState *ctx, uint32_t latency);
void psx_muldiv_stall(CPUState *ctx);
uint32_t psx_gte_cmd_latency(uint32_t command);
uint64_t psx_gte_set(CPUState *ctx, uint32_t latency);
void psx_gte_read(CPUState *ctx, uint32_t dest_reg);
void psx_gte_stall(CPUState *ctx);

}  // extern "C"
