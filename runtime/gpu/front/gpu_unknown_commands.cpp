// GP0 and GP1 words the GPU does not know are guest input (later GPU revisions add commands,
// programs probe for them): each command number is logged the first time it arrives, and the
// word is ignored.
#include <cstring>

#include "gpu_internal.h"
#include "psx_log.h"

namespace {
uint64_t s_seen[2][4];   // per port, one bit per command number
}

void gpu_unknown_command(int port, uint32_t cmd, uint32_t word, const char *what) {
    uint64_t &bits = s_seen[port & 1][(cmd >> 6) & 3];
    const uint64_t bit = 1ull << (cmd & 63);
    if (bits & bit) return;
    bits |= bit;
    psx_log_warn("GPU GP%d %s command 0x%02X (word 0x%08X) ignored", port & 1, what, cmd & 0xFF, word);
}

void gpu_unknown_commands_reset(void) { std::memset(s_seen, 0, sizeof s_seen); }
