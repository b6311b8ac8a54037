// The frame trace as a debug reply: its counters and one export ("chrome" for the trace-event
// file, JSON otherwise) inserted as it is.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "frame_trace.h"

void handle_frame_trace(int id, const char *line) {
    int max;
    char format[16] = "json";
    // Both argument helpers receive the id, and a failure here returns without a further reply.
    // The lower bound of 0 keeps the later casts of max to unsigned from wrapping.
    if (!debug_arg_int_clamped(id, line, "max", 240, 0, INT_MAX, &max) ||
        debug_arg_text(id, line, "format", format, sizeof format) < 0)
        return;
    const bool chrome = std::strcmp(format, "chrome") == 0;
    int (*const exporter)(char *, int, unsigned) = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // Sizing call: with no buffer the exporter only returns the text length, without the
    // terminator, which is why one byte is added to the allocation and to the size passed the
    // second time.
    const int length = exporter(nullptr, 0, (unsigned)max);
    if (length <= 0) return debug_server_send_fail(id, "frame trace export failed");
    char *trace = static_cast<char *>(std::malloc((size_t)length + 1));
    if (!trace) return debug_server_send_fail(id, "out of memory");
    exporter(trace, length + 1, (unsigned)max);
    // The format is the caller's own text, echoed even when it selected the JSON default, so it is
    // escaped before it goes between quotes.
    char format_text[112];
    json_escape_string(format_text, sizeof format_text, format);
    char head[384];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                  "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":",
                  id, psx_frame_trace_enabled(), psx_frame_trace_capacity(),
                  (unsigned long long)psx_frame_trace_committed(), (unsigned long long)psx_frame_trace_dropped(),
                  (unsigned long long)psx_frame_trace_missing(), format_text, max);
    std::string reply = head;
    reply += trace;
    reply += "}";
    std::free(trace);
    debug_server_send_line(reply.c_str());
}
