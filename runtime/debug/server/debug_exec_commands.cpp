#include "debug_exec_commands.h"

#include "crash_trace.h"
#include "debug_host_hooks.h"
#include "debug_server.h"
#include "debug_server_reply.h"
#include "psx_machine.h"
#include "psx_segment_miss.h"

namespace {
char s_ce_text[49152];
char s_stack_text[24576];
}  // namespace

void handle_ping(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
                          "\"segment_miss_total\":%llu}",
                          id, (unsigned long long)psx_frame_count(), (unsigned long long)crash_trace_unknown_seq_get(),
                          (int)crash_trace_unknown_unique_count(), (unsigned long long)psx_segment_miss_total());
}

void handle_frame(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)psx_frame_count());
}

void handle_ce_profile(int id, const char *) {
    if (ce_profile_json(s_ce_text, (int)sizeof s_ce_text) <= 0) s_ce_text[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, s_ce_text);
}

void handle_stack_profile(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.stack_profile_json || host.stack_profile_json(s_stack_text, (int)sizeof s_stack_text) <= 0)
        s_stack_text[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, s_stack_text);
}

void handle_display_timing(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.display_timing_json) return debug_server_send_fail(id, "no host");
    char text[4096];
    host.display_timing_json(text, (int)sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

void handle_menu_host(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.menu_host_json) return debug_server_send_fail(id, "no host");
    char text[768];
    host.menu_host_json(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}
