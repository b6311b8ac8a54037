// The host calls the session makes, through the table the runtime host and psxrun fill; each
// empty entry has a plain fallback so that a session also runs under a test or a tool.
#include <cstring>

#include "netplay_session_internal.h"
#include "znet_platform.h"

namespace {
PsxNetplayHostHooks s_hooks;
const char kNoIdentity[] = "0000000000000000000000000000000000000000000000000000000000000000";
}  // namespace

extern "C" {
void psx_netplay_set_host_hooks(const PsxNetplayHostHooks *hooks) { s_hooks = hooks ? *hooks : PsxNetplayHostHooks{}; }
// Kept for the rollback glue and the lobby, which reach the host's clock and snapshot-load work.
const PsxNetplayHostHooks *psx_netplay_host_hooks(void) { return &s_hooks; }
}

void np_host_sleep_ms(unsigned ms) {
    if (s_hooks.sleep_ms) s_hooks.sleep_ms(ms);
    else znet_os_sleep_micros(ms * 1000u);
}

uint64_t np_host_mono_ms(void) { return s_hooks.mono_ms ? s_hooks.mono_ms() : znet_os_monotonic_ms(); }

void np_host_force_sw_gpu(void) {
    if (s_hooks.force_sw_gpu) s_hooks.force_sw_gpu(0, 0);
}

const char *np_host_build_identity(void) {
    const char *id = s_hooks.build_identity ? s_hooks.build_identity() : nullptr;
    return id && std::strlen(id) == 64 ? id : kNoIdentity;
}
