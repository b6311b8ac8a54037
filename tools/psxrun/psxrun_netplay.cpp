#include "psxrun_netplay.h"

#include <cstdio>

#include "host_netplay_glue.h"
#include "psx_build_identity.h"
#include "psx_log.h"
#include "znet_platform.h"

namespace {

// The link waits at most this long for the peer (it may start a while after this process).
const uint64_t kLinkWaitMs = 60000;

const char *build_identity(void) { return PSX_BUILD_IDENTITY; }

}  // namespace

int psxrun_netplay_run(const PsxRunNetplay &net, CPUState *cpu) {
    const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = nullptr, .force_sw_gpu = nullptr,
                                       .rb_snap_loaded = nullptr, .build_identity = build_identity};
    psx_netplay_set_host_hooks(&hooks);
    psx_netplay_cold_reset();
    const int code = psx_netplay_start(&net.cfg);
    if (code != 0) {
        psx_log_line(stderr, "psxrun", "%s", netplay_start_failure(code, net.cfg));
        return 1;
    }
    psx_netplay_bind_cpu(cpu);
    const uint64_t t0 = znet_os_monotonic_ms();
    while (!psx_netplay_is_running() && znet_os_monotonic_ms() - t0 < kLinkWaitMs) {
        psx_netplay_pump();
        if (!psx_netplay_is_running()) psx_netplay_wait_recv(1);
    }
    if (!psx_netplay_is_running()) {
        psx_log_line(stderr, "psxrun", "netplay did not link within %llu ms", (unsigned long long)kLinkWaitMs);
        psx_netplay_shutdown();
        return 1;
    }
    std::printf("psxrun: netplay linked slot=%d\n", psx_netplay_local_slot());
    std::fflush(stdout);
    psx_netplay_shutdown();
    return 0;
}
