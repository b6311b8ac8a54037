// Pad scripting, input routes, save-state requests, session switches and host input commands.
#include <cstdio>
#include <cstring>

#include "debug_server_handlers.h"
#include "debug_server_input.h"
#include "debug_server_reply.h"
#include "psx_hot_flags.h"
#include "psx_netplay.h"
#include "savestate.h"

namespace {

const char kConnectedError[] = "connected must be -1 (automatic), 0, or 1";
const char kPadTypeError[] = "pad_type must be -1 (automatic), 0, 1, or 2";

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void read_sticks(const char *line, int sticks[4]) {
    static const char *const keys[4] = {"lx", "ly", "rx", "ry"};
    for (int i = 0; i < 4; i++) sticks[i] = json_get_int(line, keys[i], -1);
}

bool valid_connected(int c) { return c >= -1 && c <= 1; }
bool valid_pad_type(int t) { return t >= -1 && t <= 2; }

}  // namespace

void handle_press(int id, const char *line) {
    const int connected = json_get_int(line, "connected", -1);
    if (!valid_connected(connected)) return debug_server_send_fail(id, kConnectedError);
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return debug_server_send_fail(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (!valid_pad_type(pad_type)) return debug_server_send_fail(id, kPadTypeError);
    const int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        debug_input_set_port2(buttons, frames, connected);
    } else {
        int sticks[4];
        read_sticks(line, sticks);
        debug_input_set_port1(buttons, frames, connected, pad_type, sticks);
    }
    send_ok(id);
}

void handle_set_input(int id, const char *line) {
    const int connected = json_get_int(line, "connected", -1);
    if (!valid_connected(connected)) return debug_server_send_fail(id, kConnectedError);
    char layer[16], text[32];
    const bool has_buttons = json_get_str(line, "buttons", text, sizeof text) != nullptr;
    const uint32_t buttons = json_get_hex(line, "buttons", 0xFFFF);
    int sticks[4];
    read_sticks(line, sticks);
    const int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
    if (json_get_str(line, "layer", layer, sizeof layer) && strcmp(layer, "host") == 0) {
        debug_input_set_host_layer((uint16_t)(has_buttons ? buttons : 0xFFFF), sticks, lt, rt);
        return send_ok(id);
    }
    if (!has_buttons) return debug_server_send_fail(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (!valid_pad_type(pad_type)) return debug_server_send_fail(id, kPadTypeError);
    if (json_get_int(line, "port", 1) == 2) {
        debug_input_set_port2((int)(buttons & 0xFFFF), 0, connected);
    } else {
        debug_input_set_port1((int)(buttons & 0x7FFFFFFF), 0, connected, pad_type, sticks);
        debug_input_set_triggers(lt, rt);
    }
    send_ok(id);
}

void handle_input_route_append(int id, const char *line) {
    const char *why = nullptr;
    if (!debug_input_route_append(json_get_int(line, "frames", -1), (uint32_t)json_get_int(line, "buttons", -1), &why))
        return debug_server_send_fail(id, why);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, debug_input_route_steps());
}

void handle_input_route_start(int id, const char *line) {
    const int port = json_get_int(line, "port", 1);
    uint64_t start = 0;
    int waiting = 0;
    const char *why = nullptr;
    if (!debug_input_route_start(port, json_get_int(line, "at_frame", 0), json_get_int(line, "after_load", 0), &start,
                                 &waiting, &why))
        return debug_server_send_fail(id, why);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%d,\"waiting_for_load\":%s,\"start_frame\":%llu}\n",
                          id, debug_input_route_steps(), port, waiting ? "true" : "false", (unsigned long long)start);
}

void handle_savestate(int id, const char *line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) return debug_server_send_fail(id, "missing slot");
    if (slot > 11) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot, 11);
        return;
    }
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return debug_server_send_fail(id, "missing op");
    const bool save = strcmp(op, "save") == 0;
    if (!save && strcmp(op, "load") != 0) return debug_server_send_fail(id, "op must be save|load");
    char path[600];
    if (!save && savestate_slot_path(slot, path, sizeof path) && !savestate_slot_exists(slot)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d holds no save state\"}", id, slot);
        return;
    }
    int accepted = 0;
    if (psx_netplay_active()) {
        // Synchronised saves and loads come with the netplay session; until then a host's
        // request is refused like any other that cannot be carried out.
        if (!psx_netplay_local_is_host()) return debug_server_send_fail(id, "savestate refused (netplay guest; host-only)");
    } else {
        accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!accepted)
        return debug_server_send_fail(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_turbo(int id, const char *line) {
    int v = json_get_int(line, "enabled", -1);
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return debug_server_send_fail(id, "missing enabled");
    debug_input_set_turbo(v != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_event_granularity(int id, const char *line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode))
        return debug_server_send_fail(id, "missing mode (conservative|normal)");
    psx_set_event_step_conservative(strcmp(mode, "conservative") == 0 ? 1u : 0u);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

// No mod plug-in registers debug commands in this build: every name is unknown.
void handle_mod_cmd(int id, const char *line) {
    char name[64];
    if (!json_get_str(line, "name", name, sizeof name)) return debug_server_send_fail(id, "name required");
    debug_server_send_fail(id, "unknown mod command");
}

void handle_debug_key(int id, const char *line) {
    const int key = json_get_int(line, "key", -1);
    const bool known = (key >= 0 && key <= 9) || (key >= 110 && key <= 112);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"state\":\"%s\"}", id,
                          known ? "unavailable (debug tools not built)" : "");
}
