// The tip hold's release step, the pump's last step every pass while holding, on the glue bound
// to a session linked over 127.0.0.1 with a peer that holds a button at the target and through
// the whole runway after it (the worst case: the held check and the full pending-release scan,
// nothing to commit), beside the two bare wire scans the step makes per remote seat: its word at
// the target (the wire frame and the history row) and the runway's frames. Counters: CPU time
// of each, their ratio (x_bare: the goal is at most 1.2) and the heap allocations per step (none
// expected).
#include <benchmark/benchmark.h>

#include <ctime>

#include "bench_malloc_count.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "psx_netplay.h"
#include "znet_protocol.h"

namespace {

const uint16_t kHeld = 0xBFFF;
const int kStepsPerRound = 256;
const int kMaxRounds = 200000;

uint64_t s_now = 5000;
uint64_t fake_now(void) { return s_now; }

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

void sample_held(uint32_t, ZNetInputFrame *out, void *) {
    out->payload_len = 8;
    const uint8_t pad[8] = {kHeld & 0xFF, kHeld >> 8, 0x80, 0x80, 0x80, 0x80, 1, 0};
    for (int i = 0; i < 8; ++i) out->payload[i] = pad[i];
}
void publish_none(uint32_t, const ZNetInputFrame *, int, void *) {}

ZNetSession *make_session(uint8_t slot) {
    ZNetSessionConfig c{};
    c.seats = 2;
    c.local_slot = slot;
    c.input_delay = 2;
    c.extra_window_ticks = 3;
    c.session_id = 77;
    c.magic = ZNET_PROTO_MAGIC;
    ZNetSessionCallbacks cb{};
    cb.sample_local = sample_held;
    cb.publish = publish_none;
    return znet_session_create(&c, &cb);
}

bool step(ZNetSession *s) {
    znet_session_pump(s);
    const uint32_t t = znet_session_sim_tick(s);
    if (!znet_session_try_admit(s, t)) return false;
    znet_session_advance(s);
    return true;
}

struct Held {
    ZNetSession *host = nullptr, *peer = nullptr;
    ZNetInputHistory history{};
    ZNetHashConfirm window{};
    ZNetSession *session_var = nullptr;
    int32_t seats = 2, local = 0, delay = 2;
    uint32_t bios = 0x1234, entry = 0x80010000;
    uint32_t through = 0;

    ~Held() {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        znet_session_destroy(host);
        znet_session_destroy(peer);
    }

    // The pair linked and run until the host holds 96 ticks of the peer's input; the glue then
    // holds an episode whose target lies a runway behind the newest of them.
    bool start(void) {
        host = make_session(0);
        peer = make_session(1);
        if (!host || !peer || znet_session_start_lan(peer, "127.0.0.1:0", "") != 0) return false;
        const std::string to = "127.0.0.1:" + std::to_string(znet_session_lan_port(peer));
        if (znet_session_start_lan(host, "127.0.0.1:0", to.c_str()) != 0) return false;
        uint32_t tip = 0;
        for (int i = 0; i < kMaxRounds && !(znet_session_remote_tip(host, 1, &tip) && tip >= 96); ++i) {
            step(host);
            step(peer);
        }
        if (tip < 96) return false;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        session_var = host;
        const PsxNetplayRbBinding b = {&session_var, nullptr, &history, &window, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        psx_netplay_rb_start();
        if (!rb_glue().rb) return false;
        through = 8;
        while (np_sched_wire_for_sim(through + 1 + psx_netplay_rb_tip_runway()) <= tip - 8) ++through;
        ZNetRbEpisode ep{};
        ep.epoch_id = 5u << 3;
        ep.mismatch_tick = through - 3;
        ep.load_tick = through - 4;
        ep.target_tick = through;
        ep.corrected_seat = 1;
        if (!znet_rb_begin_episode(rb_glue().rb, &ep) || !znet_rb_seal_inputs(rb_glue().rb, through - 4, through))
            return false;
        znet_rb_set_phase(rb_glue().rb, ZNET_RB_VERIFY);
        if (!rb_enter_tip_hold(through)) return false;
        rb_tip_hold_release_step();
        return rb_tip_holding();
    }

    // What the step reads of the wire: each remote seat's word at the target, then the runway.
    uint32_t bare_scans(void) {
        uint32_t found = 0;
        const uint32_t runway = psx_netplay_rb_tip_runway();
        for (int seat = 0; seat < seats; ++seat) {
            if (seat == local) continue;
            ZNetInputFrame f;
            uint32_t word = 0xFFFFFFFFu;
            if (znet_session_peek_remote_input(host, seat, np_sched_wire_for_sim(through), &f) && f.valid &&
                f.payload_len >= 2)
                word = (uint32_t)(f.payload[0] | f.payload[1] << 8);
            ZNetInputRow row;
            if (znet_ih_get(&history, seat, through, &row) && row.valid) word = row.buttons;
            if (word == 0xFFFF) continue;
            for (uint32_t t = through + 1; t <= through + runway; ++t) {
                if (!znet_session_peek_remote_input(host, seat, np_sched_wire_for_sim(t), &f) || !f.valid ||
                    f.payload_len < 2)
                    break;
                if ((uint32_t)(f.payload[0] | f.payload[1] << 8) != word) break;
                ++found;
            }
        }
        return found;
    }
};

void BM_TipHoldRelease(benchmark::State &state) {
    Held h;
    if (!h.start()) {
        state.SkipWithError("the pair did not link or the glue did not hold");
        return;
    }
    if (h.bare_scans() != psx_netplay_rb_tip_runway()) {
        state.SkipWithError("the runway is not on the wire");
        return;
    }
    double step_ns = 0, bare_ns = 0;
    uint64_t steps = 0, allocs = 0, found = 0;
    for (auto _ : state) {
        const uint64_t a0 = bench_malloc_calls();
        double t0 = cpu_ns();
        for (int i = 0; i < kStepsPerRound; ++i) rb_tip_hold_release_step();
        step_ns += cpu_ns() - t0;
        allocs += bench_malloc_calls() - a0;
        t0 = cpu_ns();
        for (int i = 0; i < kStepsPerRound; ++i) found += h.bare_scans();
        bare_ns += cpu_ns() - t0;
        steps += kStepsPerRound;
    }
    benchmark::DoNotOptimize(found);
    if (!rb_tip_holding()) state.SkipWithError("the hold committed");
    state.counters["step_ns"] = steps ? step_ns / (double)steps : 0;
    state.counters["bare_scans_ns"] = steps ? bare_ns / (double)steps : 0;
    state.counters["x_bare"] = bare_ns > 0 ? step_ns / bare_ns : 0;
    state.counters["allocs_per_step"] = steps ? (double)allocs / (double)steps : 0;
}

}  // namespace

BENCHMARK(BM_TipHoldRelease)->Unit(benchmark::kMicrosecond);
