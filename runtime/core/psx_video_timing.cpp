// Video timing: frame, line and line-count globals for NTSC (default) and PAL, owned by the
// core, whose VBlank timer and root counters run on them.
#include "psx_video_timing.h"

#include "psx_clock.h"

PsxVideoTiming g_psx_video;

namespace {
int s_power_on_pal = 0;
int s_pal = 0;
int s_generation = 0;
}  // namespace

int psx_video_timing_set_pal(int pal) {
    int want = pal ? 1 : 0;
    if (want == s_pal) return 0;
    s_pal = want;
    ++s_generation;
    g_psx_video.vblank_cycles = want ? 677376 : 564480;
    g_psx_video.hblank_cycles = want ? 2157 : 2146;
    g_psx_video.lines_per_frame = want ? 314 : 263;
    psx_devices_events_changed();   // the VBlank and the line-clocked counters
    return 1;
}

int psx_video_timing_is_pal(void) { return s_pal; }

void psx_video_timing_set_power_on_pal(int pal) {
    s_power_on_pal = pal ? 1 : 0;
    psx_video_timing_set_pal(s_power_on_pal);
}

int psx_video_timing_power_on_pal(void) { return s_power_on_pal; }
int psx_video_timing_generation(void) { return s_generation; }
