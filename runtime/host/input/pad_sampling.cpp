// The host implementations of the pad chain's table, the per-VBlank sampling into the SIO and
// the forced pad word.
#include <SDL3/SDL_gamepad.h>

#include <cstdio>

#include "controller_policy.h"
#include "host_settings.h"
#include "input_guard.h"
#include "local_mouse.h"
#include "mod_pad_sources.h"
#include "pad_capture.h"
#include "pad_ext.h"
#include "player_devices.h"
#include "psx_selfcheck.h"
#include "sio.h"

namespace {

bool host_guard(void *user) { return pad_ext_guard_active(user); }

// Does not ask for sticks, so a digital pad arrives with them centred; host_pad below is the
// variant that asks.
bool host_capture_local(void *, int port, PsxNetPad *pad, int guard) {
    return pad && capture_pad_slot_view(port, pad, guard != 0, false);
}

void host_mouse_reset(void *) { psx_local_mouse_reset(); }

// Any type but 0 counts as analog. Type 3 does not come this way, because pad_ext_resolve resets
// the mouse for it instead.
void host_mouse_fold(void *, int valid, int type, uint16_t buttons, uint8_t *rx, uint8_t *ry) {
    psx_local_mouse_pad(valid, type != 0, buttons, rx, ry);
}

// Adding 16383, half the divisor, rounds to the nearest step: 64 still gives 0, 65 gives 1 and
// 16384 gives 128. Negative readings count as released.
uint32_t trigger_byte(int v) { return v <= 0 ? 0 : v >= 32767 ? 255 : (uint32_t)((v * 255 + 16383) / 32767); }

// Flag 1 means an open gamepad, 2 a left and 4 a right trigger, so a zero trigger byte can be told
// from a trigger the device lacks. pad_ext_resolve adds 8 for a mod source.
void host_extras(void *, int port, uint32_t *flags, uint32_t *lt, uint32_t *rt) {
    *flags = *lt = *rt = 0;
    if (port < 0 || port > 1) return;
    const PlayerInput &p = g_players[port];
    if (p.source_kind != PLAYER_SOURCE_GAMEPAD || !p.gamepad) return;
    *flags = 1;
    if (SDL_GamepadHasAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER)) {
        *flags |= 2;
        *lt = trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    }
    if (SDL_GamepadHasAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
        *flags |= 4;
        *rt = trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
    }
}

// A second capture of the same port, this time with sticks even for a digital pad. It can pass
// neutral as false because pad_ext_resolve calls it only while no guard is up.
bool host_pad(void *, int port, uint16_t *buttons, uint8_t sticks[4]) {
    if (port > 1) return false;
    PsxNetPad tmp;
    if (!capture_pad_slot_view(port, &tmp, false, true)) return false;
    *buttons = tmp.buttons;
    sticks[0] = tmp.lx, sticks[1] = tmp.ly, sticks[2] = tmp.rx, sticks[3] = tmp.ry;
    return true;
}

bool host_source_sample(void *, int port, VAVUveControllerState *state, int *released) {
    return mod_controller_source_sample((uint32_t)port, state, released);
}

// A removed source hands the port back to the host: a neutral frame and the SIO profile again.
int host_source_release(void *, int port, PsxNetPad *pad) {
    // Restores the connected and configuration state the source may have changed. The returned
    // mode then chooses the frame's type: 1 stays analog, anything else becomes digital.
    const int mode = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
    *pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, (uint8_t)(mode == 1 ? 1 : 0), 1};
    return mode;
}

// Expects pad->buttons to hold the merged local and source word already, as pad_ext_resolve
// arranges; that word goes to the policy and into the final frame.
void host_source_resolve(void *, int port, const VAVUveControllerState *s, int guard, PsxNetPad *pad) {
    // A disconnected source unplugs the SIO port as well, and its frame is marked valid 0.
    if (!mod_controller_source_connected((uint32_t)port)) {
        *pad = {(uint16_t)s->buttons, (uint8_t)s->lx, (uint8_t)s->ly, (uint8_t)s->rx, (uint8_t)s->ry,
                (uint8_t)(s->analog ? 1 : 0), 0};
        sio_set_pad_connected(port, 0);
        return;
    }
    uint8_t sticks[4] = {(uint8_t)s->lx, (uint8_t)s->ly, (uint8_t)s->rx, (uint8_t)s->ry};
    const PlayerInput &p = g_players[port];
    int d = effective_player_mode_for_sio(p, port);
    // A mod's mode override, when not negative, replaces the player's own mode.
    if (g_mod_controller_mode_override[port] >= 0) d = g_mod_controller_mode_override[port];
    // A source without analog data asks for mode 2, digital, whatever the player or the override
    // prefers.
    const int requested = s->analog ? d : 2;
    const PadSources sources = {1, 1, port == 0 && dev_any_input_enabled()};
    const int m = controller_policy_resolve_mode(port, port + 1, requested, sources, p, pad->buttons, sticks);
    uint8_t type = 1;
    // Even a policy answering 1 cannot turn a digital source into an analog pad, since it has no
    // sticks to report.
    if (!s->analog || m != 1) {
        type = 0;
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    }
    uint16_t buttons = pad->buttons;
    // Applied after the type is settled, so the guard silences the input without switching the pad
    // type.
    if (guard) {
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
        buttons = 0xFFFF;
    }
    *pad = {buttons, sticks[0], sticks[1], sticks[2], sticks[3], type, 1};
    sio_set_pad_connected(port, 1);
    const ModControllerPolicy &policy = g_mod_controller_policy[port];
    // With a policy its own flag decides; otherwise only a digital request turns configuration
    // off.
    sio_set_pad_config_capable(port, policy.policy ? (int)policy.config_capable : requested != 2);
}

