/*
 * Compares each incoming frame with the last unblended one and, when a repeated frame is followed
 * by a new one, overwrites the new one in place with the average of the two. A sampled hash
 * rejects most changed frames cheaply, and a full compare confirms a repeat. The shared state
 * holds raw pixels, never a blend, so the second copy of a blended frame is still recognised as a
 * repeat.
 */
#include "frame_smooth60.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_settings.h"

namespace {

struct Smooth60State {
    std::vector<uint32_t> prev;  // grows to the largest frame seen, never shrinks
    unsigned w, h;
    bool valid, repeat_pending;
    uint64_t hash;
};
Smooth60State g_smooth_60_state;
bool s_announced;

// Gives 4096 to 8191 samples for large frames: 320x240 is 76800 pixels, stride 18, 4267 samples.
size_t sample_stride(size_t n) { return n < 4096 ? 1 : n >> 12; }

// Different hashes prove that two frames differ; equal hashes prove nothing, as pixels between
// samples are skipped.
uint64_t sample_hash(const uint32_t *px, size_t n) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0, step = sample_stride(n); i < n; i += step) h = (h ^ px[i]) * 0x100000001B3ull;
    return ((uint64_t)n ^ h) * 0x100000001B3ull;
}

int channel_delta(uint32_t a, uint32_t b, int shift) {
    return std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
}

// Big changes on more than three quarters of the samples with a large total change.
bool scene_cut(const uint32_t *cur, const uint32_t *prev, size_t n) {
    uint64_t samples = 0, big = 0, sum = 0;
    for (size_t i = 0, step = sample_stride(n); i < n; i += step) {
        const int d = channel_delta(cur[i], prev[i], 0) + channel_delta(cur[i], prev[i], 8) +
                      channel_delta(cur[i], prev[i], 16);
        samples++;
        sum += (uint64_t)d;
        if (d > 320) big++;
    }
    // With 4267 samples a cut needs at least 3201 big ones and a mean delta above 360 out of a
    // possible 765.
    return 3 * samples < 4 * big && sum > 360 * samples;
}

void keep(const uint32_t *px, size_t n, unsigned w, unsigned h, uint64_t hash) {
    Smooth60State &s = g_smooth_60_state;
    if (s.prev.size() < n) s.prev.resize(n);
    std::memcpy(s.prev.data(), px, n * 4);
    s.w = w;
    s.h = h;
    s.hash = hash;
    s.valid = true;
    s.repeat_pending = false;
}

}  // namespace

void smooth_60_present(uint32_t *px, unsigned w, unsigned h, bool eligible) {
    Smooth60State &s = g_smooth_60_state;
    const size_t n = (size_t)w * h;
    if (!eligible || !px || !n || !host_settings().smooth_60fps) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const uint64_t hash = sample_hash(px, n);
    if (!s.valid || s.w != w || s.h != h) {
        keep(px, n, w, h, hash);
        return;
    }
    if (hash == s.hash && std::memcmp(px, s.prev.data(), n * 4) == 0) {
        s.repeat_pending = true;
        return;
    }
    // Without a repeat just before, the game is drawing at full rate, so the frame is stored and
    // shown unchanged.
    if (!s.repeat_pending || scene_cut(px, s.prev.data(), n)) {
        keep(px, n, w, h, hash);
        return;
    }
    s.repeat_pending = false;
    s.hash = hash;
    if (!s_announced) {
        s_announced = true;
        std::printf("psxzorvek: 60 FPS smoothing active (guest timing preserved)\n");
    }
    uint32_t *prev = s.prev.data();
    for (size_t i = 0; i < n; i++) {
        const uint32_t cur = px[i];
        // Halving before adding keeps a channel's carry out of its neighbour, and the mask drops
        // the bit shifted in from above; 0xFF with 0xFF gives 0xFE.
        px[i] = 0xFF000000u | (((prev[i] >> 1) & 0x7F7F7F) + ((cur >> 1) & 0x7F7F7F));
        prev[i] = cur;
    }
}

int psx_smooth_60fps_set(int on) {
    host_settings_update([on](HostSettings &s) { s.smooth_60fps = on ? 1 : 0; });
    return host_settings().smooth_60fps;
}

// The buffer stays allocated; clearing valid makes the next frame a fresh reference.
void smooth_60_reset(void) {
    Smooth60State &s = g_smooth_60_state;
    s.w = s.h = 0;
    s.valid = s.repeat_pending = false;
    s.hash = 0;
}
