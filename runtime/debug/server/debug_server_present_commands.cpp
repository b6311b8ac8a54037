// Presentation commands: the present cadence kept by the video telemetry.
#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "video_telemetry.h"

void handle_perf(int id, const char *line) {
    char text[512];
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), text,
                                     sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}
