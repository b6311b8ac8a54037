// Host input and pause commands: a key, a gamepad button or the mouse, posted into the host's
// event queue like a player's input (consumed at the host's next event poll), the pause stack,
// the display aspect the host presents at and the size of its window.
#include <climits>

#include "debug_host_hooks.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"

namespace {

void send_ok(int id, bool ok) { debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false"); }

bool read_number(int id, const char *line, const char *key, int def, int *out) {
    return debug_arg_int(id, line, key, def, INT_MIN, INT_MAX, out);
}

// "down" 0 or above posts one event; absent or negative posts a press, then its release.
void press_or_release(int id, const char *line, int (*push)(const char *name, int down)) {
    char name[64] = "";
    int down;
    if (debug_arg_text(id, line, "name", name, sizeof name) < 0 || !read_number(id, line, "down", -1, &down)) return;
    if (!push) return send_ok(id, false);
    if (down >= 0) return send_ok(id, push(name, down != 0) != 0);
    if (!push(name, 1)) return send_ok(id, false);
    send_ok(id, push(name, 0) != 0);
}

}  // namespace

void handle_host_key(int id, const char *line) { press_or_release(id, line, debug_host_hooks().push_key); }

void handle_host_button(int id, const char *line) { press_or_release(id, line, debug_host_hooks().push_button); }

void handle_host_mouse(int id, const char *line) {
    int x, y, wheel;
    if (!read_number(id, line, "x", 0, &x) || !read_number(id, line, "y", 0, &y) || !read_number(id, line, "wheel", 0, &wheel))
        return;
    const DebugHostHooks &host = debug_host_hooks();
    send_ok(id, host.push_mouse && host.push_mouse((float)x, (float)y, wheel) != 0);
}

// "on" 1 pushes a debug hold, 0 pops the newest; anything else only reports the depth.
void handle_host_pause(int id, const char *line) {
    int on;
    if (!read_number(id, line, "on", -1, &on)) return;
    const DebugHostHooks &host = debug_host_hooks();
    bool ok = true;
    if (on == 1) ok = host.pause_push && host.pause_push("debug") != 0;
    else if (on == 0 && host.pause_pop) host.pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, ok ? "true" : "false",
                          host.pause_depth ? host.pause_depth() : 0);
}

// A fixed display aspect (terms 1..99, at least 4:3), or an adaptive one with "adaptive" set.
void handle_display_aspect(int id, const char *line) {
    int num, den, adaptive;
    if (!read_number(id, line, "num", -1, &num) || !read_number(id, line, "den", -1, &den) ||
        !read_number(id, line, "adaptive", 0, &adaptive))
        return;
    adaptive = adaptive != 0 ? 1 : 0;
    const DebugHostHooks &host = debug_host_hooks();
    if (num < 1 || den < 1 || !host.display_aspect || !host.display_aspect((unsigned)num, (unsigned)den, adaptive))
        return debug_server_send_fail(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_window_size(int id, const char *line) {
    int w, h;
    if (!read_number(id, line, "w", -1, &w) || !read_number(id, line, "h", -1, &h)) return;
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.window_size || !host.window_size(w, h))
        return debug_server_send_fail(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}
