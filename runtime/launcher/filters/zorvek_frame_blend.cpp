// Frame blend: the byte average of each frame with the held previous input.
#include "zorvek_frame_blend.h"

#include <cstdlib>
#include <new>

#include "frame_hold.h"
#include "frame_kernels.h"

// Averages each frame with the input held from an earlier call. Both apply functions check their
// arguments and then compare the frame's size with the held one: a new size goes through
// take_new_size, while a known size with has_previous set goes to blend_rows. A reset clears only
// has_previous, so the buffer stays for reuse.
struct ZorvekFrameBlend {
    FrameHold held;
    int32_t has_previous;
};

namespace {

void blend_rows(FrameHold *h, uint32_t *pixels, int stride, bool keep_input) {
    // The stride counts bytes, so frame rows are stepped through a byte pointer; held rows are
    // packed at width pixels each.
    auto *base = (uint8_t *)pixels;
    for (int y = 0; y < h->height; y++)
        frame_blend_row((uint32_t *)(base + (size_t)y * stride), h->pixels + (size_t)y * h->width, (size_t)h->width,
                        keep_input);
}

// A frame of another size (or the first): room for it, and no previous frame.
bool take_new_size(ZorvekFrameBlend *b, int width, int height) {
    if (!frame_hold_fit(&b->held, width, height)) return false;
    b->held.width = width;
    b->held.height = height;
    b->has_previous = 0;
    return true;
}

}  // namespace

ZorvekFrameBlend *zorvek_frame_blend_create(void) { return new (std::nothrow) ZorvekFrameBlend{}; }

void zorvek_frame_blend_destroy(ZorvekFrameBlend *b) {
    if (!b) return;
    std::free(b->held.pixels);
    delete b;
}

void zorvek_frame_blend_reset(ZorvekFrameBlend *b) {
    if (b) b->has_previous = 0;
}

int zorvek_frame_blend_apply(ZorvekFrameBlend *b, uint32_t *pixels, int width, int height, int stride) {
    if (!b || !frame_args_ok(pixels, width, height, stride)) return 0;
    if (frame_hold_same_size(&b->held, width, height) && b->has_previous) {
        blend_rows(&b->held, pixels, stride, true);
        return 1;
    }
    // After a reset the size still matches, so the frame is stored without fitting the buffer
    // again.
    if (!frame_hold_same_size(&b->held, width, height) && !take_new_size(b, width, height)) return 0;
    frame_hold_store(&b->held, pixels, stride);
    b->has_previous = 1;
    return 0;
}

int zorvek_frame_blend_apply_holding(ZorvekFrameBlend *b, uint32_t *pixels, int width, int height, int stride) {
    if (!b || !frame_args_ok(pixels, width, height, stride)) return 0;
    if (!frame_hold_same_size(&b->held, width, height)) {
        // Room is made but nothing is stored, so later holding calls also return 0 until a plain
        // apply stores a frame.
        take_new_size(b, width, height);
        return 0;
    }
    if (!b->has_previous) return 0;
    blend_rows(&b->held, pixels, stride, false);
    return 1;
}
