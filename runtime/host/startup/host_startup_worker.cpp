/*
 * Runs the overlay preparation on one background thread and carries its exception back to the
 * caller that joins it. Start copies the inputs and clears the old error before the thread exists.
 * There is no lock, so start and join must not overlap.
 */
#include "host_startup_worker.h"

#include <cstdlib>
#include <thread>

#include "host_launch_timing.h"

namespace {

std::thread s_worker;
std::exception_ptr s_worker_error;
OverlayStartupInputs s_inputs;
void (*s_test_body)(const OverlayStartupInputs &) = nullptr;

void worker_main(void) {
    try {
        PSXZorvekV4::HostLaunchTimingScope scope(PSXZorvekV4::HostLaunchStage::overlay_worker, "overlay cache", nullptr);
        (s_test_body ? s_test_body : overlay_startup_prepare)(s_inputs);
    } catch (...) {
        s_worker_error = std::current_exception();
    }
}

}  // namespace

void host_startup_worker_start(const OverlayStartupInputs &inputs) {
    // A second start before the join is ignored, its inputs included.
    if (s_worker.joinable()) return;
    s_inputs = inputs;
    s_worker_error = nullptr;
    s_worker = std::thread(worker_main);
}

std::exception_ptr host_startup_worker_join(void) {
    if (!s_worker.joinable()) return nullptr;
    {
        PSXZorvekV4::HostLaunchTimingScope scope(PSXZorvekV4::HostLaunchStage::overlay_join, "overlay worker join", nullptr);
        s_worker.join();
    }
    // Read after the join, when the thread can no longer write it, then cleared so that a later
    // join returns null.
    std::exception_ptr e = s_worker_error;
    s_worker_error = nullptr;
    return e;
}

bool host_startup_worker_joinable(void) { return s_worker.joinable(); }

void host_startup_worker_set_body_for_test(void (*body)(const OverlayStartupInputs &)) { s_test_body = body; }

uint32_t host_env_number(const char *name, uint32_t def) {
    const char *v = std::getenv(name);
    if (!v || !*v) return def;
    // Base 0 follows the prefix: "0x10" is 16 and "010" is 8.
    return (uint32_t)std::strtoul(v, nullptr, 0);
}
