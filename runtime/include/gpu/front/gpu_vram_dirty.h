// Which VRAM rows changed since the last machine snapshot (used while netplay rollback runs).
// With tracking off every query reports everything dirty. Render passes keep rows of their own
// (gpu_vram_pass_rows_*), marked by the same writers.
#pragma once
#include <cstdint>

// Writers test this before marking, so marking costs one load while tracking is off.
extern int g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);   // on: everything dirty; off: mask cleared
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(uint32_t row);                 // no tracking test
void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count);   // rows wrap at 512
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);       // rows y .. y + h - 1
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t *gpu_vram_dirty_mask(void);                       // eight words, bit r % 64 of r / 64
int gpu_vram_dirty_verify_enabled(void);                         // PSX_NET_VRAM_DIRTY_VERIFY

// The rows written since the last take, into out (eight words, as the mask above), and cleared;
// the first take reports every row and returns 0, later ones 1.
int gpu_vram_pass_rows_take(uint64_t out[8]);
