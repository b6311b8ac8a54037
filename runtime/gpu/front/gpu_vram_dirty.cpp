#include "gpu_vram_dirty.h"

#include <cstdlib>

int g_psx_vram_dirty_tracking;

namespace {
// The snapshot rows (netplay rollback) and the render-pass rows: each is on or off alone, and
// writers mark both while either is on.
struct Rows {
    int on;
    int all;
    uint64_t mask[8];
};
Rows s_snap, s_pass;
int s_verify = -1;

void set_everything(Rows &r) {
    r.all = 1;
    for (uint64_t &w : r.mask) w = ~0ull;
}
void clear_everything(Rows &r) {
    r.all = 0;
    for (uint64_t &w : r.mask) w = 0;
}
void gate(void) { g_psx_vram_dirty_tracking = s_snap.on | s_pass.on; }
}  // namespace

void gpu_vram_dirty_set_tracking(int on) {
    s_snap.on = on != 0;
    if (on) set_everything(s_snap);
    else clear_everything(s_snap);
    gate();
}

int gpu_vram_dirty_tracking(void) { return s_snap.on; }

void gpu_vram_dirty_mark_row_impl(uint32_t row) {
    row &= 511;
    const uint64_t bit = 1ull << (row & 63);
    s_snap.mask[row >> 6] |= bit;
    s_pass.mask[row >> 6] |= bit;
}

void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    if (count >= 512) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (uint32_t i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows((uint32_t)y, (uint32_t)h);
}

void gpu_vram_dirty_mark_all(void) {
    if (s_snap.on) set_everything(s_snap);
    if (s_pass.on) set_everything(s_pass);
}

void gpu_vram_dirty_clear(void) {
    if (s_snap.on) clear_everything(s_snap);
}

int gpu_vram_dirty_any(void) {
    if (!s_snap.on || s_snap.all) return 1;
    for (uint64_t w : s_snap.mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!s_snap.on || s_snap.all) return 512;
    int n = 0;
    for (uint64_t w : s_snap.mask) n += __builtin_popcountll(w);
    return n;
}

const uint64_t *gpu_vram_dirty_mask(void) { return s_snap.mask; }

int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        const char *v = getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}

int gpu_vram_pass_rows_take(uint64_t out[8]) {
    const int was_on = s_pass.on;
    if (!was_on) set_everything(s_pass);
    for (int i = 0; i < 8; i++) out[i] = s_pass.mask[i];
    clear_everything(s_pass);
    s_pass.on = 1;
    gate();
    return was_on;
}
