// The barrier record and what the rest of the session reads of it: the start of a session, the
// admission wait text of each stage, the load-barrier queries, and the helpers the barrier's
// steps share. Main thread.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "netplay_barriers_internal.h"
#include "psx_machine_snapshot.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"
#include "psx_netplay_rb.h"
#include "savestate.h"

namespace {

NetplayBarrier g_bar;
NetplaySandbox g_sandbox;

// The slot file last read for a probe or a transfer, kept until the next read.
struct SlotBuffer {
    uint8_t *data;
    size_t size;
};
SlotBuffer g_slot_file;

const int kSecondPort = 1;

// "name_done/total" while the transport knows the progress (of this side's outbound transfer, to
// its first receiver), else the name.
void with_progress(char *out, size_t size, const char *name) {
    ZNetSession *session = np_session_handle();
    uint32_t done = 0, total = 0;
    for (int s = 0; session && s < 8 && !total; ++s) znet_session_state_progress(session, s, &done, &total);
    if (total) std::snprintf(out, size, "%s_%u/%u", name, done, total);
    else std::snprintf(out, size, "%s", name);
}

}  // namespace

NetplayBarrier &np_barrier(void) { return g_bar; }
NetplaySandbox &np_sandbox(void) { return g_sandbox; }

int np_card_uploader_seat(int port_map_valid, const int port_of_seat[3], int host_spectates) {
    if (!port_map_valid) return host_spectates ? 2 : 1;
    for (int s = 0; s < 3; ++s)
        if (port_of_seat[s] == kSecondPort) return s;
    return 1;
}

void np_barrier_session_start(int guest_memcard) {
    g_bar = NetplayBarrier{};
    g_bar.verified_slot = -1;
    g_bar.guest_memcard = guest_memcard != 0;
    g_bar.guest_card_done = !g_bar.guest_memcard;
    g_sandbox.guest_sandbox = 0;
    np_bar_forget_answers();
    std::free(g_slot_file.data);
    g_slot_file = SlotBuffer{};
    if (!g_bar.guest_memcard || !psx_netplay_is_host()) return;
    // The transport takes card uploads from guests only: a rule naming the host would leave the
    // card probe waiting for ever.
    int ports[3];
    const int valid = np_session_port_map(ports);
    if (np_card_uploader_seat(valid, ports, psx_netplay_host_spectates()) == 0) {
        g_bar.guest_card_done = 1;
        np_bar_line("psxzorvek: netplay MEMCARD upload — the host plays the second pad port; using host cards");
    }
}

bool np_bar_states_forbidden(void) { return savestate_title_blocked() || !psx_mod_netplay_savestates_supported(); }

void np_bar_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

void np_bar_drop(ZNetSession *session) {
    znet_session_state_finish(session, 0);
    g_bar.stage = kBarrierNone;
}

void np_bar_enter_applying(int keep_verified) {
    np_session_load_reset();
    g_bar.load_sync_committed = g_bar.load_applied = g_bar.ready_acked = g_bar.verified_apply_match = 0;
    if (!keep_verified) {
        g_bar.verified = 0;
        g_bar.verified_slot = -1;
        g_bar.verified_size = g_bar.verified_crc = 0;
    }
    g_bar.stage = kBarrierLoadApplying;
}

int np_bar_read_slot(int slot, const uint8_t **data, uint32_t *size) {
    std::free(g_slot_file.data);
    g_slot_file = SlotBuffer{};
    if (!savestate_read_slot(slot, &g_slot_file.data, &g_slot_file.size) || !g_slot_file.size ||
        g_slot_file.size > UINT32_MAX) {
        std::free(g_slot_file.data);
        g_slot_file = SlotBuffer{};
        return 0;
    }
    *data = g_slot_file.data;
    *size = (uint32_t)g_slot_file.size;
    return 1;
}

int np_bar_blob_loadable(const char *what, uint32_t slot, const uint8_t *data, uint32_t size) {
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    char reasons[192] = "";
    if (boot_state_judge_buffer(data, size, bios, entry, reasons, sizeof reasons)) return 1;
    np_bar_line("psxzorvek: netplay guest %s slot=%u — received state refused (%s)", what, slot,
                reasons[0] ? reasons : "unreadable");
    return 0;
}

void np_bar_clear_hold(const char *reason) {
    if (psx_netplay_rollback_mode()) psx_netplay_rb_clear_fmv_desync_hold(reason);
}

void np_barrier_wait_detail(char *out, size_t size, const char *admit_stall, int starving) {
    if (!out || !size) return;
    out[0] = 0;
    const NetplayBarrier &b = g_bar;
    const char *stall = admit_stall ? admit_stall : "";
    switch (b.stage) {
    case kBarrierMcUpload: with_progress(out, size, "mc_upload"); return;
    case kBarrierMcProbe: std::snprintf(out, size, "mc_probe"); return;
    case kBarrierMcXfer: with_progress(out, size, "mc_xfer"); return;
    case kBarrierSaveCoord: std::snprintf(out, size, "save_coord"); return;
    case kBarrierSaveProbe: std::snprintf(out, size, "save_probe"); return;
    case kBarrierSaveXfer: with_progress(out, size, "save_xfer"); return;
    case kBarrierLoadProbe: std::snprintf(out, size, "load_probe"); return;
    case kBarrierLoadXfer: with_progress(out, size, "load_xfer"); return;
    case kBarrierLoadApplying:
        if (savestate_pending() && starving) std::snprintf(out, size, "load_applying+starv_%s", stall);
        else if (savestate_pending()) std::snprintf(out, size, "load_applying+%s", stall);
        else std::snprintf(out, size, "load_apply_done+%s", stall);
        return;
    case kBarrierLoadReady:
        if (b.ready_acked) std::snprintf(out, size, "load_ready_admit+%s", stall);
        else if (b.load_applied) std::snprintf(out, size, "load_ready_wait_peer+%s", stall);
        else std::snprintf(out, size, "load_ready+%s", stall);
        return;
    default: break;
    }
    // Only the host handles the guest's card; the transport tells no progress of an inbound
    // transfer.
    if (b.guest_memcard && !b.guest_card_done && psx_netplay_local_is_host()) std::snprintf(out, size, "mc_guest_wait");
}

extern "C" {

int psx_netplay_in_load_barrier(void) { return np_session_handle() && g_bar.stage != kBarrierNone; }

int psx_netplay_consume_load_apply_failed(void) {
    const int failed = (int)g_bar.load_apply_failed;
    g_bar.load_apply_failed = 0;
    return failed;
}

}  // extern "C"
