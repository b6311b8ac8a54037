// Pad status and input-route control: the console pads as the SIO presents them with the
// debug overrides laid over them, the route's status, stopping and clearing it.
#include <climits>
#include <cstdio>

#include "debug_server_handlers.h"
#include "debug_server_input.h"
#include "debug_server_reply.h"
#include "sio.h"

namespace {

const char *flag(int v) { return v ? "true" : "false"; }

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

int slot_json(char *out, size_t cap, int port) {
    uint8_t sticks[4], negcon[3];
    sio_get_pad_sticks(port, sticks);
    sio_get_pad_negcon(port, negcon);
    const int analog = sio_get_pad_analog(port);
    return snprintf(out, cap,
                    "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                    "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                    (unsigned)sio_get_pad_buttons_slot(port) & 0xFFFF, flag(sio_get_pad_connected(port)),
                    flag(analog != 0), analog, sticks[0], sticks[1], sticks[2], sticks[3], negcon[0], negcon[1],
                    negcon[2], flag(sio_get_pad_mode_locked(port)));
}

}  // namespace

void handle_pad_status(int id, const char *) {
    char slot0[256], slot1[256];
    slot_json(slot0, sizeof slot0, 0);
    slot_json(slot1, sizeof slot1, 1);
    DebugInputView v;
    debug_input_view(&v);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
        "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
        "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],"
        "\"host_lt\":%u,\"host_rt\":%u}\n",
        id, (unsigned)sio_get_pad_buttons(), slot0, slot1, v.override_word, v.override_frames, v.override_pad_type,
        v.override_p2, v.override_p2_frames, v.axes[0], v.axes[1], v.axes[2], v.axes[3], flag(v.axes_valid),
        flag(v.host_layer), (unsigned)v.host_buttons, v.host_axes[0], v.host_axes[1], v.host_axes[2], v.host_axes[3],
        v.host_lt, v.host_rt);
}

void handle_input_route_status(int id, const char *) {
    DebugInputRouteStatus s;
    debug_input_route_status(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%d,\"waiting_for_load\":%s,\"index\":%u,"
        "\"remaining\":%u}\n",
        id, flag(s.active), s.steps, s.port, flag(s.waiting_for_load), s.index, s.remaining);
}

void handle_input_route_stop(int id, const char *) {
    debug_input_route_stop();
    send_ok(id);
}

void handle_input_route_clear(int id, const char *) {
    debug_input_route_clear();
    send_ok(id);
}

void handle_clear_input(int id, const char *line) {
    int port;
    if (!debug_arg_int(id, line, "port", 0, INT_MIN, INT_MAX, &port)) return;
    debug_input_clear(port);
    send_ok(id);
}
