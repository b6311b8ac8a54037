// The diagnostic switches: every one read at the first use of any, with the line a switch prints
// when it is on. Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay_diag_internal.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"
#include "znet_platform.h"

namespace {

// Holds the diagnostic switches in one struct and hands it out by reference. The first call of
// np_diag_switches reads the whole set from the environment and prints the ON lines; later calls
// return the stored values, so a changed variable is not seen until
// np_diag_switches_reset_for_tests. The extern "C" functions are views of single fields, and
// whichever runs first may trigger the read. The remaining helpers give the file interval, the
// mode word, the rollback flags and the host clock.
NetplayDiagSwitches s_switches;

const uint32_t kDefaultIntervalMs = 500, kZeroHzIntervalMs = 1000;
const long kMaxHz = 30;

// Exactly "1".
uint8_t exactly_one(const char *name) {
    const char *v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// Set, not empty, first character not "0".
uint8_t set_not_zero(const char *v) { return v && *v && *v != '0'; }

void say(bool on, const char *line) {
    if (on) std::fprintf(stderr, "%s\n", line);
}

void read_switches(void) {
    NetplayDiagSwitches &s = s_switches;
    s.diag_file = set_not_zero(std::getenv("PSX_NET_DIAG"));
    s.diag_interval_ms = np_diag_interval_ms(std::getenv("PSX_NET_DIAG_HZ"));
    const char *sync = std::getenv("PSX_NET_DELAY_SYNC_DIAG");
    // The second name is asked only when the first is unset or empty; a first value of "0" is an
    // answer and turns the switch off.
    if (!sync || !*sync) sync = std::getenv("PSX_NET_STARVATION_DIAG");
    s.delay_sync = set_not_zero(sync);
    s.start_bisect = exactly_one("PSX_START_BISECT");
    // This switch and the four below are read on their own and do not need start_bisect to be on.
    s.no_gc_update = exactly_one("PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT");
    s.no_tiphold_capture = exactly_one("PSX_START_BISECT_NO_TIPHOLD_CAPTURE");
    s.no_catchup = exactly_one("PSX_START_BISECT_NO_CATCHUP");
    s.no_replay_produce = exactly_one("PSX_START_BISECT_NO_REPLAY_PRODUCE");
    s.spin = exactly_one("PSX_START_BISECT_SPIN");
    s.start_consumer = exactly_one("PSX_START_CONSUMER");
    s.pad_log = exactly_one("PSX_RB_PAD_LOG");
    s.pad_trace = exactly_one("PSX_RB_PAD_TRACE");
    s.read = 1;
    // diag_file, delay_sync, no_replay_produce and spin print no line here.
    say(s.start_bisect, "psxzorvek: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; hold "
                        "Start 1s offline + online; compare streams)");
    say(s.no_gc_update, "psxzorvek: start-bisect NO GameControllerUpdate in admit spin");
    say(s.no_tiphold_capture, "psxzorvek: start-bisect NO TipHold capture refresh");
    say(s.no_catchup, "psxzorvek: start-bisect NO catch-up budget");
    say(s.start_consumer, "psxzorvek: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; hold "
                          "Start offline + online; compare game-visible timelines)");
    say(s.pad_log, "psxzorvek: rb pad-log ON (PSX_RB_PAD_LOG=1 — local edges + SIO apply; Start = bit3 → buttons=fff7)");
    say(s.pad_trace, "psxzorvek: rb pad-trace ON (PSX_RB_PAD_TRACE=1 — dev/stage/tip/sio + VERDICT tags for Start "
                     "doubles)");
    std::fflush(stderr);
}

}  // namespace

const NetplayDiagSwitches &np_diag_switches(void) {
    if (!s_switches.read) read_switches();
    return s_switches;
}

uint32_t np_diag_interval_ms(const char *hz_text) {
    if (!hz_text || !*hz_text) return kDefaultIntervalMs;
    char *end = nullptr;
    const long hz = std::strtol(hz_text, &end, 10);
    // Refuses trailing text and negatives, so "10x" and "-1" both give 500 ms.
    if (*end || hz < 0) return kDefaultIntervalMs;
    if (hz == 0) return kZeroHzIntervalMs;
    // Whole milliseconds, capped at 30 Hz: 3 gives 333, 30 gives 33, and so does 60. Without the
    // cap a rate above 1000 would divide down to 0.
    return (uint32_t)(1000 / (hz < kMaxHz ? hz : kMaxHz));
}

const char *np_diag_mode(void) { return psx_netplay_active() ? "online" : "offline"; }

void np_diag_rb_flags(int *tip_hold, int *resim, int *episode) {
    // Outside rollback mode each && stops before its query, so none of the three is called and the
    // flags are 0.
    const bool rb = psx_netplay_rollback_mode() != 0;
    *tip_hold = rb && psx_netplay_rb_tip_holding();
    *resim = rb && psx_netplay_rb_is_resimulating();
    *episode = rb && psx_netplay_rb_active();
}

uint32_t np_diag_wall_ms(void) {
    const PsxNetplayHostHooks *h = psx_netplay_host_hooks();
    // Uses the host's clock if it offers one, else znet's. The cut to 32 bits wraps after about
    // 49.7 days, so two readings must be compared by unsigned subtraction.
    return (uint32_t)(h->mono_ms ? h->mono_ms() : znet_os_monotonic_ms());
}

void np_diag_switches_reset_for_tests(void) { s_switches = NetplayDiagSwitches{}; }

int np_delay_sync_diag_enabled(void) { return np_diag_switches().delay_sync; }

extern "C" {

int psx_start_bisect_enabled(void) { return np_diag_switches().start_bisect; }
int psx_start_bisect_no_gc_update_in_admit(void) { return np_diag_switches().no_gc_update; }
int psx_start_bisect_no_tiphold_capture(void) { return np_diag_switches().no_tiphold_capture; }
int psx_start_bisect_no_catchup(void) { return np_diag_switches().no_catchup; }
// Kept for the pads' tip production, which reads its switch itself.
int psx_start_bisect_no_replay_produce(void) { return np_diag_switches().no_replay_produce; }
int psx_start_bisect_spin_log(void) { return np_diag_switches().spin; }
int psx_start_consumer_enabled(void) { return np_diag_switches().start_consumer; }

}  // extern "C"
