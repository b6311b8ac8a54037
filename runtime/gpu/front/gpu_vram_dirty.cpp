#include "gpu_vram_dirty.h"

#include <cstdlib>

int g_psx_vram_dirty_tracking;

namespace {
uint64_t s_mask[8];
int s_all;
int s_verify = -1;

void set_everything(void) {
    s_all = 1;
    for (uint64_t &w : s_mask) w = ~0ull;
}
void clear_everything(void) {
    s_all = 0;
    for (uint64_t &w : s_mask) w = 0;
}
}  // namespace

void gpu_vram_dirty_set_tracking(int on) {
    g_psx_vram_dirty_tracking = on != 0;
    if (on) set_everything();
    else clear_everything();
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking != 0; }

void gpu_vram_dirty_mark_row_impl(uint32_t row) {
    row &= 511;
    s_mask[row >> 6] |= 1ull << (row & 63);
}

void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    if (count >= 512) {
        set_everything();
        return;
    }
    for (uint32_t i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows((uint32_t)y, (uint32_t)h);
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_everything();
}

void gpu_vram_dirty_clear(void) {
    if (g_psx_vram_dirty_tracking) clear_everything();
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    int n = 0;
    for (uint64_t w : s_mask) n += __builtin_popcountll(w);
    return n;
}

const uint64_t *gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        const char *v = getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}
