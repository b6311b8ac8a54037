// Finished state transfers, received or this side's own, each handled once and then released: a
// guest's card upload, the host's cards, a save file, a load file, a media keyframe (the rollback
// glue's). Main thread.
#include "netplay_barriers_internal.h"
#include "psx_netplay.h"
#include "psx_netplay_rb.h"
#include "savestate.h"
#include "znet_protocol.h"

namespace {

// The sender's own copy skips the import, since its cards are the source of the blob. Success and
// refusal both end with cards_settled at 1; the tick flags are cleared only on the accepted path.
void take_cards(ZNetSession *session, bool own, const uint8_t *data, uint32_t size) {
    NetplayBarrier &b = np_barrier();
    if (!own && !np_mc_import_blob(data, size)) {
        np_bar_line("psxzorvek: netplay MEMCARD transfer refused (%u bytes); keeping own cards", size);
        b.cards_settled = 1;
        return np_bar_drop(session);
    }
    b.cards_settled = 1;
    np_bar_drop(session);
    np_session_clear_tick_flags();
}

// The sender just releases its transfer and clears the hold. A receiver writes the slot file,
// reads it back and compares before it clears the hold. The release comes after the last use of
// data in each path.
void take_save(ZNetSession *session, bool own, uint8_t tag, const uint8_t *data, uint32_t size) {
    if (own) {
        np_bar_line("psxzorvek: netplay save slot=%u — transfer complete", tag);
        np_bar_drop(session);
        return np_bar_clear_hold("netplay save complete");
    }
    if (!savestate_write_slot(tag, data, size)) {
        np_bar_line("psxzorvek: netplay guest save slot=%u — write failed", tag);
        return np_bar_drop(session);
    }
    // The file is read back through np_bar_read_slot, the same reader that answers the hash probe,
    // so the check covers what a later probe would see. Lengths are compared first: 96 bytes read
    // for 100 sent fails without a checksum being taken.
    const uint8_t *back = nullptr;
    uint32_t length = 0;
    if (!np_bar_read_slot(tag, &back, &length) || length != size || znet_checksum(back, length) != znet_checksum(data, size)) {
        np_bar_line("psxzorvek: netplay guest save slot=%u — post-CRC mismatch", tag);
        return np_bar_drop(session);
    }
    np_bar_line("psxzorvek: netplay guest save slot=%u — synced (%zu bytes)", tag, (size_t)size);
    np_bar_drop(session);
    np_bar_clear_hold("netplay save complete");
}

// The host's blob equals what this guest already loaded after a matching probe.
bool duplicate_of_verified(uint8_t tag, const uint8_t *data, uint32_t size) {
    const NetplayBarrier &b = np_barrier();
    // Only the ready stage qualifies, because while the stage is still applying the local load has
    // not been confirmed. verified_apply_match is set by answer_ready when the load of the
    // verified slot completes.
    if (b.stage != kBarrierLoadReady || !b.load_applied || !b.verified || !b.verified_apply_match ||
        (int32_t)tag != b.verified_slot)
        return false;
    const uint8_t *local = nullptr;
    uint32_t length = 0;
    if (!np_bar_read_slot(tag, &local, &length)) return false;
    const uint32_t crc = znet_checksum(data, size);
    // The blob must equal the slot file as it is now and also the size and checksum recorded at
    // the probe. A file rewritten since the probe therefore does not pass on its own, even if the
    // blob matches it.
    return size == length && crc == znet_checksum(local, length) && size == b.verified_size && crc == b.verified_crc;
}

// A load this side cannot take ends the barrier as a failed load.
void refuse_load(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    // The drop also puts the stage back to none; the record is then cleared by hand. The slot is
    // reset to -1 because 0 is a valid slot number.
    np_bar_drop(session);
    b.load_applied = b.ready_acked = b.load_sync_committed = 0;
    b.verified = b.verified_apply_match = b.verified_size = b.verified_crc = 0;
    b.verified_slot = -1;
    b.load_apply_failed = 1;
    znet_session_set_input_send_suppress(session, 0);
}

// Three ways in: the sender loads its own slot file by number, a guest that already applied the
// same state skips the restore, and any other receiver loads the blob from memory. The first and
// third share the tail that enters applying.
void take_load(ZNetSession *session, bool own, uint8_t tag, const uint8_t *data, uint32_t size) {
    NetplayBarrier &b = np_barrier();
    if (own) {
        savestate_request_load_protocol(tag);
    } else if (duplicate_of_verified(tag, data, size)) {
        np_bar_line("psxzorvek: netplay guest load slot=%u — verified host blob matches completed local apply (size=%u "
                    "crc=%08x); skipping duplicate restore",
                    tag, size, znet_checksum(data, size));
        // The machine already runs this state, so a failed write is only logged and does not undo
        // the load.
        if (!savestate_write_slot(tag, data, size))
            np_bar_line("psxzorvek: netplay guest load slot=%u — verified sandbox mirror failed (completed local apply "
                        "retained)",
                        tag);
        // Finished here rather than with np_bar_drop, which would also set the stage to none. The
        // stage has to stay at ready so that answer_ready goes on accepting the host's ready
        // probe.
        znet_session_state_finish(session, 0);
        return;
    } else {
        // A peer's blob is judged whole before it reaches the machine or the slot file.
        if (!np_bar_blob_loadable("load", tag, data, size)) return refuse_load(session);
        // The load is requested before the slot file is written, so a request that fails leaves
        // the old file untouched.
        if (!savestate_request_load_blob_protocol(data, size)) {
            np_bar_line("psxzorvek: netplay guest load slot=%u — blob stage failed (%zu bytes, sandbox='%s')", tag,
                        (size_t)size, savestate_dir());
            return np_bar_drop(session);
        }
        if (!savestate_write_slot(tag, data, size))
            np_bar_line("psxzorvek: netplay guest load slot=%u — sandbox mirror failed (in-memory apply continues)", tag);
    }
    // Released only after the load request and the file write have both been given data. The stage
    // then moves on to applying, so np_bar_drop would be wrong here too.
    znet_session_state_finish(session, 0);
    b.slot = tag;
    // The 0 discards the verified fields: this load came by transfer, not from a matching hash
    // probe, which passes 1.
    np_bar_enter_applying(0);
    np_bar_line("psxzorvek: netplay load slot=%u — applying after transfer…", tag);
}

}  // namespace

