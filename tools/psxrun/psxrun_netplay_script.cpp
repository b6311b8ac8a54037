// The scripted pad of a seed and a tick: a few buttons held for runs of 5..40 ticks, and sticks
// that sweep, so that two seeds drive two different games. The same seed and tick always give the
// same pad.
#include "psxrun_netplay.h"

namespace {

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

const uint32_t kMinRun = 5, kMaxRun = 40;

}  // namespace

PsxNetPad psxrun_script_pad(uint32_t seed, uint32_t tick) {
    // The run that holds the tick, walked from tick 0.
    uint32_t run = 0, first = 0;
    for (;;) {
        const uint32_t length = kMinRun + mix(seed ^ run * 0x9E3779B9u) % (kMaxRun - kMinRun + 1);
        if (tick < first + length) break;
        first += length;
        ++run;
    }
    const uint32_t h = mix(seed * 0x85EBCA6Bu ^ run);
    // Up to three of the sixteen buttons held (active low).
    uint16_t buttons = 0xFFFF;
    for (int i = 0; i < (int)(h % 4); ++i) buttons &= (uint16_t)~(1u << ((h >> (4 + 4 * i)) & 15));
    const uint32_t phase = tick + (seed & 0xFF);
    auto sweep = [](uint32_t t) { return (uint8_t)(t % 512 < 256 ? t % 256 : 255 - t % 256); };
    return PsxNetPad{buttons, sweep(phase * 3), sweep(phase * 5 + 64), sweep(phase * 2 + 128), sweep(phase + 32), 1, 1};
}
