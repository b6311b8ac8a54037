// JogCon force feedback on a steering wheel through SDL haptics, and the conversion of raw
// SDL stick positions into DualShock stick bytes.
#pragma once
#include <cstdint>

struct SDL_Haptic;
struct SDL_Joystick;

struct PsxJogconFfb {
    int16_t level;    // constant force; 0 stops it, the sign is the direction
    int16_t spring;   // spring coefficient; 0 stops it
};

struct PsxJogconHaptic {
    SDL_Haptic *device = nullptr;
    int32_t constant_id = -1;
    int32_t spring_id = -1;
};

struct PsxJogconFfbBackend {
    void *context;
    void (*play)(void *context, const PsxJogconFfb *cmd, uint32_t duration_ms);
    void (*stop)(void *context);
};

// The haptic calls play and stop make (SDL by default), so they can be recorded.
union SDL_HapticEffect;
struct PsxHapticCalls {
    bool (*update)(SDL_Haptic *h, int effect, const SDL_HapticEffect *data);
    bool (*run)(SDL_Haptic *h, int effect, uint32_t iterations);
    bool (*stop)(SDL_Haptic *h, int effect);
    bool (*stop_all)(SDL_Haptic *h);
};
// Null restores SDL.
void psx_jogcon_set_haptic_calls(const PsxHapticCalls *calls);

int psx_jogcon_haptic_open(PsxJogconHaptic *rec, SDL_Joystick *joystick);
void psx_jogcon_haptic_close(PsxJogconHaptic *rec);
PsxJogconFfbBackend *psx_jogcon_haptic_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *rec);
void psx_jogcon_ffb_set_player_enabled(int on);
int psx_jogcon_ffb_player_enabled(void);

void psx_stick_to_dualshock(int x, int y, int dead_zone, int anti_dead_zone, uint8_t *out_x, uint8_t *out_y);
