// Runs one debug command in-process (as debug_server_poll would) and returns its reply text.
#pragma once
#include <string>

#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "psx_install.h"

// Calls run() with the reply open, as the server runs a handler (in a runtime installed as the
// program's is); the reply as the wire carries it, line breaks included.
template <typename F> std::string debug_capture_wire_reply(F run) {
    psx_runtime_install();
    debug_server_reply_begin();
    run();
    debug_server_reply_end();
    uint64_t len = 0;
    const char *d = debug_server_reply_data(&len);
    return d ? std::string(d, len) : std::string();
}

// The same without its final line breaks.
template <typename F> std::string debug_capture_reply(F run) {
    std::string out = debug_capture_wire_reply(run);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline std::string debug_run_wire_line(const char *name, const std::string &line) {
    DebugServerHandler h = debug_server_find_command(name);
    if (!h) return "(unknown)";
    return debug_capture_wire_reply([&] { h(json_get_int(line.c_str(), "id", 0), line.c_str()); });
}

inline std::string debug_run_line(const char *name, const std::string &line) {
    std::string out = debug_run_wire_line(name, line);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}
