// Widescreen readouts: the auto-UI prepass with its groups, and the once-per-frame column refill
// of the 2D-background streaming with its ring check.
#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "ws_auto_ui.h"
#include "ws_engine.h"

namespace {
constexpr size_t kUiGroupsReply = 512 * 1024;
}

void handle_ws_ui_groups(int id, const char *line) {
    (void)line;
    std::vector<char> buf;
    try {
        buf.resize(kUiGroupsReply);
    } catch (const std::bad_alloc &) {
        return debug_server_send_fail(id, "alloc failed");
    }
    int len = std::snprintf(buf.data(), buf.size(), "{\"id\":%d,\"ok\":true,", id);
    // The members go into what is left, short of the closing brace and the terminator.
    const int members = psx_ws_ui_groups_json(buf.data() + len, buf.size() - (size_t)len - 2);
    if (members > 0) len += members;
    else len--;   // no members: the comma goes
    buf[(size_t)len] = '}';
    buf[(size_t)len + 1] = 0;
    debug_server_send_line(buf.data());
}

// "on" of 0 or more switches the refill; "validate" above 0 compares each layer's ring with its
// tile map.
void handle_qelt_freshfix(int id, const char *line) {
    int on, validate;
    if (!debug_arg_int(id, line, "on", -1, INT_MIN, INT_MAX, &on) ||
        !debug_arg_int(id, line, "validate", 0, INT_MIN, INT_MAX, &validate))
        return;
    if (on >= 0) gpu_ws_qelt_set_freshfix(on);
    int32_t bad = -1;
    uint32_t total = 0;
    if (validate > 0) total = gpu_ws_qelt_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%u,\"validate_total\":%u,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_qelt_freshfix_get(), gpu_ws_qelt_refill_cols(), total, bad);
}