bool host_pad_transform(void *, int port, const VAVUvePadFrame *in, const VAVUvePadOutput *previous,
                        VAVUvePadOutput *out) {
    return mod_pad_transform_run((uint32_t)port, in, previous, out);
}

// The entries are positional and must follow the member order of the table. The leading nullptr is
// the user pointer that pad_ext_resolve passes to each callback.
const PadExtCallbacks kHostCallbacks = {nullptr,          host_guard,          host_capture_local, host_source_sample,
                                        host_source_release, host_source_resolve, host_mouse_reset, host_mouse_fold,
                                        host_extras,      host_pad_transform,  host_pad};

}  // namespace

// Any word from 0 up replaces the whole chain for this VBlank, including 0, which is every button
// held; only a negative word means no override.
void sample_pad_into_sio(int override_word) {
    const HostSettings &set = host_settings();
    uint16_t scripted;
    // The scripted word is asked for only when the caller brought none, so an explicit override
    // wins.
    if (override_word < 0 && psx_selfcheck_mash_override(&scripted)) override_word = scripted;
    if (override_word >= 0) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(override_word);
        return;
    }
    // Clamps the setting to one or two ports; port 0 is sampled even if the setting is 0.
    const int n = set.offline_pad_count < 1 ? 1 : set.offline_pad_count > 2 ? 2 : set.offline_pad_count;
    for (int port = 0; port < n; port++) {
        // Without a transform the chain skips building its frame (and the host's second capture).
        PadExtCallbacks cb = kHostCallbacks;
        if (!mod_pad_transform_wanted((uint32_t)port)) cb.pad_transform = nullptr;
        PsxNetPad pad;
        // Nothing was captured for this port, so neither the SIO nor the self-check is given a
        // frame.
        if (!pad_ext_resolve(&cb, port, &pad)) continue;
        psx_pad_apply_to_sio((uint32_t)port, &pad);
        psx_selfcheck_note_pad((uint32_t)port, pad.buttons, pad.lx, pad.ly, pad.rx, pad.ry, pad.pad_type);
    }
}

// Drives port 0 only and, since no device is read, derives the left stick from the D-pad bits of
// the word.
void apply_input_override_to_sio(int word) {
    const uint16_t w = (uint16_t)word;
    sio_set_pad_state_slot(0, w);
    const PlayerInput &p = g_players[0];
    // Analog unless the player chose mode 2. All-device mode without a source of its own is analog
    // whatever pad_mode says.
    bool analog = (p.source_kind == PLAYER_SOURCE_NONE && dev_any_input_enabled()) || p.pad_mode != 2;
    if (g_mod_controller_policy[0].policy) {
        // Active low: with no direction held the four bits read 0xF0, so any other value is a
        // press. 0xFFEF leaves 0xE0, which is one.
        const bool dpad = (w & 0x00F0) != 0x00F0;
        const uint32_t m = analog ? 1 : 2;
        const VAVUveControllerPolicyState st = {48, 1, 0, m, m, 0, dpad, w, 0x80, 0x80, 0x80, 0x80};
        const int r = g_mod_controller_policy[0].policy(&st);
        // An answer other than 1 or 2 is logged and the mode worked out above stays.
        if (r == 1 || r == 2) analog = r == 1;
        else fprintf(stderr, "psxzorvek: mod controller policy returned invalid mode %u (player %u)\n", (unsigned)r, 1u);
    }
    uint8_t lx = 0x80, ly = 0x80;
    if (analog) {
        // Full deflection per direction, with right tested before left and down before up, so the
        // first named wins if both are held: 0xFFDF gives lx 255.
        lx = !(w & 0x0020) ? 255 : !(w & 0x0080) ? 0 : 0x80;
        ly = !(w & 0x0040) ? 255 : !(w & 0x0010) ? 0 : 0x80;
    }
    sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
    // A wheel reports type 2 in either mode; its stick bytes follow the D-pad only when analog was
    // chosen.
    const int type = p.wheel ? 2 : analog ? 1 : 0;
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, w, lx, ly, 0x80, 0x80, (uint8_t)type);
}
