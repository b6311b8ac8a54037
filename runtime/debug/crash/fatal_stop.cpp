// The fatal stop's handler: the run report and the fatal freeze dump once per process, then
// either exit(1) or, with the debug server running, a halted loop that keeps serving requests
// until quit.
#include "crash_trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "debug_server.h"
#include "freeze_heartbeat.h"
#include "psx_exit.h"
#include "psx_fatal.h"

namespace {
std::atomic<int> s_halted{0};
std::atomic<int> s_halt_requested{0};   // another thread halted: the emulation thread follows
}  // namespace

[[noreturn]] void psx_fatal_report_and_halt(const char *message) {
    if (!s_halted.exchange(1)) {
        const char *reason = (message && *message) ? message : "(fatal)";
        psx_fatal_reason_set(reason);
        psx_crash_report_write(reason, nullptr, nullptr);
        freeze_heartbeat_fatal_dump(reason);
    }
    if (!psx_crash_on_emulation_thread()) {
        // Only the emulation thread polls the server: park here while it halts.
        s_halt_requested.store(1);
        for (;;) pause();
    }
    const char *reason = psx_fatal_reason_get();
    int listening = 0, last_error = 0;
    uint32_t port = 0;
    debug_server_get_status(&listening, &port, &last_error);
    fflush(stdout);
    if (!listening) {
        fprintf(stderr, "FATAL: %s\n", reason);
        fflush(stderr);
        psx_exit(1);
    }
    fprintf(stderr,
            "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring "
            "queries.\n",
            reason, (int)port);
    fflush(stderr);
    for (;;) {
        debug_server_poll();
        usleep(1000);
    }
}

void psx_fatal_poll(void) {
    if (s_halt_requested.load(std::memory_order_relaxed) && psx_crash_on_emulation_thread() &&
        s_halt_requested.exchange(0))
        psx_fatal_halt(nullptr);
}
