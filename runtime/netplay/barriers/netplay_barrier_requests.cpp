// The host's save and load requests: each starts its barrier with a probe to every guest. A
// request that cannot start answers 1 ("handled") and changes nothing; 0 only when the session
// cannot take one at all. Main thread.
#include "netplay_barriers_internal.h"
#include "psx_netplay.h"
#include "savestate.h"

namespace {

int clamp_slot(int slot) { return slot < 0 ? 0 : slot >= kBarrierSlots ? kBarrierSlots - 1 : slot; }

// 0: not handled; 1: handled, nothing to do; 2: go on.
int admit_request(void) {
    if (np_bar_states_forbidden() || !np_session_handle() || !psx_netplay_is_running()) return 0;
    const NetplayBarrier &b = np_barrier();
    ZNetSession *session = np_session_handle();
    if (!psx_netplay_is_host() || b.stage != kBarrierNone || znet_session_state_busy(session) ||
        znet_session_state_take_ready(session, nullptr, nullptr, nullptr, nullptr) || !b.cards_settled)
        return 1;
    return 2;
}

}  // namespace

extern "C" {

int psx_netplay_request_save(int slot) {
    slot = clamp_slot(slot);
    if (const int rc = admit_request(); rc != 2) return rc;
    NetplayBarrier &b = np_barrier();
    const uint32_t now = psx_netplay_sim_tick();
    const uint32_t target = now + (uint32_t)psx_netplay_input_delay() + 2;
    if (znet_session_state_probe(np_session_handle(), kXferSave, (uint8_t)slot, 0, target) != 0) return 1;
    b.stage = kBarrierSaveCoord;
    b.slot = (uint32_t)slot;
    b.target_tick = target;
    b.save_staged = b.save_replied = 0;
    np_bar_line("psxzorvek: netplay save slot=%d — coordinating local writes (target sim=%u, now=%u)…", slot, target,
                now);
    return 1;
}

int psx_netplay_request_load(int slot) {
    slot = clamp_slot(slot);
    if (const int rc = admit_request(); rc != 2) return rc;
    char reasons[192] = "";
    if (!savestate_slot_compatible(slot, reasons, sizeof reasons)) {
        np_bar_line("psxzorvek: netplay load slot=%d refused — %s (resave with this build: Shift+F%d)", slot,
                    reasons[0] ? reasons : "incompatible", slot + 1);
        return 1;
    }
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!np_bar_read_slot(slot, &data, &size)) return 1;
    if (znet_session_state_probe(np_session_handle(), kXferLoad, (uint8_t)slot, size, znet_checksum(data, size)) != 0)
        return 1;
    NetplayBarrier &b = np_barrier();
    b.stage = kBarrierLoadProbe;
    b.slot = (uint32_t)slot;
    b.load_applied = b.load_apply_failed = 0;
    np_bar_line("psxzorvek: netplay load slot=%d — hash probe (%u bytes)", slot, size);
    return 1;
}

}  // extern "C"
