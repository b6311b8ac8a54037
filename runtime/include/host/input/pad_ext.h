// Per-VBlank sampling of the host pads into the SIO ports through the pad extension chain,
// a host-independent routine reaching the host through a callback table.
#pragma once
#include <cstdint>

#include "psx_net_pad.h"

// Seven 32-bit fields give the 28 bytes that a static_assert in mod_pad_sources.h checks, so
// adding or removing one stops the build there.
struct VAVUveControllerState {
    uint32_t struct_size, buttons, lx, ly, rx, ry, analog;
};
struct VAVUvePadFrame {
    uint32_t struct_size, player, buttons, lx, ly, rx, ry, pad_type, host_flags, left_trigger, right_trigger;
};
// pad_type is the number t that VAVUvePadTransform tests as bit t of allowed_types: a mask of 5
// (binary 101) allows types 0 and 2.
struct VAVUvePadOutput {
    uint32_t struct_size, buttons, pad_type, lx, ly, rx, ry, negcon_first, negcon_second, negcon_third;
};

struct PadExtCallbacks {
    // Handed to each callback as its first argument, so the host can reach its own state without
    // globals.
    void *user;
    bool (*guard_active)(void *user);
    bool (*capture_local)(void *user, int port, PsxNetPad *pad, int guard);
    bool (*source_sample)(void *user, int port, VAVUveControllerState *state, int *released);
    int (*source_release)(void *user, int port, PsxNetPad *pad);
    void (*source_resolve)(void *user, int port, const VAVUveControllerState *state, int guard, PsxNetPad *pad);
    void (*mouse_reset)(void *user);
    // rx and ry are changed in place, which is how a mouse policy can overwrite the right stick.
    void (*mouse_fold)(void *user, int valid, int type, uint16_t buttons, uint8_t *rx, uint8_t *ry);
    void (*host_extras)(void *user, int port, uint32_t *flags, uint32_t *left_trigger, uint32_t *right_trigger);
    bool (*pad_transform)(void *user, int port, const VAVUvePadFrame *in, const VAVUvePadOutput *previous,
                          VAVUvePadOutput *out);
    bool (*host_pad)(void *user, int port, uint16_t *buttons, uint8_t sticks[4]);
};

struct PadExtLiveState {
    uint32_t override_active, headless, netplay_active, netplay_resim, selfcheck_locked, selfcheck_resim,
        render_pass_active, savestate_menu_open, rewind_open, input_guard_active, ui_capture_active;
};

int pad_ext_resolve(const PadExtCallbacks *cb, int port, PsxNetPad *pad);
bool pad_ext_live(const PadExtLiveState *s);
// The parameter is an int because -1 means no override in vblank_input.h, while 0xFFFF is a real
// active-low word with nothing pressed.
void sample_pad_into_sio(int override_word);
// Forces port 0 to a pad word (the low 16 bits).
void apply_input_override_to_sio(int word);
