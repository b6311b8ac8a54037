// The host's stage step (the answers to its probes, the transfers it starts), the load watch of
// both sides and the input restart after a load. Main thread.
#include "netplay_barriers_internal.h"
#include "psx_netplay.h"
#include "savestate.h"
#include "znet_protocol.h"

namespace {

// All answers in: 1 with whether all accepted, the probe ended.
int probe_done(ZNetSession *session, int *all) {
    // Until the answers are complete this returns 0 and the caller's stage stays, to be tried
    // again on the next step. Taking the answers consumes them, so a caller must be ready to act
    // when this returns 1.
    if (!znet_session_state_probe_take_reply(session, all)) return 0;
    znet_session_state_probe_finish(session);
    return 1;
}

void step_cards(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    int all = 0;
    if (!probe_done(session, &all)) return;
    uint32_t size = 0, crc = 0;
    // The blob is built again, because np_mc_blob only hands out the buffer that np_mc_blob_crc
    // fills. When all guests already match, neither the build nor the transfer runs.
    if (all || !np_mc_blob_crc(&size, &crc) || znet_session_state_begin(session, kXferCards, 0, np_mc_blob(), size) != 0) {
        // Set on failure too: admit_request turns away saves and loads until the cards are
        // settled, so a failed exchange must not leave this at 0.
        b.cards_settled = 1;
        b.stage = kBarrierNone;
        return;
    }
    b.stage = kBarrierMcXfer;
}

void step_save_coord(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    // The host's own write has to end before its result can be read or its file hashed.
    if (savestate_pending()) return;
    if (savestate_take_save_failed()) {
        np_bar_line("psxzorvek: netplay save slot=%d — local write failed (no safe resume PC) — aborting", (int)b.slot);
        b.stage = kBarrierNone;
        b.save_staged = 0;
        return;
    }
    int all = 0;
    // probe_done stands last because it consumes the answers. Were it called while the file or its
    // PC is still missing, the answers would be gone and this stage would never go on.
    if (!b.save_staged || !savestate_slot_exists((int)b.slot) || !savestate_last_save_pc() ||
        !probe_done(session, &all))
        return;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    // The request's probe carried size 0 and the target tick; this one carries the written file's
    // real size and checksum, so guests can compare their own.
    if (!np_bar_read_slot((int)b.slot, &data, &size) ||
        znet_session_state_probe(session, kXferSave, (uint8_t)b.slot, size, znet_checksum(data, size)) != 0) {
        np_bar_line("psxzorvek: netplay save slot=%d — hash probe failed", (int)b.slot);
        b.stage = kBarrierNone;
        return;
    }
    np_bar_line("psxzorvek: netplay save slot=%d — hash probe (%u bytes, pc=0x%08X)", (int)b.slot, size,
                savestate_last_save_pc());
    b.stage = kBarrierSaveProbe;
}

void step_save_probe(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    int all = 0;
    if (!probe_done(session, &all)) return;
    // Cleared up front so that each early return below ends the barrier; only a transfer that has
    // begun sets a stage again.
    b.stage = kBarrierNone;
    if (all) {
        np_bar_line("psxzorvek: netplay save slot=%d — hashes match, skip transfer", (int)b.slot);
        return np_bar_clear_hold("netplay save complete");
    }
    if (!savestate_last_save_pc()) {
        np_bar_line("psxzorvek: netplay save slot=%d — refusing null-PC transfer", (int)b.slot);
        return;
    }
    // The file is read anew for the transfer. The pointer belongs to the slot buffer and holds
    // until the next np_bar_read_slot.
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!np_bar_read_slot((int)b.slot, &data, &size) ||
        znet_session_state_begin(session, kXferSave, (uint8_t)b.slot, data, size) != 0) {
        np_bar_line("psxzorvek: netplay save slot=%d — transfer begin failed", (int)b.slot);
        return;
    }
    np_bar_line("psxzorvek: netplay save slot=%d — transferring %zu bytes to guest (pc=0x%08X)", (int)b.slot,
                (size_t)size, savestate_last_save_pc());
    b.stage = kBarrierSaveXfer;
}

void step_load_probe(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    int all = 0;
    if (!probe_done(session, &all)) return;
    // Every guest has the same file, so each side loads its own and no bytes are sent.
    if (all) {
        savestate_request_load_protocol((int)b.slot);
        np_bar_enter_applying(0);
        np_bar_line("psxzorvek: netplay load slot=%d — hashes match, applying…", (int)b.slot);
        return;
    }
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    // As in the save step, a failed read or transfer start leaves no barrier behind.
    b.stage = kBarrierNone;
    if (!np_bar_read_slot((int)b.slot, &data, &size)) return;
    b.load_applied = b.load_sync_committed = 0;
    if (znet_session_state_begin(session, kXferLoad, (uint8_t)b.slot, data, size) != 0) return;
    np_bar_line("psxzorvek: netplay load slot=%d — transferring %zu bytes", (int)b.slot, (size_t)size);
    b.stage = kBarrierLoadXfer;
}

