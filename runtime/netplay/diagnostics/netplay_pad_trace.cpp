// Pad edges and the Start trace: a line for each change of a pad on its way from the device to
// the emulated port (PSX_RB_PAD_LOG, PSX_RB_PAD_TRACE), and, with the trace, a verdict when a
// Start press follows a release too closely to be the player's own second press. Main thread.
#include <cstdio>
#include <cstring>

#include "netplay_diag_internal.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"

namespace {

// A press this many ticks after a release is a bounce; up to the second bound, a capture that
// saw several Start periods.
const uint32_t kPulseGap = 2, kMultipressGap = 60;

struct PadTrace {
    uint16_t dev_prev;           // the last device buttons
    int dev_have;
    int up_valid;                // a Start release waits for the next press
    uint32_t up_sim;
    uint32_t last_stage_down_sim;
    char context[96];
};
const PadTrace kFreshTrace = {0xFFFF, 0, 0, 0, 0xFFFFFFFFu, {0}};
PadTrace g_trace = kFreshTrace;

void refresh_context(void) {
    int tip_hold, resim, episode;
    np_diag_rb_flags(&tip_hold, &resim, &episode);
    std::snprintf(g_trace.context, sizeof g_trace.context, "tip_hold=%d resim=%d episode=%d D=%d", tip_hold, resim,
                  episode, psx_netplay_input_delay());
}

const char *start_tag(bool was_down, bool down) { return down && !was_down ? " START↓" : ""; }
const char *release_tag(bool was_down, bool down) { return was_down && !down ? " START↑" : ""; }

bool traced_stage(const char *stage) {
    return std::strcmp(stage, "local") == 0 || std::strcmp(stage, "stage") == 0 || std::strcmp(stage, "dev") == 0;
}

void note_release(uint32_t sim) {
    g_trace.up_valid = 1;
    g_trace.up_sim = sim;
}

}  // namespace

int np_pad_diag_enabled(void) {
    const NetplayDiagSwitches &s = np_diag_switches();
    return s.pad_log | s.pad_trace;
}

void np_pad_log_edge(const char *stage, int seat, uint32_t sim, uint16_t old_buttons, uint16_t new_buttons) {
    if (!np_pad_diag_enabled()) return;
    stage = stage ? stage : "?";
    const bool was_down = np_diag_start_down(old_buttons), down = np_diag_start_down(new_buttons);
    std::fprintf(stderr, "psxzorvek: rb pad-edge %s slot=%d sim=%u buttons=%04x→%04x press=%04x release=%04x%s%s\n",
                 stage, seat, sim, (unsigned)old_buttons, (unsigned)new_buttons,
                 (unsigned)(old_buttons & ~new_buttons & 0xFFFF), (unsigned)(new_buttons & ~old_buttons & 0xFFFF),
                 start_tag(was_down, down), release_tag(was_down, down));
    std::fflush(stderr);
    if (!np_diag_switches().pad_trace || seat != psx_netplay_local_slot() || !traced_stage(stage)) return;
    if (down && !was_down) np_pad_trace_start_down(stage, sim);
    else if (was_down && !down) note_release(sim);
}

void np_pad_trace_start_down(const char *stage, uint32_t sim) {
    stage = stage ? stage : "?";
    if (g_trace.up_valid) {
        const uint32_t gap = sim - g_trace.up_sim;
        refresh_context();
        if (gap <= kPulseGap)
            std::fprintf(stderr,
                         "psxzorvek: rb pad-trace VERDICT pulse src=%s sim=%u gap_after_up=%u (bounce/debounce hole "
                         "≤2) %s\n",
                         stage, sim, gap, g_trace.context);
        else if (gap <= kMultipressGap)
            std::fprintf(stderr,
                         "psxzorvek: rb pad-trace VERDICT multipress src=%s sim=%u gap_after_up=%u (capture saw multiple "
                         "Start periods) %s\n",
                         stage, sim, gap, g_trace.context);
        std::fflush(stderr);
    }
    g_trace.up_valid = 0;
    if (std::strcmp(stage, "stage") == 0) g_trace.last_stage_down_sim = sim;
}

void np_pad_trace_reset(void) { g_trace = kFreshTrace; }

extern "C" void psx_netplay_pad_trace_dev(int card, int fallback, int sdl_start, uint16_t buttons) {
    if (!np_diag_switches().pad_trace || !psx_netplay_active()) return;
    if (g_trace.dev_have && g_trace.dev_prev == buttons) return;
    const uint16_t prev = g_trace.dev_have ? g_trace.dev_prev : 0xFFFF;
    const bool was_down = np_diag_start_down(prev), down = np_diag_start_down(buttons);
    const uint32_t sim = psx_netplay_sim_tick();
    refresh_context();
    std::fprintf(stderr,
                 "psxzorvek: rb pad-trace dev sim=%u ms=%u card=%d fallback=%d sdl_start=%d start_bit=%d "
                 "buttons=%04x→%04x%s%s %s\n",
                 sim, np_diag_wall_ms(), card, fallback, sdl_start, down ? 1 : 0, (unsigned)prev, (unsigned)buttons,
                 start_tag(was_down, down), release_tag(was_down, down), g_trace.context);
    std::fflush(stderr);
    if (down && !was_down) np_pad_trace_start_down("dev", sim);
    else if (was_down && !down) note_release(sim);
    g_trace.dev_prev = buttons;
    g_trace.dev_have = 1;
}
