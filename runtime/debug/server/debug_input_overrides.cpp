// The debug server's pad overrides and the input route, with the per-frame getters the host
// reads. State is file-static; commands write it and the host reads it on the emulation thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_frame_history.h"
#include "debug_server.h"
#include "debug_server_input.h"
#include "psx_machine.h"

namespace {

struct RouteStep {
    uint32_t frames;   // at least 1
    uint16_t buttons;
};

int s_input_override = -1;
int s_input_frames = 0;
int s_input_override_p2 = -1;
int s_input_frames_p2 = 0;
uint32_t s_axis_override = 0;
uint8_t s_axis_st[4] = {128, 128, 128, 128};
int s_pad_type_override = -1;
int s_pad_connected_override[2] = {-1, -1};
uint32_t s_trigger_override = 0;
int s_trigger_lt = 0, s_trigger_rt = 0;
uint32_t s_host_layer = 0;
uint16_t s_host_buttons = 0xFFFF;
uint8_t s_host_axes[4] = {128, 128, 128, 128};
uint8_t s_host_lt = 0, s_host_rt = 0;
uint32_t s_turbo_enabled = 0;
int s_fp_reset_on_load = 0;

RouteStep s_input_route[DEBUG_INPUT_ROUTE_STEPS];
uint32_t s_input_route_count = 0;
uint32_t s_input_route_index = 0;
uint32_t s_input_route_remaining = 0;
uint32_t s_input_route_active = 0;
uint32_t s_input_route_wait_load = 0;
uint64_t s_input_route_start_frame = 0;
int s_input_route_port = 1;

uint8_t stick_value(int v) { return v < 0 ? 128 : v > 255 ? 255 : (uint8_t)v; }
uint8_t trigger_value(int v) { return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v; }

// The route's word for port p this frame, or -1 when the route does not play on it.
int route_word(int port) {
    if (s_input_route_port != port || !s_input_route_active || s_input_route_index >= s_input_route_count ||
        s_input_route_wait_load || psx_frame_count() < s_input_route_start_frame)
        return -1;
    int b = s_input_route[s_input_route_index].buttons;
    if (s_input_route_remaining == 0) return b;
    if (--s_input_route_remaining == 0) {
        s_input_route_index++;
        if (s_input_route_index < s_input_route_count) s_input_route_remaining = s_input_route[s_input_route_index].frames;
        else s_input_route_active = 0;
    }
    return b;
}

int single_word(int *word, int *frames) {
    int v = *word;
    if (v < 0) return v;
    if (*frames > 0) {
        int n = (*frames)--;
        if (n == 1) *word = -1;
    }
    return v;
}

}  // namespace

int debug_server_get_input_override(void) {
    int r = route_word(1);
    return r >= 0 ? r : single_word(&s_input_override, &s_input_frames);
}

int debug_server_get_input_override_port2(void) {
    int r = route_word(2);
    return r >= 0 ? r : single_word(&s_input_override_p2, &s_input_frames_p2);
}

int debug_server_get_axis_override(uint32_t *sticks) {
    if (!s_axis_override) return 0;
    if (sticks)
        *sticks = (uint32_t)s_axis_st[0] | (uint32_t)s_axis_st[1] << 8 | (uint32_t)s_axis_st[2] << 16 |
                  (uint32_t)s_axis_st[3] << 24;
    return 1;
}

int debug_server_get_trigger_override(int *lt, int *rt) {
    if (!s_trigger_override) return 0;
    if (lt) *lt = s_trigger_lt;
    if (rt) *rt = s_trigger_rt;
    return 1;
}

int debug_server_get_host_pad(uint16_t *buttons, uint32_t *axes, uint8_t *lt, uint8_t *rt) {
    if (!s_host_layer) return 0;
    if (buttons) *buttons = s_host_buttons;
    if (axes)
        *axes = (uint32_t)s_host_axes[0] | (uint32_t)s_host_axes[1] << 8 | (uint32_t)s_host_axes[2] << 16 |
                (uint32_t)s_host_axes[3] << 24;
    if (lt) *lt = s_host_lt;
    if (rt) *rt = s_host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_pad_type_override; }

