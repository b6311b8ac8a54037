// Whether the debug server runs: the session's request flag (set by the built-in debug-server
// plug-in, cleared at every session start), overridden by PSX_DEBUG_SERVER when it is exactly
// "1" or "0" (any other value is ignored). Nothing listens unless one of them asks.
#include <string>

#include "debug_server.h"
#include "psx_env.h"

namespace {

int s_requested = 0;

// 1 or 0 for the two values that override the request, -1 otherwise.
int env_override() {
    std::string v = psx_env_text("PSX_DEBUG_SERVER", "");
    if (v == "1") return 1;
    if (v == "0") return 0;
    return -1;
}

}  // namespace

int debug_server_request(int flag) {
    s_requested = flag != 0;
    return s_requested;
}

int debug_server_requested(void) {
    int o = env_override();
    return o >= 0 ? o : s_requested;
}

void debug_server_apply_request(int port) {
    int running = 0;
    debug_server_get_status(&running, nullptr, nullptr);
    int want = debug_server_requested();
    if (want && !running) debug_server_init(port);
    else if (!want && running) debug_server_shutdown();
}
