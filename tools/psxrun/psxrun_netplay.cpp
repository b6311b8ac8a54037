#include "psxrun_netplay.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "debug_server.h"
#include "host_netplay_glue.h"
#include "host_time.h"
#include "netplay_barrier.h"
#include "netplay_digests.h"
#include "psx_build_identity.h"
#include "psx_clock.h"
#include "psx_log.h"
#include "psx_memory.h"
#include "psx_netplay_rb.h"
#include "psx_hot_flags.h"
#include "psx_video_timing.h"
#include "gpu_vram_dirty.h"
#include "cpu_state.h"
#include "psx_machine_snapshot.h"
#include "rbe_snap_ring.h"
#include "savestate.h"
#include "sio.h"
#include "znet_platform.h"

namespace {

// The link waits at most this long for the peer (it may start a while after this process).
const uint64_t kLinkWaitMs = 60000;
// Exit status of a match a netplay reason ended.
const int kNetplayEndedStatus = 3;

const char *build_identity(void) { return PSX_BUILD_IDENTITY; }

struct PlayState {
    const PsxRunNetplay *net = nullptr;
    CPUState *cpu = nullptr;
    uint32_t tick = 0;                 // the tick the guest runs now
    std::vector<uint32_t> digests;     // the core digest of each tick, as its last run left it
    bool injected = false;
    uint64_t next_deadline = 0;        // pacing, host ms
    RbeSnapRing *snaps = nullptr;      // a rollback reference's snapshots
    uint32_t bios = 0, entry = 0;
};
PlayState g_play;

void local_pad(void *, PsxNetPad *pad) {
    if (g_play.net->has_pad_seed) *pad = psxrun_script_pad(g_play.net->pad_seed, psx_netplay_sim_tick());
}

// The debug server answers while the barrier waits.
const char *events(void *) {
    debug_server_poll();
    return nullptr;
}

void write_digest_log(void) {
    if (g_play.net->digest_log.empty()) return;
    const std::string tmp = g_play.net->digest_log + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    bool ok = f != nullptr;
    for (size_t t = 0; ok && t < g_play.digests.size(); ++t) ok = std::fprintf(f, "%u %08x\n", (unsigned)t, g_play.digests[t]) > 0;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), g_play.net->digest_log.c_str()) != 0) {
        std::remove(tmp.c_str());
        psx_log_line(stderr, "psxrun", "--net-digest-log %s: could not be written", g_play.net->digest_log.c_str());
    }
}

// The reference run's pads of a tick: neutral in the delay window, then each seat's script D
// ticks late, as a delay-synchronised session admits them (or neutral throughout, as peers
// without a script play).
void publish_reference(uint32_t tick) {
    const uint32_t delay = (uint32_t)g_play.net->cfg.input_delay;
    PsxNetPad pads[2];
    for (int s = 0; s < 2; ++s)
        pads[s] = tick < delay || g_play.net->reference_neutral ? PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1}
                               : psxrun_script_pad(g_play.net->reference_seeds[s], tick - delay);
    psx_netplay_publish_reference(tick, pads, 2);
}

// A rollback session snapshots every tick it ends from tick 1 on, and a capture settles the
// machine's clock and devices; a rollback reference takes the same snapshots.
void reference_snap_start(void) {
    if (!g_play.net->cfg.rollback) return;
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    savestate_get_integrity(&g_play.bios, &g_play.entry);
    g_play.snaps = rbe_snap_ring_create(40);
}

void reference_snap(uint32_t tick) {
    if (!g_play.snaps || tick == 0) return;
    CPUState copy = *g_play.cpu;
    psx_capture_ring_save(g_play.snaps, tick, &copy, g_play.bios, g_play.entry);
}

void print_reference_done(void) {
    std::printf("psx_netplay: done ticks=%u core=%08x inputs=%08x\n", g_play.tick, netplay_core_digest(g_play.cpu),
                psx_netplay_inputs_digest());
    std::fflush(stdout);
}

// A rollback peer's episodes: each began one is committed, aborted or still running.
void print_rollback_episodes(void) {
    const uint32_t committed = psx_netplay_rb_episode_count(), aborted = psx_netplay_rb_aborted_count();
    std::printf("psxrun: netplay episodes=%u committed=%u aborted=%u replayed=%llu\n",
                committed + aborted + (psx_netplay_rb_active() ? 1u : 0u), committed, aborted,
                (unsigned long long)psx_netplay_rb_replay_ticks_total());
}

