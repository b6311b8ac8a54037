// JogCon force feedback: a constant-force and a spring effect on the wheel's haptic device.
#include "jogcon_ffb.h"

#include <SDL3/SDL_haptic.h>
#include <SDL3/SDL_init.h>

#include <cstdio>
#include <cstring>

#include "player_devices.h"

namespace {

// Drives a wheel's force feedback through SDL haptics. Opening a record uploads up to two effects
// at zero strength; each play command then rewrites those same effects by id and runs or stops
// them. The backend struct carries a pointer to the record as its context, so the record has to
// outlive the backend. A negative id marks an effect that is absent, and playback skips it.
uint8_t g_jogcon_ffb;
// Only update, run and stop go through this table; opening, creating effects and closing call SDL
// directly.
const PsxHapticCalls kSdlCalls = {SDL_UpdateHapticEffect, SDL_RunHapticEffect, SDL_StopHapticEffect, SDL_StopHapticEffects};
PsxHapticCalls s_calls = kSdlCalls;
constexpr uint32_t kEffectMs = 120;

SDL_HapticEffect constant_effect(int16_t level, uint32_t ms) {
    SDL_HapticEffect e;
    memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    // The force lies on the first axis alone, so the sign of level picks which way it pushes.
    e.constant.direction.dir[0] = 1;
    e.constant.length = ms;
    e.constant.level = level;
    return e;
}

SDL_HapticEffect spring_effect(int16_t coefficient, uint32_t ms) {
    SDL_HapticEffect e;
    memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_SPRING;
    e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    e.condition.length = ms;
    // Saturation is at its maximum on both sides, which leaves the coefficient to set the
    // strength. Equal coefficients make the pull symmetric around the centre.
    e.condition.right_sat[0] = 0xFFFF;
    e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = coefficient;
    e.condition.left_coeff[0] = coefficient;
    return e;
}

// Each command states both forces, and zero means stop. With level -3000 and spring 0, the
// constant effect is updated and run once for ms while the spring is stopped.
void backend_play(void *context, const PsxJogconFfb *cmd, uint32_t ms) {
    PsxJogconHaptic *rec = (PsxJogconHaptic *)context;
    if (!rec || !rec->device || !cmd) return;
    if (rec->constant_id >= 0) {
        if (cmd->level != 0) {
            SDL_HapticEffect e = constant_effect(cmd->level, ms);
            s_calls.update(rec->device, rec->constant_id, &e);
            s_calls.run(rec->device, rec->constant_id, 1);
        } else {
            s_calls.stop(rec->device, rec->constant_id);
        }
    }
    if (rec->spring_id >= 0) {
        if (cmd->spring != 0) {
            SDL_HapticEffect e = spring_effect(cmd->spring, ms);
            s_calls.update(rec->device, rec->spring_id, &e);
            s_calls.run(rec->device, rec->spring_id, 1);
        } else {
            s_calls.stop(rec->device, rec->spring_id);
        }
    }
}

void backend_stop(void *context) {
    PsxJogconHaptic *rec = (PsxJogconHaptic *)context;
    if (rec && rec->device) s_calls.stop_all(rec->device);
}

}  // namespace

void psx_jogcon_set_haptic_calls(const PsxHapticCalls *calls) { s_calls = calls ? *calls : kSdlCalls; }

int psx_jogcon_haptic_open(PsxJogconHaptic *rec, SDL_Joystick *joystick) {
    if (!rec) return 0;
    *rec = PsxJogconHaptic{};
    if (!joystick) return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && !SDL_InitSubSystem(SDL_INIT_HAPTIC)) return 0;
    SDL_Haptic *h = SDL_OpenHapticFromJoystick(joystick);
    if (!h) return 0;
    const uint32_t features = SDL_GetHapticFeatures(h);
    if (features & SDL_HAPTIC_CONSTANT) {
        SDL_HapticEffect e = constant_effect(0, kEffectMs);
        rec->constant_id = SDL_CreateHapticEffect(h, &e);
    }
    if (features & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e = spring_effect(0, kEffectMs);
        rec->spring_id = SDL_CreateHapticEffect(h, &e);
    }
    // Effect creation returns a negative id on failure, so this covers both a device without
    // either feature and one that refused the uploads.
    if (rec->constant_id < 0 && rec->spring_id < 0) {
        SDL_CloseHaptic(h);
        *rec = PsxJogconHaptic{};
        return 0;
    }
    // Set last, because playback takes a non-null device as the sign that the ids are usable.
    rec->device = h;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic *rec) {
    if (!rec) return;
    if (rec->device) {
        SDL_StopHapticEffects(rec->device);
        SDL_CloseHaptic(rec->device);
    }
    *rec = PsxJogconHaptic{};
}

PsxJogconFfbBackend *psx_jogcon_haptic_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *rec) {
    if (out) *out = {rec, backend_play, backend_stop};
    return out;
}

void psx_jogcon_ffb_set_player_enabled(int on) {
    const uint8_t want = on != 0;
    if (want == g_jogcon_ffb) return;
    g_jogcon_ffb = want;
    // Switching off also clears the stored forces, so no player keeps a stale level or spring;
    // switching on touches no player.
    if (!want)
        for (PlayerInput &p : g_players) {
            PsxJogconFfbBackend b;
            if (p.ffb_playing) psx_jogcon_haptic_backend(&b, &p.ffb_haptic)->stop(b.context);
            p.ffb_playing = 0;
            p.ffb_level = 0;
            p.ffb_spring = 0;
        }
    printf("psxzorvek: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", want ? "on" : "off");
}

int psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb; }
