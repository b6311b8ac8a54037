// Dynamic resolution: the driver's state, and a level pinned or released.
#include <climits>

#include "debug_host_hooks.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"

void handle_dynres(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.dynres_status_json) return debug_server_send_fail(id, "no host");
    char text[2048];
    host.dynres_status_json(text, (int)sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

void handle_dynres_force(int id, const char *line) {
    int scale;
    if (!debug_arg_int(id, line, "scale", -1, INT_MIN, INT_MAX, &scale)) return;
    if (scale < 0) return debug_server_send_fail(id, "need scale (0 releases)");
    const DebugHostHooks &host = debug_host_hooks();
    const int level = host.dynres_force ? host.dynres_force(scale) : -1;
    if (level < 0) return debug_server_send_fail(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}
