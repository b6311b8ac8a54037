// The barrier step, run by the session's pump once the content agreement is complete, and the
// guest's answers to the host's probes.
//
// Order of one step: a guest answers a pending probe; the local save of the save barrier is
// queued at its target tick; a finished transfer is taken; the load is watched; the host moves
// its stage on; the card exchange starts when due. Main thread.
#include "netplay_barriers_internal.h"
#include "psx_netplay.h"
#include "psx_netplay_rb.h"
#include "savestate.h"
#include "znet_protocol.h"

namespace {

// The host repeats a probe until its answers are in: a repeat of a save probe already answered
// gets the same answer again and changes nothing. (A repeated load probe finds the load under
// way.)
struct AnsweredProbe {
    bool valid;
    uint8_t kind, slot;
    uint32_t size, value;
    int accept;
};
// The coordination probe and the hash probe, each its last answer.
AnsweredProbe g_answered[2];

const AnsweredProbe *repeat_of_answered(uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
    const AnsweredProbe &a = g_answered[size != 0];
    return a.valid && a.kind == kind && a.slot == slot && a.size == size && a.value == value ? &a : nullptr;
}

// Sends the answer; 1 when it went out.
int reply(ZNetSession *session, int accept, uint8_t kind, uint8_t slot, uint32_t size, uint32_t value) {
    if (znet_session_state_probe_reply(session, accept) != 0) return 0;
    g_answered[size != 0] = AnsweredProbe{true, kind, slot, size, value, accept};
    return 1;
}

// The ready probe of the load barrier: accepted once this guest's load has completed.
void answer_ready(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    if (b.stage == kBarrierLoadApplying) {
        if (savestate_pending()) return;
        if (savestate_take_load_completed()) {
            b.load_applied = 1;
            if (b.verified && (int32_t)b.slot == b.verified_slot) b.verified_apply_match = 1;
            b.ready_acked = b.load_sync_committed = 0;
            np_session_clear_tick_flags();
            b.stage = kBarrierLoadReady;
        } else if (!b.load_applied) {
            return;
        }
    }
    if (b.stage != kBarrierLoadReady && !b.load_applied) return;
    if (znet_session_state_probe_reply(session, 1) != 0) return;
    np_commit_load_sync();
    if (!b.ready_acked) {
        b.ready_acked = 1;
        np_bar_line("psxzorvek: netplay load slot=%u — ready acked, waiting lockstep…", b.slot);
    }
}

// The host's save coordination: armed at its target, accepted once the local save is written.
void answer_save_coord(ZNetSession *session, uint8_t slot, uint32_t target) {
    NetplayBarrier &b = np_barrier();
    if (b.stage != kBarrierSaveCoord) {
        b.stage = kBarrierSaveCoord;
        b.slot = slot;
        b.target_tick = target;
        b.save_staged = b.save_replied = 0;
        np_bar_line("psxzorvek: netplay guest save slot=%u — armed target sim=%u", b.slot, target);
    }
    if (savestate_pending()) return;
    if (savestate_take_save_failed()) {
        reply(session, 0, kXferSave, slot, 0, target);
        np_bar_line("psxzorvek: netplay guest save slot=%u — local write failed (no safe resume PC) — aborting", b.slot);
        b.stage = kBarrierNone;
        b.save_staged = b.save_replied = 0;
        return;
    }
    if (!b.save_staged || b.save_replied || !savestate_slot_exists((int)b.slot) || !savestate_last_save_pc()) return;
    if (!reply(session, 1, kXferSave, slot, 0, target)) return;
    b.save_replied = 1;
    np_bar_line("psxzorvek: netplay guest save slot=%u — local write done @ target sim pc=0x%08X (frozen until hash probe)",
                b.slot, savestate_last_save_pc());
}

// A hash probe of a save or load: the local slot file against the host's size and checksum.
void answer_hash(ZNetSession *session, uint8_t kind, uint8_t slot, uint32_t size, uint32_t crc) {
    NetplayBarrier &b = np_barrier();
    const uint8_t *data = nullptr;
    uint32_t local = 0;
    bool match = slot < kBarrierSlots && np_bar_read_slot(slot, &data, &local) && local == size &&
                 znet_checksum(data, local) == crc;
    if (match && kind == kXferLoad) {
        char reasons[192] = "";
        if (!savestate_slot_compatible(slot, reasons, sizeof reasons)) {
            np_bar_line("psxzorvek: netplay guest load slot=%u — hash matched but unloadable (%s); requesting transfer",
                        slot, reasons[0] ? reasons : "incompatible");
            match = false;
        }
    }
    if (!match) {
        if (!reply(session, 0, kind, slot, size, crc)) return;
        b.slot = slot;
        if (kind == kXferSave) {
            b.stage = kBarrierSaveXfer;
        } else {
            b.stage = kBarrierLoadXfer;
            np_bar_line("psxzorvek: netplay guest load slot=%u — hash miss, waiting for transfer…", slot);
        }
        return;
    }
    if (!reply(session, 1, kind, slot, size, crc)) return;
    if (kind == kXferSave) {
        b.stage = kBarrierNone;
        np_bar_line("psxzorvek: netplay guest save slot=%u — hashes match, skip transfer", slot);
        np_bar_clear_hold("netplay save complete");
        return;
    }
    if (b.stage == kBarrierLoadApplying || b.stage == kBarrierLoadReady) return;
    b.slot = slot;
    savestate_request_load_protocol(slot);
    np_bar_enter_applying(1);
    b.verified = 1;
    b.verified_slot = slot;
    b.verified_size = size;
    b.verified_crc = crc;
    np_bar_line("psxzorvek: netplay guest load slot=%u — hashes match, applying…", slot);
}

}  // namespace

