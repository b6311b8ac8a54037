// The toy game of the rollback tests and benchmarks: a deterministic 64 KiB state updated every
// tick from every seat's input row by an integer mix, with a 32-bit digest, and each seat's
// scripted input: from a seed, changing every few ticks, the stick near +/-85 with a small
// jitter, so that a late input is sometimes a misprediction and sometimes not.
#pragma once
#include <stdint.h>

#include "znet_input_contract.h"

#define ZNET_TOY_WORDS 16384   // 64 KiB

struct ZNetToyGame {
    uint32_t words[ZNET_TOY_WORDS];
};

void znet_toy_reset(ZNetToyGame *game, uint32_t seed);
// One tick; invalid rows count as nothing pressed. The game reads the buttons and the sticks in
// steps of 32, so an accepted jitter plays the same.
void znet_toy_step(ZNetToyGame *game, uint32_t tick, const ZNetInputRow *rows, int seats);
// FNV-1a-32 taken a word at a time over the state.
uint32_t znet_toy_digest(const ZNetToyGame *game);
void znet_toy_script_row(uint32_t seed, int seat, uint32_t tick, ZNetInputRow *out);
// Snapshot capture for an RbeSnapRing (user: the game), and the matching load.
int znet_toy_capture(void *user, uint32_t tick, uint8_t **buffer, uint64_t *capacity, uint64_t *length);
int znet_toy_load(void *user, uint32_t tick, const uint8_t *blob, uint64_t length);