int debug_server_get_pad_connected_override(uint32_t port_index) {
    return port_index > 1 ? -1 : s_pad_connected_override[port_index];
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

int debug_server_note_savestate_loaded(void) {
    if (s_input_route_active && s_input_route_wait_load && s_input_route_count > 0) {
        s_input_route_wait_load = 0;
        s_input_route_index = 0;
        s_input_route_remaining = s_input_route[0].frames;
        s_input_route_start_frame = 0;
    }
    const int was = s_fp_reset_on_load;
    s_fp_reset_on_load = 0;
    if (was) debug_fp_reset();
    return was;
}

void debug_server_request_fp_reset_on_load(void) { s_fp_reset_on_load = 1; }

void debug_input_reset(void) {
    s_input_override = s_input_override_p2 = -1;
    s_input_frames = s_input_frames_p2 = 0;
    s_axis_override = 0;
    memset(s_axis_st, 128, sizeof s_axis_st);
    s_pad_type_override = -1;
    s_pad_connected_override[0] = s_pad_connected_override[1] = -1;
    s_trigger_override = 0;
    s_trigger_lt = s_trigger_rt = 0;
    s_host_layer = 0;
    s_host_buttons = 0xFFFF;
    memset(s_host_axes, 128, sizeof s_host_axes);
    s_host_lt = s_host_rt = 0;
    s_turbo_enabled = 0;
    s_fp_reset_on_load = 0;
    s_input_route_count = s_input_route_index = s_input_route_remaining = 0;
    s_input_route_active = s_input_route_wait_load = 0;
    s_input_route_start_frame = 0;
    s_input_route_port = 1;
}

void debug_input_read_initial_pad_type(void) {
    const char *text = getenv("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (!text || !*text) return;
    char *end = nullptr;
    long v = strtol(text, &end, 0);
    if (*end || end == text || v < 0 || v > 2) {
        fprintf(stderr, "psxzorvek: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", text);
        return;
    }
    s_pad_type_override = (int)v;
    s_input_override = 0xFFFF;
    s_input_frames = 0;
    s_axis_override = 1;
    memset(s_axis_st, 128, sizeof s_axis_st);
    printf("psxzorvek: debug cold-boot pad type=%ld\n", v);
    fflush(stdout);
}

void debug_input_set_port1(int buttons, int frames, int connected, int pad_type, const int sticks[4]) {
    s_pad_connected_override[0] = connected;
    s_pad_type_override = pad_type;
    s_input_override = buttons;
    s_input_frames = frames;
    s_axis_override = 0;
    for (int i = 0; i < 4; i++) {
        if (sticks[i] >= 0) s_axis_override = 1;
        s_axis_st[i] = stick_value(sticks[i]);
    }
}

void debug_input_set_port2(int buttons, int frames, int connected) {
    s_pad_connected_override[1] = connected;
    s_input_override_p2 = buttons & 0xFFFF;
    s_input_frames_p2 = frames;
}

void debug_input_set_triggers(int lt, int rt) {
    s_trigger_override = (lt >= 0 || rt >= 0) ? 1 : 0;
    s_trigger_lt = trigger_value(lt);
    s_trigger_rt = trigger_value(rt);
}

void debug_input_set_host_layer(uint16_t buttons, const int sticks[4], int lt, int rt) {
    s_host_buttons = buttons;
    for (int i = 0; i < 4; i++) s_host_axes[i] = stick_value(sticks[i]);
    s_host_lt = trigger_value(lt);
    s_host_rt = trigger_value(rt);
    s_host_layer = 1;
}

void debug_input_set_turbo(int on) { s_turbo_enabled = on ? 1 : 0; }

int debug_input_route_append(int frames, uint32_t buttons, const char **why) {
    if (s_input_route_active) return *why = "input route is active", 0;
    if (frames <= 0) return *why = "frames must be positive", 0;
    if (buttons > 0xFFFF) return *why = "buttons must be a 16-bit pad word", 0;
    if (s_input_route_count >= DEBUG_INPUT_ROUTE_STEPS) return *why = "input route is full", 0;
    RouteStep &s = s_input_route[s_input_route_count];
    s.buttons = (uint16_t)buttons;
    s.frames = (uint32_t)frames;
    s_input_route_count++;
    return 1;
}

int debug_input_route_start(int port, int at_frame, int after_load, uint64_t *start_frame, int *waiting,
                            const char **why) {
    if (s_input_route_count == 0) return *why = "input route is empty", 0;
    if (port != 1 && port != 2) return *why = "port must be 1 or 2", 0;
    if ((after_load != 0 && after_load != 1) || (after_load == 1 && at_frame > 0))
        return *why = "after_load must be 0 or 1 and cannot combine with at_frame", 0;
    s_input_route_port = port;
    if (port == 2) {
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
    } else {
        s_input_override = -1;
        s_input_frames = 0;
        s_axis_override = 0;
        s_pad_type_override = -1;
    }
    s_pad_connected_override[port - 1] = -1;
    s_input_route_index = 0;
    s_input_route_remaining = s_input_route[0].frames;
    if (at_frame > 0 && psx_frame_count() < (uint64_t)at_frame) {
        s_input_route_start_frame = (uint64_t)at_frame;
        s_input_route_wait_load = 0;
        s_input_route_active = 1;
        *start_frame = (uint64_t)at_frame;
        *waiting = 0;
        return 1;
    }
    s_input_route_start_frame = 0;
    s_input_route_wait_load = (uint32_t)after_load;
    s_input_route_active = 1;
    *start_frame = after_load ? 0 : psx_frame_count();
    *waiting = after_load;
    return 1;
}

uint32_t debug_input_route_steps(void) { return s_input_route_count; }

void debug_input_route_stop(void) { s_input_route_active = s_input_route_wait_load = s_input_route_remaining = 0; }

void debug_input_route_clear(void) {
    debug_input_route_stop();
    s_input_route_count = s_input_route_index = 0;
}

void debug_input_route_status(DebugInputRouteStatus *out) {
    *out = {(int)s_input_route_active, (int)s_input_route_wait_load, s_input_route_port, s_input_route_count,
            s_input_route_index, s_input_route_remaining};
}

void debug_input_clear(int port) {
    if (port == 0 || s_input_route_port == port) {
        debug_input_route_stop();
        s_input_route_index = 0;
    }
    if (port == 0 || port == 2) {
        s_pad_connected_override[1] = -1;
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
    }
    if (port == 2) return;
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_pad_type_override = -1;
    s_pad_connected_override[0] = -1;
    memset(s_axis_st, 128, sizeof s_axis_st);
    s_host_layer = 0;
    s_host_buttons = 0xFFFF;
    memset(s_host_axes, 128, sizeof s_host_axes);
    s_host_lt = s_host_rt = 0;
}

void debug_input_view(DebugInputView *out) {
    out->override_word = s_input_override;
    out->override_frames = s_input_frames;
    out->override_pad_type = s_pad_type_override;
    out->override_p2 = s_input_override_p2;
    out->override_p2_frames = s_input_frames_p2;
    out->axes_valid = s_axis_override != 0;
    out->host_layer = s_host_layer != 0;
    memcpy(out->axes, s_axis_st, 4);
    memcpy(out->host_axes, s_host_axes, 4);
    out->host_buttons = s_host_buttons;
    out->host_lt = s_host_lt;
    out->host_rt = s_host_rt;
}