void np_bar_guest_answer(ZNetSession *session) {
    uint8_t kind = 0, slot = 0;
    uint32_t size = 0, value = 0;
    if (psx_netplay_is_host() || !znet_session_state_probe_pending(session, &kind, &slot, &size, &value)) return;
    if ((kind == kXferSave || kind == kXferLoad) && np_bar_states_forbidden()) {
        znet_session_state_probe_reply(session, 0);
        return;
    }
    if (kind == kXferLoad && size == 0 && value == kReadyProbeValue) return answer_ready(session);
    if (kind == kXferCards) {
        uint32_t local = 0, crc = 0;
        const bool same = np_mc_blob_crc(&local, &crc) && local == size && crc == value;
        if (znet_session_state_probe_reply(session, same ? 1 : 0) == 0 && same) np_barrier().cards_settled = 1;
        return;
    }
    if (kind == kXferMediaKeyframe) {
        const int match = psx_netplay_rb_media_kf_probe_match(size, value);
        if (znet_session_state_probe_reply(session, match ? 1 : 0) == 0)
            np_bar_line("psxzorvek: netplay MEDIA-KF probe — %s (size=%u crc=%08x)", match ? "match" : "miss", size,
                        value);
        return;
    }
    if (const AnsweredProbe *a = kind == kXferSave ? repeat_of_answered(kind, slot, size, value) : nullptr) {
        znet_session_state_probe_reply(session, a->accept);
        return;
    }
    if (size == 0) return answer_save_coord(session, slot, value);
    if (slot >= kBarrierSlots) {
        np_bar_line("psxzorvek: netplay guest probe of slot %u refused (slots are 0..%d)", slot, kBarrierSlots - 1);
        znet_session_state_probe_reply(session, 0);
        return;
    }
    answer_hash(session, kind, slot, size, value);
}

void np_bar_forget_answers(void) { g_answered[0] = g_answered[1] = AnsweredProbe{}; }

void np_maybe_stage_target_save(void) {
    NetplayBarrier &b = np_barrier();
    if (b.stage != kBarrierSaveCoord || b.save_staged || !psx_netplay_is_running()) return;
    const uint32_t sim = psx_netplay_sim_tick();
    if (sim < b.target_tick || !savestate_request_save_protocol((int)b.slot)) return;
    b.save_staged = 1;
    np_bar_line("psxzorvek: netplay %s save slot=%d — staging @ sim=%u (target=%u)",
                psx_netplay_is_host() ? "host" : "guest", (int)b.slot, sim, b.target_tick);
}

void np_barrier_step(void) {
    ZNetSession *session = np_session_handle();
    if (!session) return;
    np_bar_guest_answer(session);
    np_maybe_stage_target_save();
    np_bar_take_transfer(session);
    if (np_barrier().stage == kBarrierLoadApplying) np_bar_load_watch(session);
    if (psx_netplay_is_host()) np_bar_host_stage_step(session);
    if (psx_netplay_is_running()) np_bar_start_card_exchange(session);
}
