// Video timing globals: NTSC 564,480 cycles per frame, 2146 per line, 263 lines;
// PAL 677,376, 2157 and 314.
#pragma once
#include <cstdint>

extern "C" {
extern uint32_t g_psx_vblank_cycles;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;
// Selects PAL (nonzero) or NTSC; 1 when the mode changed.
int psx_video_timing_set_pal(int pal);
}
