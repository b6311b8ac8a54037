// The local player's pad: staged once per tick for the transport, the live sample that later
// samples of the same tick update, and the pads' continuity after a rollback snapshot load.
// Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay_barriers_link.h"
#include "netplay_pads_internal.h"
#include "psx_netplay_diag.h"
#include "sio.h"
#include "znet_session.h"

namespace {

struct LocalPadState {
    PsxNetPad staged;
    int staged_valid;
    PsxNetPad live;
    int live_valid;
    int tip_staged;        // the staged pad is latched for tip_staged_tick
    uint32_t tip_staged_tick;
};
LocalPadState g_local;

bool running(void) { return psx_netplay_is_running() != 0; }

}  // namespace

void np_pads_end_tick(void) { g_local.tip_staged = 0; }

void np_pads_reset_local(void) { g_local = LocalPadState{}; }

void np_pads_sample_local(uint32_t tick, ZNetInputFrame *out, void *) {
    PsxNetPad pad = g_local.staged_valid ? g_local.staged : np_neutral_pad(kPadAnalog);
    psx_netplay_normalize_pad(&pad);
    np_pad_to_frame(pad, tick, out);
}

int np_pads_staged(PsxNetPad *out) {
    if (!g_local.staged_valid || !out) return 0;
    *out = g_local.staged;
    return 1;
}

void np_rb_produce_local_tip_for_sim(uint32_t tick) {
    ZNetSession *session = np_session_handle();
    if (!session || !running() || tick != psx_netplay_sim_tick()) return;
    static const bool off = [] {
        const char *v = std::getenv("PSX_START_BISECT_NO_REPLAY_PRODUCE");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (off) {
        static bool said;
        if (!said) std::fprintf(stderr, "psxzorvek: start-bisect NO Replay tip produce\n");
        said = true;
        return;
    }
    if (g_local.live_valid) {
        g_local.staged = g_local.live;
        psx_netplay_normalize_pad(&g_local.staged);
        g_local.staged_valid = 1;
    }
    if (psx_start_bisect_enabled())
        psx_start_bisect_log("tip", tick, -1, (g_local.staged.buttons & 0x0008u) == 0, -1, -1, 0, 0,
                             psx_netplay_is_resimulating());
    g_local.tip_staged = 0;
    znet_session_prepare_local_tip(session, tick);
    g_local.tip_staged_tick = tick;
    g_local.tip_staged = 1;
}

extern "C" {

void psx_netplay_stage_local(const PsxNetPad *sample) {
    if (!sample) {
        g_local.staged_valid = g_local.live_valid = 0;
        return;
    }
    // A spectating host's slot 0 never plays.
    PsxNetPad pad = psx_netplay_host_spectates() ? np_neutral_pad(kPadDigital) : *sample;
    psx_netplay_normalize_pad(&pad);
    g_local.live = pad;
    g_local.live_valid = 1;
    if (psx_netplay_seat_count() > 0 && running()) {
        const uint32_t sim = psx_netplay_sim_tick();
        if (g_local.tip_staged && g_local.tip_staged_tick == sim) return;   // latched for this tick
        if (np_pad_diag_enabled() && g_local.staged_valid && g_local.staged.buttons != pad.buttons)
            np_pad_log_edge("local", psx_netplay_local_slot(), sim, g_local.staged.buttons, pad.buttons);
        if (psx_start_bisect_enabled())
            psx_start_bisect_log("stage", sim, -1, (pad.buttons & 0x0008u) == 0, -1, -1, 1, 0, 0);
        g_local.staged = pad;
        g_local.staged_valid = 1;
        g_local.tip_staged = 1;
        g_local.tip_staged_tick = sim;
        return;
    }
    g_local.staged = pad;
    g_local.staged_valid = 1;
}

int psx_netplay_needs_local_sample(void) {
    if (psx_netplay_seat_count() <= 0) return 0;
    if (!running()) return 1;
    return g_local.tip_staged && g_local.tip_staged_tick == psx_netplay_sim_tick() ? 0 : 1;
}

int psx_netplay_live_pad_buttons(uint16_t *out) {
    if (!out) return 0;
    *out = g_local.live_valid ? g_local.live.buttons : 0xFFFF;
    return g_local.live_valid;
}

int psx_netplay_on_rb_snap_loaded(void) {
    const int slot = psx_netplay_local_slot();
    // The merge goes to the local player's own port: with a slot-to-port map or a spectating
    // host the slot number is not the port.
    const int port = psx_netplay_local_port();
    int restored = 0xFFFF;
    if (port >= 0 && port <= 1) restored = sio_get_pad_buttons_slot(port);
    uint16_t sample = (uint16_t)restored;
    if (g_local.live_valid) sample = g_local.live.buttons;
    if (g_local.staged_valid) sample = g_local.staged.buttons;
    if (slot < 0 || slot > 1 || port < 0 || port > 1) return 0;
    // A button held now or in the restored state stays held: no released-then-pressed edge.
    const uint16_t merged = (uint16_t)(sample & restored);
    if (merged != restored) sio_set_pad_state_slot(port, merged);
    return 1;
}

}  // extern "C"

void np_pads_load_restart_pad(uint8_t payload[8]) {
    PsxNetPad pad = g_local.staged_valid ? g_local.staged : np_neutral_pad(kPadAnalog);
    pad.valid = 1;
    psx_netplay_normalize_pad(&pad);
    g_local.staged = pad;
    g_local.staged_valid = 1;
    ZNetInputFrame frame;
    np_pad_to_frame(pad, 0, &frame);
    for (int i = 0; i < 8; ++i) payload[i] = frame.payload[i];
}
