// The wait of the netplay barrier: pump the session, watch the peers' liveness and the time-outs,
// stage the local pad when the session asks, and leave once the next tick is admitted. Each pass
// waits up to 1 ms for a datagram (16 ms while an input desync stalls). Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_time.h"
#include "netplay_barrier.h"
#include "psx_lobby.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"
#include "starvation_ring.h"

namespace {

const uint32_t kDefaultAdmitStallMs = 20000, kMinAdmitStallMs = 2000, kMaxAdmitStallMs = 600000;
const uint64_t kLinkStallMs = 90000;
const uint64_t kProgressLineMs = 2000;
const uint32_t kBootMismatchMs = 3000;
const unsigned kDesyncSleepMs = 16;
const uint64_t kLoadStallMs = 90000;
const uint64_t kLeaveSettleMs = 4000;

uint64_t g_barrier_waits;
int g_desync_logged;

const char *stall_text(char *buf, size_t size, uint32_t *sim, int *lead) {
    psx_netplay_admit_wait_info(buf, size, sim, lead);
    return buf[0] ? buf : "?";
}

// A peer that leaves while the content differs ends the match on the same stall as its own
// time-out, and one that leaves while the boot digests differ on the boot mismatch: either is
// final and no tick could run again.
const char *peer_gone_reason(void) {
    if (psx_netplay_rb_boot_dig0_mismatch_since_ms()) return "netplay_boot_mismatch";
    char stall[96];
    uint32_t sim = 0;
    int lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
    return std::strcmp(stall, "content_mismatch") == 0 ? "netplay_admit_stall" : "netplay_peer_disconnect";
}

// A side that replays its episodes leaves once none runs and every side's digest of the last
// tick agreed, so that the peer never needs it for a repair; a digest that never comes holds the
// leave for kLeaveSettleMs at most after the last episode.
bool leave_settled(uint64_t waited_ms) {
    if (psx_netplay_rb_active() || psx_netplay_rb_load_pending()) return false;
    const uint32_t sim = psx_netplay_sim_tick();
    return sim == 0 || psx_netplay_hash_confirm_through(sim - 1) || waited_ms >= kLeaveSettleMs;
}

}  // namespace

uint32_t netplay_admit_stall_ms(void) {
    static uint32_t cached;
    if (!cached) {
        const char *v = std::getenv("PSX_NET_ADMIT_STALL_MS");
        char *end = nullptr;
        const long ms = v && *v ? std::strtol(v, &end, 10) : 0;
        cached = end && !*end && ms >= (long)kMinAdmitStallMs && ms <= (long)kMaxAdmitStallMs ? (uint32_t)ms
                                                                                              : kDefaultAdmitStallMs;
    }
    return cached;
}

uint64_t netplay_barrier_waits(void) { return g_barrier_waits; }

