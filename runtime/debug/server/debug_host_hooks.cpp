#include "debug_host_hooks.h"

namespace {
DebugHostHooks s_hooks;
}

void debug_server_set_host_hooks(const DebugHostHooks *hooks) { s_hooks = hooks ? *hooks : DebugHostHooks{}; }
const DebugHostHooks &debug_host_hooks(void) { return s_hooks; }
