// The match preferences the launcher shows: read from a present room's capabilities, else from
// the preferences; every change is published to a room this process hosts.
#include <algorithm>

#include "host_settings.h"
#include "lobby_services_internal.h"
#include "psx_mod_netplay_profile.h"
#include "znet_host_ice.h"

namespace {

// Brings any non-zero value to 1, so that stored and published switches are 0 or 1.
int flag(int v) { return v ? 1 : 0; }

// Publishes with no settings record given. It returns 0 whatever happens, so a setter that ends
// here reports success.
int push(void) {
    ae_np_push_match_caps(nullptr);
    return 0;
}

}  // namespace

// The room's number is clamped on reading because it did not pass through the setter below: 45
// shows as 20 and 0 as 2. The own preference was clamped when it was set.
int ae_np_input_delay_get(void *) {
    const PsxLobbyMatchCaps *c = ae_np_present_caps();
    return c ? std::clamp(c->input_delay, 2, 20) : ae_np_state().lnch_lobby_input_delay;
}

// Changes the preference, not the room's capabilities. While a room is present the getter keeps
// showing the room's number until its capabilities carry the new one.
int ae_np_input_delay_set(void *, int frames) {
    ae_np_state().lnch_lobby_input_delay = std::clamp(frames, 2, 20);
    return push();
}

int ae_np_input_prediction_get(void *) {
    const PsxLobbyMatchCaps *c = ae_np_present_caps();
    return c ? std::clamp(c->input_prediction, 2, 16) : ae_np_state().lnch_lobby_input_prediction;
}

int ae_np_input_prediction_set(void *, int frames) {
    ae_np_state().lnch_lobby_input_prediction = std::clamp(frames, 2, 16);
    return push();
}

// Support is tested before the room is asked, so a game without rollback shows 0 even in a room
// that has it on.
int ae_np_rollback_get(void *) {
    if (!psx_mod_netplay_rollback_supported()) return 0;
    const PsxLobbyMatchCaps *c = ae_np_present_caps();
    return c ? c->rollback : ae_np_state().lnch_rollback;
}

int ae_np_rollback_set(void *, int on) {
    ae_np_state().lnch_rollback = flag(on && psx_mod_netplay_rollback_supported());
    return push();
}

int ae_np_force_turn_get(void *) {
    const PsxLobbyMatchCaps *c = ae_np_present_caps();
    return c ? c->force_turn : ae_np_state().lnch_force_turn;
}

int ae_np_force_turn_set(void *, int on) {
    // Offline the call is ignored and the preference keeps its value, unlike the relay switches
    // below, which are stored first and published only when online.
    if (!ae_np_online()) return 0;
    ae_np_state().lnch_force_turn = flag(on);
    return push();
}

int ae_np_force_input_relay_get(void *) {
    const PsxLobbyMatchCaps *c = ae_np_present_caps();
    return c ? c->force_input_relay : ae_np_state().lnch_force_input_relay;
}

int ae_np_force_input_relay_set(void *, int on) {
    ae_np_state().lnch_force_input_relay = flag(on);
    return push();
}

int ae_np_multitap_analog_get(void *) {
    if (host_settings().force_digital_pads) return 0;
    const PsxLobbyMatchCaps *c = ae_np_present_caps();
    return c ? c->multitap_analog : host_settings().lnch_multitap_analog;
}

int ae_np_multitap_analog_set(void *, int on) {
    // Forced digital pads win over the request: asking for analog then stores 0, in step with the
    // getter, which reports 0 as well.
    const int next = flag(on && !host_settings().force_digital_pads);
    host_settings_update([next](HostSettings &s) { s.lnch_multitap_analog = next; });
    return push();
}

int ae_np_relay_host_get(void *) {
    if (!ae_np_online()) return 0;
    // The capabilities count here only while the lobby client is in a room; otherwise the player's
    // own preference is shown.
    const PsxLobbyMatchCaps *c = psx_lobby_in_lobby() ? ae_np_present_caps() : nullptr;
    return c ? c->relay_host : ae_np_state().lnch_relay_host;
}

int ae_np_relay_host_set(void *, int on) {
    ae_np_state().lnch_relay_host = flag(on);
    return ae_np_online() ? push() : 0;
}

int ae_np_relay_via_ice_get(void *) {
    if (!ae_np_online() || !znet_host_ice_available()) return 0;
    const PsxLobbyMatchCaps *c = psx_lobby_in_lobby() ? ae_np_present_caps() : nullptr;
    // The ICE route only has meaning with a relaying host: a room with relay_host 0 and
    // relay_via_ice 1 reads as 0.
    return c ? flag(c->relay_host && c->relay_via_ice) : ae_np_state().lnch_relay_via_ice;
}

int ae_np_relay_via_ice_set(void *, int on) {
    ae_np_state().lnch_relay_via_ice = flag(on);
    // The lobby client keeps this preference too, so both are set together, online or not.
    psx_lobby_set_relay_via_ice_pref(flag(on));
    return ae_np_online() ? push() : 0;
}

int ae_np_push_match_caps_cb(void *) { return push(); }
