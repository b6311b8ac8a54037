// Arms the debug server's parity and device-event traces and the frame trace from the
// environment.
#include "host_session_traces.h"

#include <cstdio>
#include <cstdlib>

#include "device_trace.h"
#include "frame_trace.h"
#include "host_time.h"
#include "parity_trace.h"

namespace {

constexpr uint32_t kDefaultWatch[kParityWatchMax] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                                     0x800CD3FCu, 0x800CD404u, 0x800200F4u};

// Set, not empty and not starting with '0'.
bool switch_on(const char *name) {
    // Only the first character counts: "01" is off, "no" is on.
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

uint32_t env_address(const char *name, uint32_t def) {
    const char *v = std::getenv(name);
    if (!v || !*v) return def;
    char *end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Text after
    // the number is ignored, and text with no leading number gives def.
    const unsigned long long n = std::strtoull(v, &end, 0);
    return end && end != v ? (uint32_t)n : def;
}

}  // namespace

// Each pass consumes a comma, a bad item or a number with whatever trails it, so p always
// advances. "0x10,,zz,010" gives 16 and 8 and returns 2. Text without a single number returns 0,
// not the defaults, and entries of out past the returned count stay unwritten.
int host_parity_watch_parse(const char *text, uint32_t out[kParityWatchMax]) {
    if (!text || !*text) {
        for (int i = 0; i < kParityWatchMax; ++i) out[i] = kDefaultWatch[i];
        return kParityWatchMax;
    }
    int n = 0;
    const char *p = text;
    while (*p && n < kParityWatchMax) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == ',') {
            ++p;
            continue;
        }
        char *end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 0);
        if (end == p) {  // not a number: skip to the next item
            while (*p && *p != ',') ++p;
            continue;
        }
        out[n++] = (uint32_t)v;
        p = end;
        while (*p && *p != ',') ++p;
    }
    return n;
}

void host_session_arm_traces(void) {
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    const bool parity = switch_on("PSX_PARITY_TRACE");
    if (parity) {
        const uint32_t tcb = env_address("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_address("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watch[kParityWatchMax];
        const int count = host_parity_watch_parse(std::getenv("PSX_PARITY_WATCH"), watch);
        // The count must go with watch, whose remaining entries are uninitialised after a short
        // list.
        parity_trace_config(tcb, trigger, 136, 0, watch, count);
        parity_trace_arm(1);
        std::printf("psxzorvek: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    // The parity switch arms the device-event trace too, even with "PSX_DEVTRACE" unset.
    if (parity || switch_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("psxzorvek: device-event trace ARMED\n");
        std::fflush(stdout);
    }
}