void step_load_ready(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    int all = 0;
    // ready_acked is tested first, since the stage stays at load ready after the commit and later
    // steps must not look for a second answer.
    if (b.ready_acked || !probe_done(session, &all)) return;
    np_commit_load_sync();
    b.ready_acked = 1;
    np_bar_line("psxzorvek: netplay load slot=%d — mutual ready, waiting lockstep…", (int)b.slot);
}

}  // namespace

// Called again and again while a barrier runs. A step never waits: it returns when its answers are
// not in, and makes at most one stage change per call.
void np_bar_host_stage_step(ZNetSession *session) {
    switch (np_barrier().stage) {
    case kBarrierMcProbe: return step_cards(session);
    case kBarrierSaveCoord: return step_save_coord(session);
    case kBarrierSaveProbe: return step_save_probe(session);
    case kBarrierLoadProbe: return step_load_probe(session);
    case kBarrierLoadReady: return step_load_ready(session);
    default: return;   // the transfer stages end when their transfer is taken
    }
}

void np_bar_load_watch(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    if (savestate_pending()) return;
    // A failed load takes the whole barrier back: transfer, stage and flags, and the verified
    // state, so that it cannot match a later load. Input sending is allowed again, or the session
    // would stay silent.
    if (savestate_take_load_failed()) {
        np_bar_line("psxzorvek: netplay load slot=%d — apply failed (incompatible or missing .pst) — aborting barrier",
                    (int)b.slot);
        znet_session_state_finish(session, 0);
        b.stage = kBarrierNone;
        b.load_applied = b.ready_acked = b.load_sync_committed = 0;
        b.verified = b.verified_apply_match = b.verified_size = b.verified_crc = 0;
        b.verified_slot = -1;
        // Kept until psx_netplay_consume_load_apply_failed reads it, which also resets it.
        b.load_apply_failed = 1;
        znet_session_set_input_send_suppress(session, 0);
        return;
    }
    // Taking the completion consumes it, so load_applied remembers it from here on.
    if (!b.load_applied && !savestate_take_load_completed()) return;
    b.load_applied = 1;
    // verified_slot is -1 when nothing is verified, hence the signed comparison.
    if (b.verified && (int32_t)b.slot == b.verified_slot) b.verified_apply_match = 1;
    b.ready_acked = b.load_sync_committed = 0;
    np_session_clear_tick_flags();
    b.stage = kBarrierLoadReady;
    // Both sides enter the ready stage, but only the host asks; the guest's part ends here.
    if (!psx_netplay_is_host()) {
        np_bar_line("psxzorvek: netplay guest load slot=%d — applied, waiting for host…", (int)b.slot);
        return;
    }
    // Size 0 with the ready value in the checksum's place marks this as a question about
    // readiness, not about a file.
    if (znet_session_state_probe(session, kXferLoad, (uint8_t)b.slot, 0, kReadyProbeValue) != 0) {
        np_bar_line("psxzorvek: netplay load slot=%d — ready probe failed", (int)b.slot);
        b.stage = kBarrierNone;
        b.load_applied = 0;
        znet_session_set_input_send_suppress(session, 0);
        return;
    }
    np_bar_line("psxzorvek: netplay load slot=%d — applied, waiting for guest…", (int)b.slot);
}

void np_commit_load_sync(void) {
    NetplayBarrier &b = np_barrier();
    ZNetSession *session = np_session_handle();
    // Runs once per load. Without a session it returns with the flag still 0, so a later call can
    // do the work.
    if (b.load_sync_committed || !session) return;
    // Both sides restart from the same point: no input of before the load is taken again.
    znet_session_set_input_send_suppress(session, 1);
    znet_session_hard_resync(session);
    uint8_t payload[8];
    np_pads_load_restart_pad(payload);
    // Comes after the resync, so the restart pad fills the input delay of the new timeline and not
    // the one being dropped.
    znet_session_prime_delay_inputs(session, payload, (int)sizeof payload);
    np_session_load_sync_reset();
    np_bar_forget_answers();   // the ticks start again: a target tick may come back
    b.load_sync_committed = 1;
    np_session_clear_tick_flags();
    np_bar_clear_hold("netplay load sync");
}
