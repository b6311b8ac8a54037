// Per-port controller presentation policy offered to mods: a callback that decides, frame by
// frame, whether the pad presents as analog (1) or digital (2).
#pragma once
#include <cstdint>

struct PlayerInput;

struct VAVUveControllerPolicyState {
    uint32_t struct_size;   // 48
    uint32_t player, port, requested_mode, current_mode, left_stick_moved, dpad_active;
    uint32_t buttons, lx, ly, rx, ry;
};

struct PadSources {
    uint8_t has_source, keyboard, all_device;
};

struct ModControllerPolicy {
    int (*policy)(const VAVUveControllerPolicyState *);
    uint32_t initial_mode;   // 1 or 2
    uint32_t config_capable;
};

extern ModControllerPolicy g_mod_controller_policy[2];

int psx_mod_set_controller_presentation_policy(uint32_t player, int (*policy)(const void *), uint32_t initial_mode,
                                               int config_capable);
int controller_policy_resolve_mode(int port, int player, int mode, const PadSources &sources, const PlayerInput &p,
                                   uint16_t buttons, const uint8_t sticks[4]);
// Both entries back to no callback, initial mode 1, not configuration-capable (each session).
void controller_policy_reset(void);
