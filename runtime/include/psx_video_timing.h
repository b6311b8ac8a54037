// Guest video timing: NTSC 564,480 cycles per frame, 2146 per line, 263 lines;
// PAL 677,376, 2157 and 314. Every change of standard bumps a generation the host's cadence
// follows.
#pragma once
#include <cstdint>

extern "C" {
// The current standard's frame and line lengths in guest cycles and its lines per frame.
struct PsxVideoTiming {
    uint32_t vblank_cycles = 564480;
    uint32_t hblank_cycles = 2146;
    uint32_t lines_per_frame = 263;
};
extern PsxVideoTiming g_psx_video;
// Selects PAL (nonzero) or NTSC; 1 when the mode changed.
int psx_video_timing_set_pal(int pal);
// The standard the console powers on in (the machine start's choice), selected at once; the GPU
// returns to it at every reset.
void psx_video_timing_set_power_on_pal(int pal);
int psx_video_timing_power_on_pal(void);
int psx_video_timing_is_pal(void);
int psx_video_timing_generation(void);
}
