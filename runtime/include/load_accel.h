// Load acceleration: the vsync-query emulation offered every compiled game function.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
// 1 when it handled the call of the function at address (the compiled body is then skipped).
int psx_vsync_query_hle_try(CPUState *ctx, uint32_t address);
}
