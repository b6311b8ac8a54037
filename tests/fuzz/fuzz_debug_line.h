// What the two debug request targets share: the line as the server takes it (cut at the first line
// end, at most 8191 bytes), the command it names, the handler run with the reply open, and the
// checks every reply passes: one JSON object that starts with the request's id, and a refusal for
// a number beyond the int range in a key that takes a bounded one.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_command_keys.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"

struct FuzzDebugLine {
    char line[8192];
    char name[64];
    int id;
};

inline void fuzz_debug_line(const uint8_t *data, size_t size, FuzzDebugLine *out) {
    const size_t n = size < sizeof out->line - 1 ? size : sizeof out->line - 1;
    memcpy(out->line, data, n);
    out->line[n] = 0;
    if (char *end = strchr(out->line, '\n')) *end = 0;
    out->name[0] = 0;
    if (!json_get_str(out->line, "cmd", out->name, sizeof out->name)) snprintf(out->name, sizeof out->name, "%s", out->line);
    out->id = json_get_int(out->line, "id", 0);
}

// A key of the command holding a whole number beyond the int range where the key takes a bounded
// one: the command must refuse the request.
inline bool fuzz_debug_must_refuse(const FuzzDebugLine &l) {
    for (const DebugCommandKey &k : kDebugCommandKeys) {
        if (strcmp(k.command, l.name) != 0 || k.kind != DEBUG_KEY_NUMBER) continue;
        int v;
        if (json_read_int(l.line, k.key, &v) == 2) return true;
    }
    return false;
}

// Runs the handler and checks its reply; aborts (a finding) when a check fails.
inline void fuzz_debug_run(const FuzzDebugLine &l) {
    const DebugServerHandler handler = debug_server_find_command(l.name);
    if (!handler) std::abort();
    debug_server_reply_begin();
    handler(l.id, l.line);
    debug_server_reply_end();
    uint64_t len = 0;
    const char *data = debug_server_reply_data(&len);
    const std::string reply = data ? std::string(data, len) : std::string();
    char head[32];
    snprintf(head, sizeof head, "{\"id\":%d,\"ok\":", l.id);
    if (reply.compare(0, strlen(head), head) != 0) std::abort();
    // Texts from the request are echoed byte for byte (UTF-8 or not): the structure is checked.
    std::string ascii = reply;
    for (char &c : ascii)
        if ((unsigned char)c >= 0x80) c = '?';
    const nlohmann::json j = nlohmann::json::parse(ascii, nullptr, false);
    if (j.is_discarded() || !j.is_object()) std::abort();
    if (fuzz_debug_must_refuse(l) && j.value("ok", true)) std::abort();
}
