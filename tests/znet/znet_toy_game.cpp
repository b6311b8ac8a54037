// The toy game: state, mix, digest, scripted inputs and snapshots.
#include "znet_toy_game.h"

#include <stdlib.h>
#include <string.h>

namespace {

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t x = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    return x ^ (x >> 15);
}

// n must stay within 1..31; at 0 the right shift would be by 32, which is undefined.
uint32_t rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

// What the game reads of a row: the buttons and each stick axis in steps of 32 centred on 0, so
// that a jitter the input contract accepts changes nothing.
uint32_t row_word(const ZNetInputRow &r, int seat) {
    // The same word as a valid row with buttons 0xFFFF and both sticks within -16..15.
    if (!r.valid) return 0xFFFFu ^ (uint32_t)seat * 0x01000193u;
    uint32_t qx = (uint32_t)((r.stick_x + 16) >> 5) & 0xFF, qy = (uint32_t)((r.stick_y + 16) >> 5) & 0xFF;
    return ((uint32_t)r.buttons | qx << 16 | qy << 24) ^ (uint32_t)seat * 0x01000193u;
}

}  // namespace

void znet_toy_reset(ZNetToyGame *game, uint32_t seed) {
    for (uint32_t i = 0; i < ZNET_TOY_WORDS; i++) game->words[i] = hash3(seed, i, 0x70E);
}

void znet_toy_step(ZNetToyGame *game, uint32_t tick, const ZNetInputRow *rows, int seats) {
    uint32_t mix = tick * 0x9E3779B9u;
    // The rotation makes the order of seats count, so every peer must pass the rows in seat order.
    for (int s = 0; s < seats; s++) mix = rotl(mix ^ row_word(rows[s], s), 7) * 0x01000193u;
    uint32_t carry = mix;
    for (uint32_t i = 0; i < ZNET_TOY_WORDS; i++) {
        uint32_t w = game->words[i] ^ carry;
        w = rotl(w, 5) * 0x01000193u + i;
        game->words[i] = w;
        // Carrying the new word forward lets a change in one word reach all later words within the
        // same tick; a changed input alters mix and so starts at word 0.
        carry = w ^ mix;
    }
}

uint32_t znet_toy_digest(const ZNetToyGame *game) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : game->words) h = (h ^ w) * 16777619u;
    return h;
}

void znet_toy_script_row(uint32_t seed, int seat, uint32_t tick, ZNetInputRow *out) {
    // Seats 0, 1 and 2 change every 4, 5 and 6 ticks; seat 3 is back at 4.
    uint32_t period = 4 + (uint32_t)seat % 3;   // a new intent every 4..6 ticks
    uint32_t intent = hash3(seed, (uint32_t)seat, tick / period);
    uint32_t jitter = hash3(seed, (uint32_t)seat + 100, tick);
    ZNetInputRow r{};
    r.tick = tick;
    r.valid = 1;
    // A cleared bit is a press; only bits 0-3 and 8-11 can be cleared.
    r.buttons = (uint16_t)(0xFFFF ^ (intent & 0x0F0F));
    static const int8_t kAxis[] = {-85, 0, 85};
    // The jitter is -2..2, so 85 becomes 83..87, and (83 + 16) >> 5 and (87 + 16) >> 5 are both 3
    // in row_word.
    r.stick_x = (int8_t)(kAxis[(intent >> 8) % 3] + (int)(jitter % 5) - 2);
    r.stick_y = (int8_t)(kAxis[(intent >> 12) % 3] + (int)(jitter >> 8 & 3) - 1);
    r.right_x = r.right_y = 0x80;
    *out = r;
}

int znet_toy_capture(void *user, uint32_t, uint8_t **buffer, uint64_t *capacity, uint64_t *length) {
    const ZNetToyGame *game = (const ZNetToyGame *)user;
    if (*capacity < sizeof game->words) {
        uint8_t *grown = (uint8_t *)realloc(*buffer, sizeof game->words);
        // A failed realloc leaves the old buffer and capacity as they were, still the caller's.
        if (!grown) return 0;
        *buffer = grown;
        *capacity = sizeof game->words;
    }
    memcpy(*buffer, game->words, sizeof game->words);
    *length = sizeof game->words;
    return 1;
}

int znet_toy_load(void *user, uint32_t, const uint8_t *blob, uint64_t length) {
    ZNetToyGame *game = (ZNetToyGame *)user;
    // Checked before the copy, so a refused blob leaves the game unchanged.
    if (length != sizeof game->words) return 0;
    memcpy(game->words, blob, sizeof game->words);
    return 1;
}
