// The debug server's parity trace, which the function-entry trace and the thread switch feed.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
typedef uint32_t (*ParityReadFn)(void *ctx, uint32_t address);
int parity_trace_armed(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn rw,
                         void *ctx);
}
