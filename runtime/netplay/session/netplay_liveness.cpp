// How long a silent peer is tolerated, how many frames the host may run unpaced to catch up, and
// the transport's liveness and input-desync answers. Main thread.
#include <cstdlib>
#include <cstring>

#include "netplay_session_internal.h"
#include "psx_netplay_diag.h"

namespace {

const uint32_t kDefaultLivenessMs = 1500;
// An environment value outside this range is refused, not clamped: "400" gives the default 1500,
// not 500.
const uint32_t kMinLivenessMs = 500, kMaxLivenessMs = 60000;
// Before this tick the boot may legitimately keep a peer quiet.
const uint32_t kFirstLivenessTick = 48;
const int kMaxCatchupCap = 64;

// Wholly decimal (no sign, no blanks) within lo..hi, else -1.
long whole_decimal(const char *text, long lo, long hi) {
    if (!text || !*text) return -1;
    long n = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
        // Checked after each digit, so n stays small and a very long digit string cannot overflow
        // it. With hi 64, "100" goes 1, 10, 100 and is refused.
        if (n > hi) return -1;
    }
    return n < lo ? -1 : n;
}

// Kept for the life of the process, so a later change of the environment variable has no effect.
uint32_t g_liveness_ms;   // 0 until first computed

}  // namespace

// An unset, malformed or out-of-range cap turns catch-up off. With cap "8", burst 3, lead 12 and
// delay 2, ahead is 10, which beats the burst, and the cap cuts it to 8.
int np_catchup_budget(const char *cap_text, int burst, int lead, int delay) {
    const long cap = whole_decimal(cap_text, 1, kMaxCatchupCap);
    if (cap < 0) return 0;
    const int ahead = lead - delay;
    const int want = burst > ahead ? burst : ahead;
    if (want <= 0) return 0;
    return want < cap ? want : (int)cap;
}

// The stall tag is tested first, then the tick, and the text only after both, so no setting can
// override the 0 of the boot and freeze cases.
uint32_t np_liveness_timeout(uint32_t sim, const char *stall_tag, const char *env_text) {
    if (stall_tag && (!std::strcmp(stall_tag, "boot_tip_wait") || !std::strcmp(stall_tag, "boot_dig0_wait") ||
                      !std::strcmp(stall_tag, "pcap_freeze")))
        return 0;
    if (sim < kFirstLivenessTick) return 0;
    const long ms = whole_decimal(env_text, kMinLivenessMs, kMaxLivenessMs);
    return ms < 0 ? kDefaultLivenessMs : (uint32_t)ms;
}

extern "C" {

int psx_netplay_catchup_budget(void) {
    if (!np_active() || psx_start_bisect_no_catchup()) return 0;
    return np_catchup_budget(std::getenv("PSX_NET_CATCHUP_CAP"), (int)np_starvation().burst, psx_netplay_remote_lead(),
                             psx_netplay_input_delay());
}

int psx_netplay_catchup_consume_frame(void) {
    NetplayStarvation &s = np_starvation();
    // burst is unsigned: without the test, a call at 0 would wrap to a huge budget.
    if (s.burst > 0) --s.burst;
    return (int)s.burst;
}

uint32_t psx_netplay_running_liveness_timeout_ms(void) {
    if (!np_active()) return kDefaultLivenessMs;
    const uint32_t sim = znet_session_sim_tick(np_rec().session);
    // Tested before the cached value, so the early ticks of a second session still get 0.
    if (sim < kFirstLivenessTick) return 0;
    // The empty tag matches none of the special cases and sim is already past the boot ticks, so
    // the result is at least 500 and 0 can mean "not computed".
    if (!g_liveness_ms) g_liveness_ms = np_liveness_timeout(sim, "", std::getenv("PSX_NET_LIVENESS_MS"));
    return g_liveness_ms;
}

int psx_netplay_peer_disconnected(uint32_t ms) {
    return np_active() && znet_session_peer_disconnected(np_rec().session, ms);
}

void psx_netplay_touch_peer_liveness(void) {
    if (np_active()) znet_session_touch_peer_liveness(np_rec().session);
}

int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash) {
    uint32_t t = 0, l = 0, r = 0;
    const int desync = np_active() && znet_session_input_desync(np_rec().session, &t, &l, &r);
    // Each output is optional and reads 0 unless a desync is reported.
    if (tick) *tick = desync ? t : 0;
    if (local_hash) *local_hash = desync ? l : 0;
    if (remote_hash) *remote_hash = desync ? r : 0;
    return desync;
}

}  // extern "C"
