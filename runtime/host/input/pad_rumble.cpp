// Per-VBlank rumble: the SIO's motor values to SDL gamepad rumble (re-sent each frame with a
// short duration so they stop by themselves when frames stop), and the JogCon motor command
// to the wheel's haptic effects.
#include "pad_rumble.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <cstdlib>

#include "host_settings.h"
#include "player_devices.h"
#include "sio.h"

// Rumble asked for by mods, one entry per slot; vblank is compared with the counter below to let
// old requests lapse.
PadModRumble g_mod_rumble[2];
uint64_t g_rumble_vblank;

namespace {

// A frame at 60 Hz lasts about 17 ms, so an effect is renewed several times before its 100 ms are
// over and does not flutter when one VBlank comes late.
constexpr uint32_t kRumbleMs = 100;
constexpr uint32_t kFfbMs = 120;
// A request stamped at count 100 still holds at 107 and is dropped at 108.
constexpr uint64_t kModRumbleVblanks = 7;

int s_trace = -1;   // -1 not read yet
// True even for PSX_RUMBLE_TRACE=0: the variable's presence keeps headless rumble steps running,
// its value only switches the log.
bool s_env_present;

// The environment is read once, so a later change has no effect until the test reset. An empty
// value, or one starting with 0, leaves the trace off.
void read_trace_switch(void) {
    if (s_trace >= 0) return;
    const char *v = getenv("PSX_RUMBLE_TRACE");
    s_env_present = v != nullptr;
    s_trace = v && *v && *v != '0';
}

void jogcon_step(int slot, PlayerInput &p) {
    if (!psx_jogcon_ffb_player_enabled() || sio_get_pad_analog(slot) != 2) return;
    uint8_t command = 0, strength = 0;
    sio_get_pad_jogcon_motor(slot, &command, &strength);
    // One attempt for each opened device, whether it works or not; close_player clears the mark so
    // the next device gets its own.
    if (p.gamepad && !p.haptic_tried) {
        p.haptic_tried = 1;
        if (psx_jogcon_haptic_open(&p.ffb_haptic, SDL_GetGamepadJoystick(p.gamepad)))
            printf("psxzorvek runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", slot + 1,
                   p.ffb_haptic.constant_id >= 0 ? "yes" : "no", p.ffb_haptic.spring_id >= 0 ? "yes" : "no");
    }
    const int k = command & 0xF;
    // Strength 0 to 15 is scaled to 0 to 32767: 5 gives 10922 and 15 exactly 32767, so the value
    // and its negative both fit in int16_t.
    const int magnitude = (strength & 0xF) * 32767 / 15;
    PsxJogconFfb cmd = {0, 0};
    PsxJogconFfbBackend b;
    psx_jogcon_haptic_backend(&b, &p.ffb_haptic);
    if (k && magnitude) {
        // Commands 1 and 2 push in opposite directions with a constant force, 3 to 15 use the
        // spring. The invert setting affects the constant force alone.
        if (k <= 2) {
            int level = k == 1 ? magnitude : -magnitude;
            if (host_settings().jogcon_ffb_invert) level = -level;
            cmd.level = (int16_t)level;
        } else {
            cmd.spring = (int16_t)magnitude;
        }
        b.play(b.context, &cmd, kFfbMs);
        p.ffb_playing = 1;
    } else if (p.ffb_playing) {
        b.stop(b.context);
        p.ffb_playing = 0;
    }
    // The player record keeps these as uint16_t, so both sides are cast; a level of -1 is stored
    // as 65535 and would otherwise look changed on each VBlank.
    const bool changed = (uint16_t)cmd.level != p.ffb_level || (uint16_t)cmd.spring != p.ffb_spring;
    p.ffb_level = (uint16_t)cmd.level;
    p.ffb_spring = (uint16_t)cmd.spring;
    if (s_trace && changed)
        printf("psxzorvek ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", slot + 1, command,
               strength, cmd.level, (unsigned)(uint16_t)cmd.spring, p.gamepad ? "wheel" : "none");
}

void motor_step(int slot, PlayerInput &p) {
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(slot, &small, &large);
    PadModRumble &mod = g_mod_rumble[slot];
    if (mod.pending && g_rumble_vblank - mod.vblank > kModRumbleVblanks) mod.pending = 0;
    if (mod.pending) {
        // A mod can only add to the game's rumble: the small motor is switched on if idle, the
        // large one takes the stronger value.
        if (mod.on && !small) small = 255;
        if (large < mod.strength) large = mod.strength;
    }
    const bool changed = small != p.rumble_small || large != p.rumble_large;
    if (p.gamepad) {
        // A running motor is sent again on every VBlank, silence only once, on the change to zero.
        if (changed || small || large) {
            const uint32_t ms = (small || large) ? kRumbleMs : 0;
            // Multiplying by 257 stretches 0..255 over the full 16 bits, 255 becoming 65535, while
            // the small motor is just on or off. A rejection is logged once per opened device
            // through rumble_flag_b.
            if (!SDL_RumbleGamepad(p.gamepad, (Uint16)(large * 257), small ? 0xFFFF : 0, ms) && !p.rumble_flag_b) {
                p.rumble_flag_b = 1;
                fprintf(stderr, "psxzorvek runtime: controller for slot %d rejected rumble: %s\n", slot + 1,
                        SDL_GetError());
            }
        }
        if (s_trace && changed) printf("psxzorvek rumble: slot=%d small=%u large=%u\n", slot + 1, small, large);
    } else if (s_trace && changed) {
        printf("psxzorvek rumble: slot=%d small=%u large=%u host=none\n", slot + 1, small, large);
    }
    p.rumble_small = small;
    p.rumble_large = large;
    p.rumble_flag_a = 1;
}

}  // namespace

void pad_rumble_vblank(bool headless) {
    read_trace_switch();
    // Leaving here also holds the VBlank counter still, so mod requests do not age in the
    // meantime.
    if (headless && !s_env_present) return;
    g_rumble_vblank++;
    for (int slot = 0; slot < 2; slot++) {
        jogcon_step(slot, g_players[slot]);
        motor_step(slot, g_players[slot]);
    }
}

void pad_rumble_test_reset(void) {
    // Makes the next VBlank read the environment again.
    s_trace = -1;
    for (PadModRumble &m : g_mod_rumble) m = {};
}
