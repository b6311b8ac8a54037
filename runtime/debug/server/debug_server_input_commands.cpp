// Pad scripting, input routes, save-state requests, session switches and host input commands.
#include <climits>
#include <cstdio>
#include <cstring>

#include "debug_server_handlers.h"
#include "debug_server_input.h"
#include "debug_server_reply.h"
#include "psx_hot_flags.h"
#include "psx_mod_plugin_api.h"
#include "psx_netplay.h"
#include "savestate.h"

namespace {

const char kConnectedError[] = "connected must be -1 (automatic), 0, or 1";
const char kPadTypeError[] = "pad_type must be -1 (automatic), 0, 1, or 2";

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Any whole number of the int range (the override clamps stick and trigger values itself).
bool read_number(int id, const char *line, const char *key, int def, int *out) {
    return debug_arg_int(id, line, key, def, INT_MIN, INT_MAX, out);
}

bool read_sticks(int id, const char *line, int sticks[4]) {
    static const char *const keys[4] = {"lx", "ly", "rx", "ry"};
    for (int i = 0; i < 4; i++)
        if (!read_number(id, line, keys[i], -1, &sticks[i])) return false;
    return true;
}

// A choice of lo..hi, refused with its own text when it is another number or no number.
bool read_choice(int id, const char *line, const char *key, int lo, int hi, const char *error, int *out) {
    *out = -1;
    const int got = json_read_int(line, key, out);
    if ((got == 0 || got == 1) && *out >= lo && *out <= hi) return true;
    debug_server_send_fail(id, error);
    return false;
}

// A plug-in's reply as the text of a JSON string: quotes and backslashes escaped, a line feed
// as backslash-n, other control characters dropped; cut before the first escape that would not fit.
void mod_reply_escape(const char *reply, char *out, size_t size) {
    size_t n = 0;
    for (const unsigned char *s = (const unsigned char *)reply; *s; s++) {
        char piece[2];
        size_t len = 1;
        if (*s == '"' || *s == '\\' || *s == '\n') {
            piece[0] = '\\';
            piece[1] = *s == '\n' ? 'n' : (char)*s;
            len = 2;
        } else if (*s < 0x20) {
            continue;
        } else {
            piece[0] = (char)*s;
        }
        if (n + len >= size) break;
        std::memcpy(out + n, piece, len);
        n += len;
    }
    out[n] = 0;
}

}  // namespace

void handle_press(int id, const char *line) {
    int connected, buttons, pad_type, frames, port, sticks[4];
    if (!read_choice(id, line, "connected", -1, 1, kConnectedError, &connected)) return;
    buttons = -1;
    const int has_buttons = json_read_int(line, "buttons", &buttons);
    if (has_buttons == 2) return debug_server_send_fail(id, "buttons must be a whole number from 0 to 2147483647");
    if (has_buttons < 0 || buttons < 0) return debug_server_send_fail(id, "missing buttons");
    if (!read_choice(id, line, "pad_type", -1, 2, kPadTypeError, &pad_type) ||
        !read_number(id, line, "frames", 2, &frames) || !read_number(id, line, "port", 1, &port) ||
        !read_sticks(id, line, sticks))
        return;
    if (port == 2) debug_input_set_port2(buttons, frames, connected);
    else debug_input_set_port1(buttons, frames, connected, pad_type, sticks);
    send_ok(id);
}

void handle_set_input(int id, const char *line) {
    int connected, sticks[4], lt, rt, pad_type, port;
    if (!read_choice(id, line, "connected", -1, 1, kConnectedError, &connected)) return;
    char layer[16] = "";
    uint32_t buttons = 0xFFFF;
    const int has_buttons = debug_arg_word(id, line, "buttons", &buttons);
    if (has_buttons < 0 || !read_sticks(id, line, sticks) || !read_number(id, line, "lt", -1, &lt) ||
        !read_number(id, line, "rt", -1, &rt) || debug_arg_text(id, line, "layer", layer, sizeof layer) < 0)
        return;
    if (strcmp(layer, "host") == 0) {
        debug_input_set_host_layer((uint16_t)(has_buttons ? buttons : 0xFFFF), sticks, lt, rt);
        return send_ok(id);
    }
    if (!has_buttons) return debug_server_send_fail(id, "missing buttons");
    if (!read_choice(id, line, "pad_type", -1, 2, kPadTypeError, &pad_type) || !read_number(id, line, "port", 1, &port))
        return;
    if (port == 2) {
        debug_input_set_port2((int)(buttons & 0xFFFF), 0, connected);
    } else {
        debug_input_set_port1((int)(buttons & 0x7FFFFFFF), 0, connected, pad_type, sticks);
        debug_input_set_triggers(lt, rt);
    }
    send_ok(id);
}

