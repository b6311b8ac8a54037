// parity_ctl and devtrace_ctl: "reset" (non-zero resets) first, then "arm" (0 or 1; any other
// value leaves the armed state as it is); the reply reports the state after both.
#include "debug_timing_commands.h"
#include "debug_server_reply.h"
#include "device_trace.h"
#include "parity_trace.h"

namespace {

template <typename Reset, typename Arm>
void reset_then_arm(const char *line, Reset reset, Arm arm) {
    if (json_get_int(line, "reset", 0)) reset();
    const int on = json_get_int(line, "arm", -1);
    if (on == 0 || on == 1) arm(on);
}

}  // namespace

void handle_parity_ctl(int id, const char *line) {
    reset_then_arm(line, parity_trace_reset, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          (unsigned long long)parity_trace_total());
}

void handle_devtrace_ctl(int id, const char *line) {
    reset_then_arm(line, device_trace_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          (unsigned long long)device_trace_total());
}
