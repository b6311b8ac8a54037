// Admitted inputs into the emulated pads: each seat's frame becomes a pad and is written into
// the seat's port; the published-pad cache and the digest of every admitted pad; both pads handed
// back to the session state. Main thread.
#include "netplay_pads_internal.h"
#include "psx_netplay_diag.h"
#include "sio.h"
#include "znet_input_hist.h"

namespace {

const int kCachedSlots = 3;
const uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;

struct PublishedPad {
    PsxNetPad pad;
    uint32_t tick;
    uint8_t valid;
};
PublishedPad s_sim_pad_cache[kCachedSlots];
uint32_t s_inputs_digest = kFnvBasis;

void digest_pad(const PsxNetPad &pad) {
    const uint8_t bytes[8] = {(uint8_t)(pad.buttons & 0xFF), (uint8_t)(pad.buttons >> 8), pad.lx, pad.ly, pad.rx,
                              pad.ry, pad.pad_type, pad.valid};
    for (uint8_t b : bytes) s_inputs_digest = (s_inputs_digest ^ b) * kFnvPrime;
}

// Into the port of the slot, then the cache and the digest. A slot without a port (the
// spectating host's slot 0, an unmapped slot) reaches no port.
void publish_pad(int slot, int port, const PsxNetPad &pad, uint32_t tick) {
    if (np_pad_diag_enabled()) {
        const PublishedPad &last = s_sim_pad_cache[slot];
        if (last.valid && last.pad.buttons != pad.buttons)
            np_pad_log_edge("sio", slot, tick, last.pad.buttons, pad.buttons);
    }
    if (psx_start_bisect_enabled())
        psx_start_bisect_log("sio", tick, -1, -1, -1, (pad.buttons & 0x0008u) == 0, 0, 0, 0);
    psx_start_consumer_note(slot, tick, pad.buttons);
    if (port >= 0 && port <= 1) {
        sio_set_pad_connected(port, 1);
        sio_set_pad_config_capable(port, 1);
        psx_pad_apply_to_sio((uint32_t)port, &pad);
    }
    s_sim_pad_cache[slot] = PublishedPad{pad, tick, 1};
    digest_pad(pad);
}

}  // namespace

void np_pads_reassert(void) {
    sio_set_multitap(0);
    for (int port = 0; port < 2; ++port) {
        sio_connect_pad(port);
        sio_set_pad_config_capable(port, 1);
    }
}

void np_pads_publish(uint32_t tick, const ZNetInputFrame *frames, int count, void *) {
    if (!frames || count <= 0) return;
    np_pads_reassert();
    int n = count < psx_netplay_seat_count() ? count : psx_netplay_seat_count();
    if (n > kCachedSlots) n = kCachedSlots;
    for (int i = 0; i < n; ++i) {
        PsxNetPad pad;
        np_pad_from_frame(&frames[i], &pad);
        publish_pad(i, np_session_slot_port(i), pad, tick);
    }
}

int np_publish_hist_sio(uint32_t tick) {
    np_pads_reassert();
    const int seats = psx_netplay_seat_count();
    const ZNetInputHistory *h = np_session_input_history();
    for (int i = 0; h && i < seats && i < kCachedSlots; ++i) {
        ZNetInputRow row;
        if (!znet_ih_get(h, i, tick, &row)) continue;
        PsxNetPad pad;
        netplay_ih_frame_to_pad(&row, &pad);
        publish_pad(i, np_session_slot_port(i), pad, tick);
    }
    return seats;
}

void np_rb_apply_frame_slot(int slot, uint32_t tick, uint16_t buttons, int8_t stick0, int8_t stick1, uint8_t kind,
                            uint8_t stick2, uint8_t stick3) {
    const ZNetInputRow row = {tick, buttons, stick0, stick1, 0, 1, (uint8_t)(kind >= 4 ? 0 : kind), stick2, stick3};
    PsxNetPad pad;
    netplay_ih_frame_to_pad(&row, &pad);
    np_pads_reassert();
    if (slot < 0 || slot >= kCachedSlots) return;
    if (slot < psx_netplay_seat_count()) {
        publish_pad(slot, np_session_slot_port(slot), pad, tick);
        return;
    }
    s_sim_pad_cache[slot] = PublishedPad{pad, tick, 1};
}

void np_pads_reset(void) {
    np_pads_reset_local();
    for (PublishedPad &p : s_sim_pad_cache) p = PublishedPad{};
    s_inputs_digest = kFnvBasis;
}

extern "C" {

int psx_netplay_sim_pad(int slot, PsxNetPad *out, uint32_t *tick) {
    if (slot < 0 || slot >= kCachedSlots || !s_sim_pad_cache[slot].valid) return 0;
    if (out) *out = s_sim_pad_cache[slot].pad;
    if (tick) *tick = s_sim_pad_cache[slot].tick;
    return 1;
}

uint32_t psx_netplay_inputs_digest(void) { return s_inputs_digest; }

// Kept for a front end that hands the pads back to the session state.
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

void psx_netplay_publish_reference(uint32_t tick, const PsxNetPad *pads, int count) {
    if (!pads || count <= 0) return;
    np_pads_reassert();
    for (int i = 0; i < count && i < 2; ++i) {
        ZNetInputFrame frame;
        PsxNetPad pad = pads[i];
        psx_netplay_normalize_pad(&pad);
        np_pad_to_frame(pad, tick, &frame);   // the way a session's pads arrive
        np_pad_from_frame(&frame, &pad);
        publish_pad(i, i, pad, tick);
    }
}

}  // extern "C"