void handle_input_route_append(int id, const char *line) {
    const char *why = nullptr;
    int frames, buttons;
    if (!read_number(id, line, "frames", -1, &frames) || !read_number(id, line, "buttons", -1, &buttons)) return;
    if (!debug_input_route_append(frames, (uint32_t)buttons, &why)) return debug_server_send_fail(id, why);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, debug_input_route_steps());
}

void handle_input_route_start(int id, const char *line) {
    int port, at_frame, after_load;
    if (!read_number(id, line, "port", 1, &port) || !read_number(id, line, "at_frame", 0, &at_frame) ||
        !read_number(id, line, "after_load", 0, &after_load))
        return;
    uint64_t start = 0;
    int waiting = 0;
    const char *why = nullptr;
    if (!debug_input_route_start(port, at_frame, after_load, &start, &waiting, &why))
        return debug_server_send_fail(id, why);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%d,\"waiting_for_load\":%s,\"start_frame\":%llu}\n",
                          id, debug_input_route_steps(), port, waiting ? "true" : "false", (unsigned long long)start);
}

void handle_savestate(int id, const char *line) {
    int slot;
    if (!read_number(id, line, "slot", -1, &slot)) return;
    if (slot < 0) return debug_server_send_fail(id, "missing slot");
    if (slot > 11) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot, 11);
        return;
    }
    char op[16];
    const int has_op = debug_arg_text(id, line, "op", op, sizeof op);
    if (has_op < 0) return;
    if (has_op == 0) return debug_server_send_fail(id, "missing op");
    const bool save = strcmp(op, "save") == 0;
    if (!save && strcmp(op, "load") != 0) return debug_server_send_fail(id, "op must be save|load");
    char path[600];
    if (!save && savestate_slot_path(slot, path, sizeof path) && !savestate_slot_exists(slot)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d holds no save state\"}", id, slot);
        return;
    }
    int accepted = 0;
    if (psx_netplay_active()) {
        // The host's save or load is a barrier every peer joins.
        if (!psx_netplay_local_is_host()) return debug_server_send_fail(id, "savestate refused (netplay guest; host-only)");
        accepted = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!accepted)
        return debug_server_send_fail(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_turbo(int id, const char *line) {
    int v, on;
    if (!read_number(id, line, "enabled", -1, &v) || !read_number(id, line, "on", -1, &on)) return;
    if (v < 0) v = on;
    if (v < 0) return debug_server_send_fail(id, "missing enabled");
    debug_input_set_turbo(v != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_event_granularity(int id, const char *line) {
    char mode[32];
    const int has_mode = debug_arg_text(id, line, "mode", mode, sizeof mode);
    if (has_mode < 0) return;
    if (has_mode == 0) return debug_server_send_fail(id, "missing mode (conservative|normal)");
    psx_set_event_step_conservative(strcmp(mode, "conservative") == 0 ? 1u : 0u);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

// No mod plug-in registers debug commands in this build: every name is unknown.
void handle_mod_cmd(int id, const char *line) {
    char name[64];
    const int has_name = debug_arg_text(id, line, "name", name, sizeof name);
    if (has_name < 0) return;
    if (has_name == 0) return debug_server_send_fail(id, "name required");
    char args[1024] = "";
    if (debug_arg_text(id, line, "args", args, sizeof args) < 0) return;
    char reply[1024];
    const int result = psx_mod_run_command(name, args, reply, (int)sizeof reply);
    if (result == -1) return debug_server_send_fail(id, "unknown mod command");
    char text[2048];
    mod_reply_escape(reply, text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result, text);
}

void handle_debug_key(int id, const char *line) {
    int key;
    if (!read_number(id, line, "key", -1, &key)) return;
    const bool known = (key >= 0 && key <= 9) || (key >= 110 && key <= 112);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"state\":\"%s\"}", id,
                          known ? "unavailable (debug tools not built)" : "");
}
