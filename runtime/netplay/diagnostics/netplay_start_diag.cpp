// The Start button's path: a sample at each stage it passes (PSX_START_BISECT) and the Start bit
// the game sees at each pad apply (PSX_START_CONSUMER), online and offline alike, so that two
// streams can be compared line by line. Main thread.
#include <cstdio>

#include "netplay_diag_internal.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"

namespace {

const int kSeats = 3;

struct StartConsumerSeat {
    int noted;        // a note was printed for this seat
    int down;         // Start pressed at the last note
    uint32_t sim;     // the tick of the last note
};
struct StartDiag {
    uint32_t samples;
    uint32_t notes;
    uint32_t offline_frames;
    StartConsumerSeat seat[kSeats];
};
StartDiag g_start;

const char *bit(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

extern "C" {

void psx_start_bisect_log(const char *stage, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
    if (!np_diag_switches().start_bisect) return;
    std::fprintf(stderr,
                 "psxzorvek: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++g_start.samples, np_diag_mode(), stage ? stage : "?", np_diag_wall_ms(), sim, bit(sdl), bit(cap),
                 bit(deb), bit(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

uint32_t psx_start_consumer_offline_frame(void) {
    if (!np_diag_switches().start_consumer) return 0;
    return ++g_start.offline_frames;
}

void psx_start_consumer_note(int seat, uint32_t sim, uint16_t buttons) {
    if (!np_diag_switches().start_consumer || seat < 0 || seat >= kSeats) return;
    StartConsumerSeat &s = g_start.seat[seat];
    const int down = np_diag_start_down(buttons);
    if (s.noted && s.sim == sim && s.down == down) return;
    const char *edge = !s.noted || s.down == down ? "-" : down ? "↓" : "↑";
    int tip_hold, resim, episode;
    np_diag_rb_flags(&tip_hold, &resim, &episode);
    std::fprintf(stderr,
                 "psxzorvek: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 ++g_start.notes, np_diag_mode(), sim, seat, down, edge, (unsigned)buttons, np_diag_wall_ms(), resim);
    std::fflush(stderr);
    s = StartConsumerSeat{1, down, sim};
}

}  // extern "C"

void np_start_diag_reset_for_tests(void) { g_start = StartDiag{}; }
