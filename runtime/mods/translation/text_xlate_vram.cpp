// VRAM patches: a rectangle the game uploads with known pixels gets the table's pixels instead.
#include "gpu_backend.h"
#include "text_xlate.h"
#include "text_xlate_internal.h"

using namespace xlate;

int vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force) {
    int applied = 0;
    for (VramPatch &p : xl_state().vram_patches) {
        if (!force && (p.x < x || p.y < y || (int64_t)p.x + p.w > (int64_t)x + w || (int64_t)p.y + p.h > (int64_t)y + h))
            continue;
        bool same = true;
        for (int32_t row = 0; row < p.h && same; row++)
            for (int32_t col = 0; col < p.w; col++)
                if (gr_vram_read(p.x + col, p.y + row) != p.src[(size_t)row * p.w + col]) {
                    same = false;
                    break;
                }
        if (!same) continue;
        for (int32_t row = 0; row < p.h; row++)
            for (int32_t col = 0; col < p.w; col++) gr_vram_write(p.x + col, p.y + row, p.dst[(size_t)row * p.w + col]);
        p.applied++;
        applied++;
    }
    return applied;
}

void text_xlate_vram_upload(int x, int y, int w, int h) {
    XlateState &s = xl_state();
    if (!s.vram_patch_n.load(std::memory_order_relaxed) || !s.apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(s.mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}
