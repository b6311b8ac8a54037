// Presentation cadence: the pacing period taken from the guest's video standard and, when the
// panel matches it, from the host display's refresh; the swap interval asked of the presenters;
// whether the wall-clock pacer or driver vsync sets the cadence; and the line that says which.
// Main thread; the presenters read the values as plain words.
#pragma once
#include <cstdint>

constexpr double kNtscPeriodMs = 1000.0 / 59.94;
constexpr double kPalPeriodMs = 20.0;

struct HostCadence {
    double guest_frame_period_ms = kNtscPeriodMs;  // the guest's own period (NTSC at start)
    double frame_period_ms = kNtscPeriodMs;        // the pacing period used; not above 0: no pacing
    double host_refresh_hz;
    int netplay_vsync_forced_off;
    unsigned char mod_native_vblank_rate;
};
extern HostCadence g_cadence;
extern int g_present_vsync_disabled;  // set after repeated slow presents

// What a display probe reports: the window's display (0 primary), the current mode's refresh
// and the highest refresh among its fullscreen modes of the same size (0 when unknown).
struct HostDisplayRefresh {
    int display;
    double current_hz;
    double max_hz;
};
typedef void (*HostDisplayProbe)(HostDisplayRefresh *out);
// Tests install a fake display; null puts SDL's back.
void host_cadence_set_display_probe(HostDisplayProbe probe);

void sync_guest_cadence_to_video_standard(void);
void refresh_host_display_cadence(int force, int reprobe);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
int present_should_wall_pace(void);
// The highest refresh among the display's modes of the window's size (0 when unknown).
double host_refresh_max_hz(void);
int psx_present_vsync_owns_cadence(void);
void log_present_cadence(void);

// Tests only: every value above back to its start.
void host_cadence_reset_for_test(void);