[[noreturn]] void end_play(int status) {
    if (g_play.net->reference) print_reference_done();
    else psx_netplay_print_done();
    if (!g_play.net->reference && psx_netplay_rollback_mode()) print_rollback_episodes();
    rbe_snap_ring_destroy(g_play.snaps);
    g_play.snaps = nullptr;
    write_digest_log();
    psx_netplay_shutdown();
    psxrun_lobby_close();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

// --net-inject-ram: the byte goes in once, when the first tick at or after its tick is admitted
// live. A rollback peer may first reach that tick inside an episode it follows, whose replay must
// match its peers': the byte then goes in at the first live tick after it.
void inject_if_due(void) {
    const PsxRunNetplay &net = *g_play.net;
    const uint32_t tick = psx_netplay_sim_tick();
    if (!net.inject || g_play.injected || psx_netplay_is_resimulating() || tick < net.inject_tick) return;
    g_play.injected = true;
    psx_write_byte_raw(net.inject_addr, net.inject_byte);
    psx_log_line(stderr, "psxrun", "--net-inject-ram: tick %u: %08x = %02x", tick, net.inject_addr, net.inject_byte);
}

void admit_next(void) {
    const NetplayBarrierOps ops = {local_pad, events, nullptr};
    if (const char *reason = netplay_barrier_wait(&ops)) {
        // A peer leaves only once every side's digests of the last tick agreed: after every tick
        // of the match has run, its BYE during a re-run of the last ticks ends a finished match.
        if (psx_netplay_peer_said_bye() && psx_netplay_finished_frames() >= (uint64_t)g_play.net->ticks &&
            !psx_netplay_rb_active())
            end_play(0);
        const char *text = netplay_exit_reason_text(reason);
        psx_log_line(stderr, "psxrun", "netplay ended: %s: %s", reason, text ? text : "");
        end_play(kNetplayEndedStatus);
    }
}

// The end of the match; with replays an episode begun at the end is played through first, and
// this returns to run a replayed tick or a live one before the end.
void wait_for_peer_end(bool replays) {
    const NetplayBarrierOps ops = {local_pad, events, nullptr, replays ? 1 : 0};
    if (const char *reason = netplay_barrier_leave(&ops)) {
        const char *text = netplay_exit_reason_text(reason);
        psx_log_line(stderr, "psxrun", "netplay ended: %s: %s", reason, text ? text : "");
        end_play(kNetplayEndedStatus);
    }
    if (replays && (psx_netplay_rb_is_resimulating() || psx_netplay_sim_tick() < (uint64_t)g_play.net->ticks)) return;
    end_play(0);
}

void pace(void) {
    int64_t period = g_play.net->tick_ms;
    if (period < 0) period = (int64_t)((uint64_t)g_psx_video.vblank_cycles * 1000 / PSX_CPU_HZ);
    if (period == 0) return;
    if (!g_play.net->reference && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    const uint64_t now = psx_host_mono_ms();
    if (!g_play.next_deadline || now > g_play.next_deadline + (uint64_t)period) g_play.next_deadline = now;
    g_play.next_deadline += (uint64_t)period;
    if (g_play.next_deadline > now) psx_host_sleep_ms((unsigned)(g_play.next_deadline - now));
}

// The session started with the CPU bound; false after the failure's line.
bool start_session(const PsxRunNetplay &net, CPUState *cpu) {
    const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = nullptr, .force_sw_gpu = nullptr,
                                       .rb_snap_loaded = psx_netplay_on_rb_snap_loaded,
                                       .build_identity = build_identity};
    psx_netplay_set_host_hooks(&hooks);
    psx_netplay_cold_reset();
    const int code = psx_netplay_start(&net.cfg);
    if (code != 0) {
        psx_log_line(stderr, "psxrun", "%s", netplay_start_failure(code, net.cfg));
        return false;
    }
    psx_netplay_bind_guest_saves();
    psx_netplay_bind_cpu(cpu);
    if (net.ticks > 0) psx_netplay_rb_set_match_ticks((uint32_t)net.ticks);
    return true;
}

}  // namespace

int psxrun_netplay_begin(const PsxRunNetplay &net, CPUState *cpu) {
    g_play.net = &net;
    g_play.cpu = cpu;
    g_play.digests.reserve((size_t)net.ticks);
    if (net.reference) {
        // The machine runs as under a session (idle skipping, interrupts, pads), only without peers.
        psx_set_netplay_active(1);
        sio_set_multitap(0);
        sio_netplay_canonicalize_session_pads();
        reference_snap_start();
        publish_reference(0);
        return -1;
    }
    if (!start_session(net, cpu)) return 1;
    admit_next();   // every player's tick 0 before the guest's first frame
    inject_if_due();
    return -1;
}

void psxrun_netplay_vblank(void) {
    if (g_play.net->reference) {
        reference_snap(g_play.tick);
        g_play.digests.push_back(netplay_core_digest(g_play.cpu));
        if (++g_play.tick >= (uint64_t)g_play.net->ticks) end_play(0);
        publish_reference(g_play.tick);
        pace();
        return;
    }
    // A replayed tick runs again: its line is the one of its last run.
    const uint32_t ran = psx_netplay_sim_tick();
    psx_netplay_finish_frame();
    if (ran >= g_play.digests.size()) g_play.digests.resize((size_t)ran + 1);
    g_play.digests[ran] = netplay_core_digest(g_play.cpu);
    g_play.tick = psx_netplay_finished_frames();
    // Past the last tick, also while an episode that ends there verifies: its commit must not
    // admit a live tick beyond the match.
    if (psx_netplay_sim_tick() >= (uint64_t)g_play.net->ticks) wait_for_peer_end(true);
    else admit_next();
    inject_if_due();
    pace();
}

void psxrun_netplay_finish(void) {
    if (!g_play.net) return;
    if (g_play.net->reference) end_play(0);
    wait_for_peer_end(false);
}

int psxrun_netplay_run(const PsxRunNetplay &net, CPUState *cpu) {
    if (!start_session(net, cpu)) return 1;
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