const char *netplay_barrier_wait(const NetplayBarrierOps *ops) {
    const uint64_t start = psx_host_mono_ms();
    uint64_t progress_clock = 0, last_line = start, barrier_since = 0;
    uint32_t last_sim = 0;
    char stall[96];
    for (bool first = true;; first = false) {
        // Liveness: the session's own time-out while it runs, none while it links.
        const uint64_t now = psx_host_mono_ms();
        const bool running = psx_netplay_is_running() != 0;
        uint32_t sim = 0;
        int lead = 0;
        if (running) {
            stall_text(stall, sizeof stall, &sim, &lead);
            if (!progress_clock || sim > last_sim) progress_clock = now;
            last_sim = sim;
        }
        psx_netplay_pump();
        if (first) psx_netplay_touch_peer_liveness();
        // A barrier's transfer may keep a peer's inputs away for a while.
        const uint32_t timeout = running && !psx_netplay_in_load_barrier() ? psx_netplay_running_liveness_timeout_ms() : 0;
        if (psx_netplay_peer_disconnected(timeout)) return peer_gone_reason();
        if (netplay_boot_mismatch_final((uint32_t)psx_netplay_rb_boot_dig0_mismatch_since_ms(), (uint32_t)now,
                                        kBootMismatchMs)) {
            std::fprintf(stderr, "psxzorvek: netplay boot digest mismatch held %u ms — returning to lobby\n",
                         kBootMismatchMs);
            return "netplay_boot_mismatch";
        }
        // A shared state that could not be loaded, or a load barrier that never ends, ends the match.
        if (psx_netplay_consume_load_apply_failed()) return "netplay_load_failed";
        if (!psx_netplay_in_load_barrier()) barrier_since = 0;
        else if (!barrier_since) barrier_since = now;
        else if (now - barrier_since > kLoadStallMs) {
            std::fprintf(stderr, "psxzorvek: netplay load barrier stall timeout sim=%u stall=%.63s — returning to lobby\n",
                         sim, stall_text(stall, sizeof stall, &sim, &lead));
            return "netplay_load_stall";
        }
        // The host's stall time-outs and the progress lines.
        const uint64_t elapsed = now - start, stuck = progress_clock ? now - progress_clock : 0;
        if (running && stuck >= netplay_admit_stall_ms()) {
            std::fprintf(stderr, "psxzorvek: netplay admit stall timeout sim=%u stall=%.63s lead=%d — returning to lobby\n",
                         sim, stall_text(stall, sizeof stall, &sim, &lead), lead);
            return "netplay_admit_stall";
        }
        if (!running && elapsed > kLinkStallMs) {
            std::fprintf(stderr, "psxzorvek: netplay link stall timeout sim=%u stall=%.63s lead=%d — returning to lobby\n",
                         sim, stall_text(stall, sizeof stall, &sim, &lead), lead);
            return "netplay_link_stall";
        }
        if (now - last_line >= kProgressLineMs) {
            std::fprintf(stderr, "psxzorvek: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim,
                         stall_text(stall, sizeof stall, &sim, &lead), lead,
                         (unsigned long long)(running && progress_clock ? stuck : elapsed), running ? "" : ", linking");
            if (!running) {
                char link[320];
                psx_netplay_link_diag(link, sizeof link);
                std::fprintf(stderr, "psxzorvek: netplay link not up: %s\n", link);
            }
            last_line = now;
        }
        psx_lobby_pump();
        // A desync never admits: one line, then only the time-outs can end the wait.
        uint32_t dtick = 0, local = 0, remote = 0;
        if (psx_netplay_input_desync(&dtick, &local, &remote)) {
            if (!g_desync_logged) {
                std::printf("psxzorvek: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n", dtick, local,
                            remote);
                std::fflush(stdout);
                g_desync_logged = 1;
            }
            psx_host_sleep_ms(kDesyncSleepMs);
            continue;
        }
        const bool tip_hold = psx_netplay_rb_tip_holding() != 0;
        if (psx_netplay_needs_local_sample() && !(tip_hold && psx_start_bisect_no_tiphold_capture())) {
            PsxNetPad pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
            if (ops && ops->local_pad) ops->local_pad(ops->user, &pad);
            psx_netplay_stage_local(&pad);
            if (psx_start_bisect_spin_log())
                psx_start_bisect_log("spin", psx_netplay_sim_tick(), -1, (pad.buttons & 0x0008u) == 0, -1, -1, 0,
                                     tip_hold, psx_netplay_is_resimulating());
        }
        if (psx_netplay_poll_admit()) {
            g_desync_logged = 0;
            return nullptr;
        }
        // A rollback load resumes here, at a safe point, before its first replayed tick is admitted.
        psx_netplay_rb_flush_resume();
        if (ops && ops->events)
            if (const char *reason = ops->events(ops->user)) return reason;
        g_barrier_waits++;
        psx_netplay_wait_recv(1);
        starvation_watchdog_heartbeat();
    }
}

const char *netplay_barrier_leave(const NetplayBarrierOps *ops) {
    // This side's input D ticks ahead is produced by asking for the admission of the current tick,
    // which never runs.
    PsxNetPad pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    if (ops && ops->local_pad) ops->local_pad(ops->user, &pad);
    psx_netplay_stage_local(&pad);
    const bool replays = ops && ops->replays;
    uint64_t quiet_since = psx_host_mono_ms();
    const uint32_t end = psx_netplay_sim_tick();
    for (;;) {
        const int admitted = psx_netplay_poll_admit();
        if (replays) {
            // An episode begun at the end: its load resumes the guest, and its replayed ticks, or
            // the live ones from where it left the run up to the end, are the caller's to run.
            if (admitted && (psx_netplay_rb_is_resimulating() || psx_netplay_sim_tick() < end)) return nullptr;
            psx_netplay_rb_flush_resume();
            if (psx_netplay_rb_active() || psx_netplay_rb_load_pending()) quiet_since = psx_host_mono_ms();
        }
        if (psx_netplay_peer_said_bye()) return nullptr;
        if (psx_netplay_remote_lead() >= psx_netplay_input_delay() &&
            (!replays || leave_settled(psx_host_mono_ms() - quiet_since)))
            return nullptr;
        if (psx_netplay_peer_disconnected(psx_netplay_running_liveness_timeout_ms())) return "netplay_peer_disconnect";
        if (ops && ops->events)
            if (const char *reason = ops->events(ops->user)) return reason;
        psx_netplay_wait_recv(1);
    }
}
