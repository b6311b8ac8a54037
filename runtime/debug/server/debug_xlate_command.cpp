// "xlate": {"sub": "stats" (default), "reload", "vpatch", "glyph", "todo" or anything else for
// the whole capture inventory}; the translator's JSON goes under "xlate".
#include "debug_xlate_command.h"

#include <vector>

#include "debug_server_reply.h"
#include "text_xlate.h"

namespace {
constexpr int kXlateReplyBytes = 1 << 20;
}

void handle_xlate(int id, const char *line) {
    char sub[64] = "stats";
    if (debug_arg_text(id, line, "sub", sub, sizeof sub) < 0) return;
    std::vector<char> json(kXlateReplyBytes);
    text_xlate_debug_json(sub, json.data(), kXlateReplyBytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, json.data());
}
