/*
 * Keeps recent pictures as RGB565 thumbnails in a fixed ring and returns them as 24-bit RGB
 * copies. Both push routes check their input, the freeze and the ring's readiness, then take a
 * slot and fill it: one converts a picture of thumbnail height row by row, the other averages a
 * picture of another size down. The slots share one block, allocated on first use and kept
 * afterwards. Readers scan the slots by frame or sequence number. The state is plain statics
 * without a lock, so calls must not overlap.
 */
#include "present_image_ring.h"

#include <cstddef>
#include <cstdlib>
#include <string>

#include "psx_env.h"

namespace {

constexpr int kSlots = PRESENT_IMAGE_RING_SLOTS, kRows = PRESENT_IMAGE_THUMB_H, kMaxW = PRESENT_IMAGE_THUMB_MAX_W;
constexpr size_t kSlotPixels = (size_t)kMaxW * kRows;

// Rows are packed at the slot's own width, not at the maximum, so row r starts at r x width. The
// pointer leads into the shared block and is not freed by itself.
struct Slot {
    uint32_t frame, sequence;
    uint16_t width;
    uint8_t valid;
    uint16_t *pixels;
};

uint16_t *s_pixels;
Slot s_ring[kSlots];
int s_head;
uint32_t s_sequence;
int s_frozen;
// -1 means the environment has not been read yet; after that 0 is off and 1 is on.
int s_enabled = -1;

// Decides once whether the ring is on and allocates the block at the first need. Only a value
// starting with 0 switches it off. A failed allocation also records it as off, so later pushes do
// not retry.
int ring_ready(void) {
    if (s_enabled < 0) s_enabled = psx_env_text("PSX_PRESENT_IMAGE_RING", "").c_str()[0] == '0' ? 0 : 1;
    if (!s_enabled) return 0;
    if (s_pixels) return 1;
    // Zero-filled by the system on first touch: untouched slots cost no resident memory.
    s_pixels = (uint16_t *)std::calloc(kSlots * kSlotPixels, sizeof(uint16_t));
    if (!s_pixels) {
        s_enabled = 0;
        return 0;
    }
    // Each slot gets room for the widest thumbnail, so a change of width never needs a new
    // allocation.
    for (int i = 0; i < kSlots; i++) s_ring[i].pixels = s_pixels + kSlotPixels * i;
    return 1;
}

// The next slot with its header written before its pixels.
Slot &take_slot(uint32_t frame, int width) {
    Slot &s = s_ring[s_head];
    // Once the ring is full, the slot at the head is the oldest one, and its picture is
    // overwritten.
    s_head = (s_head + 1) % kSlots;
    s.frame = frame;
    // Sequence numbers start at 1, which leaves 0 free to mean that nothing is stored.
    s.sequence = s_sequence + 1;
    s.width = (uint16_t)width;
    s.valid = 1;
    s_sequence++;
    return s;
}

// Keeps the top 5, 6 and 5 bits: 255, 128, 7 becomes 31, 32, 0, which is 0xFC00.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// The caller owns the malloc'd buffer and must free it. The dropped low bits come back as zeros,
// so a stored 255 returns as 248 in red or blue and 252 in green.
int fetch(const Slot &s, uint8_t **out, int *width, int *height) {
    const size_t n = (size_t)s.width * kRows;
    auto *rgb = (uint8_t *)std::malloc(n * 3);
    if (!rgb) return 0;
    for (size_t i = 0; i < n; i++) {
        const uint16_t v = s.pixels[i];
        rgb[i * 3] = (uint8_t)((v >> 11) << 3);
        rgb[i * 3 + 1] = (uint8_t)(((v >> 5) & 63) << 2);
        rgb[i * 3 + 2] = (uint8_t)((v & 31) << 3);
    }
    *out = rgb;
    if (width) *width = s.width;
    if (height) *height = kRows;
    return 1;
}

}  // namespace

// The rule itself, one pixel at a time: not vectorised, by GCC's function attribute or Clang's
// loop pragma.
#if defined(__clang__)
#define PSX_NOT_VECTORISED
#define PSX_SCALAR_LOOP _Pragma("clang loop vectorize(disable)")
#else
#define PSX_NOT_VECTORISED __attribute__((optimize("no-tree-vectorize")))
#define PSX_SCALAR_LOOP
#endif
// Also finishes the last pixels of a row for the SSE2 version, so both must produce the same bits.
// The fourth byte of each pixel is ignored.
PSX_NOT_VECTORISED void present_image_ring_convert_row_scalar(uint16_t *out, const uint8_t *p, int width) {
    PSX_SCALAR_LOOP
    for (int x = 0; x < width; x++, p += 4) out[x] = rgb565(p[0], p[1], p[2]);
}
#undef PSX_NOT_VECTORISED
#undef PSX_SCALAR_LOOP

// Scales the width to the thumbnail height, rounded to nearest: at 120 rows, 640 x 480 gives 77040
// / 480 = 160 before the upper limit. A very narrow picture still gets one column.
int present_image_ring_thumb_w(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t w = ((int64_t)width * kRows + height / 2) / height;
    return w == 0 ? 1 : w > kMaxW ? kMaxW : (int)w;
}