// Takes at most one finished transfer per step and returns at once when none is ready. The kind
// picks the handler, and each path releases the transfer.
void np_bar_take_transfer(ZNetSession *session) {
    int from = -1;
    uint8_t kind = 0, tag = 0;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!znet_session_state_take_ready_from(session, &from, &kind, &tag, &data, &size)) return;
    // Keyframes go first because the checks below on forbidden states and slot numbers do not
    // apply to them.
    if (kind == kXferMediaKeyframe) {
        psx_netplay_rb_media_kf_on_ready(data, size);
        return np_bar_drop(session);
    }
    const bool own = from == psx_netplay_local_slot();
    // For card kinds the tag is not a save slot, so both the forbidden-states check and the slot
    // range check leave them out.
    const bool slot_file = kind != kXferCardUpload && kind != kXferCards;
    if ((slot_file && np_bar_states_forbidden()) || !data || !size) return np_bar_drop(session);
    if (slot_file && tag >= kBarrierSlots) {
        np_bar_line("psxzorvek: netplay %s transfer of slot %u refused (slots are 0..%d)",
                    kind == kXferSave ? "save" : "load", tag, kBarrierSlots - 1);
        return np_bar_drop(session);
    }
    switch (kind) {
    case kXferCardUpload:
        // The sender sees its own upload finish as well and has nothing to install.
        if (!own) np_mc_take_upload(from, tag, data, size);
        np_bar_drop(session);
        np_session_clear_tick_flags();
        return;
    case kXferCards: return take_cards(session, own, data, size);
    case kXferSave: return take_save(session, own, tag, data, size);
    default: return take_load(session, own, tag, data, size);
    }
}