// May itself allocate the block, but not while frozen, as that is tested first.
int present_image_ring_accepting(void) { return !s_frozen && ring_ready(); }

void present_image_ring_push(uint32_t frame, const uint8_t *pixels, int width, int height, int row_pitch_bytes,
                             int bottom_up) {
    // A shorter image would be read 120 rows deep past its end.
    if (!pixels || width < 1 || width > kMaxW || height != kRows || s_frozen || !ring_ready()) return;
    Slot &s = take_slot(frame, width);
    for (int r = 0; r < kRows; r++) {
        // Slots are stored top row first, so a bottom-up source is read from its last row.
        const int src = bottom_up ? kRows - 1 - r : r;
        present_image_ring_convert_row(s.pixels + (size_t)r * width, pixels + (std::ptrdiff_t)src * row_pitch_bytes, width);
    }
}

// Each thumbnail pixel is the mean of the source rectangle it covers. The pitch counts pixels
// here, whereas the other push takes bytes.
void present_image_ring_push_argb(uint32_t frame, const uint32_t *pixels, int width, int height, int row_pitch_pixels) {
    if (!pixels || width <= 0 || height <= 0 || s_frozen || !ring_ready()) return;
    const int T = present_image_ring_thumb_w(width, height);
    Slot &s = take_slot(frame, T);
    for (int y = 0; y < kRows; y++) {
        const int y0 = (int)((int64_t)y * height / kRows);
        int y1 = (int)((int64_t)(y + 1) * height / kRows);
        // Keeps at least one source row when enlarging, so the divisor n is never zero. With 60
        // source rows and 120 thumbnail rows, row 0 would otherwise span 0 to 0.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        for (int x = 0; x < T; x++) {
            const int x0 = (int)((int64_t)x * width / T);
            int x1 = (int)((int64_t)(x + 1) * width / T);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > width) x1 = width;
            uint64_t r = 0, g = 0, b = 0;
            for (int sy = y0; sy < y1; sy++) {
                const uint32_t *row = pixels + (std::ptrdiff_t)sy * row_pitch_pixels;
                for (int sx = x0; sx < x1; sx++) {
                    r += (row[sx] >> 16) & 0xFF;
                    g += (row[sx] >> 8) & 0xFF;
                    b += row[sx] & 0xFF;
                }
            }
            const uint64_t n = (uint64_t)(y1 - y0) * (uint64_t)(x1 - x0);
            s.pixels[(size_t)y * T + x] = rgb565((uint32_t)(r / n), (uint32_t)(g / n), (uint32_t)(b / n));
        }
    }
}

int present_image_ring_set_frozen(int frozen) { return s_frozen = frozen ? 1 : 0; }
int present_image_ring_frozen(void) { return s_frozen; }

// Gives the smallest and largest frame numbers held, which need not be the first and last pushed.
// An empty ring reports zeros.
void present_image_ring_span(uint32_t *oldest, uint32_t *newest, int *count) {
    uint32_t lo = 0, hi = 0;
    int n = 0;
    if (s_pixels)
        for (const Slot &s : s_ring) {
            if (!s.valid) continue;
            if (!n || s.frame < lo) lo = s.frame;
            if (!n || s.frame > hi) hi = s.frame;
            n++;
        }
    if (oldest) *oldest = lo;
    if (newest) *newest = hi;
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t *oldest, uint32_t *newest) {
    uint32_t lo = 0, hi = 0;
    bool any = false;
    if (s_pixels)
        for (const Slot &s : s_ring) {
            if (!s.valid) continue;
            if (!any || s.sequence < lo) lo = s.sequence;
            if (s.sequence > hi) hi = s.sequence;
            any = true;
        }
    if (oldest) *oldest = hi ? lo : 0;
    if (newest) *newest = hi;
}

// If several slots carry the same frame number, the first in slot order is returned, not
// necessarily the latest; the sequence lookup tells them apart.
int present_image_ring_get_rgb(uint32_t frame, uint8_t **pixels, int *width, int *height) {
    if (!pixels || !s_pixels) return 0;
    for (const Slot &s : s_ring)
        if (s.valid && s.frame == frame) return fetch(s, pixels, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **pixels, int *width, int *height,
                                        uint32_t *frame) {
    if (!pixels || !s_pixels) return 0;
    for (const Slot &s : s_ring)
        if (s.valid && s.sequence == sequence) {
            if (!fetch(s, pixels, width, height)) return 0;
            if (frame) *frame = s.frame;
            return 1;
        }
    return 0;
}

// The block and the slot pointers stay, and only the valid marks are cleared. The environment
// setting is read again at the next use.
void present_image_ring_reset_for_test(void) {
    s_enabled = -1;
    s_frozen = 0;
    s_head = 0;
    s_sequence = 0;
    for (Slot &s : s_ring) s.valid = 0;
}
