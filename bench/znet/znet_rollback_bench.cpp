// The rollback core, hash confirmation, the frame scheduler and a toy re-simulation, each with
// its heap allocations per call (none expected):
//   - sealing 24 ticks x 8 seats, timed in turns with the 192 get_input_row calls alone
//     (x_bare: within 1.5x);
//   - applying 24 peer rows; a local and a peer digest noted with the frontier advancing;
//   - znet_sched_pre_admit and znet_sched_on_remote_miss in the first thousand ticks of a session
//     and after a million (x_first: within 1.1x);
//   - a 24-tick toy re-simulation from the sealed rows after a ring load, beside 24 forward toy
//     ticks plus one ring load (x_forward: within 1.3x).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "psx_bench.h"
#include "rbe_snap_ring.h"
#include "znet_hash_confirm.h"
#include "znet_rollback.h"
#include "znet_sched.h"
#include "znet_toy_game.h"

namespace {

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double elapsed_ns(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

struct Host {
    uint32_t seed = 7;
    static int get_row(void *user, int seat, uint32_t tick, ZNetInputRow *out) {
        znet_toy_script_row(((Host *)user)->seed, seat, tick, out);
        return 1;
    }
    static int load(void *, uint32_t) { return 0; }
    static int advance(void *) { return 0; }
    ZNetRollbackHost table() {
        ZNetRollbackHost t{};
        t.user = this;
        t.get_input_row = get_row;
        t.load_state = load;
        t.advance_sim = advance;
        return t;
    }
};

ZNetRollback *make_core(Host *host, uint32_t seats) {
    ZNetRollbackConfig c{};
    c.seats = seats;
    c.tip_runway = 24;
    c.light_tip_max_depth = 24;
    ZNetRollbackHost t = host->table();
    return znet_rb_create(&c, &t);
}

void BM_Seal24x8(benchmark::State &state) {
    Host host;
    ZNetRollback *rb = make_core(&host, 8);
    ZNetRbEpisode ep{1, 1000, 1000, 1023, -1, 0, 0};
    znet_rb_begin_episode(rb, &ep);
    // The bare calls go through the host table as the core's do.
    ZNetRollbackHost table = host.table();
    int (*volatile get_row)(void *, int, uint32_t, ZNetInputRow *) = table.get_input_row;
    double seal_ns = 0, bare_ns = 0;
    const uint64_t before = allocations();
    uint32_t base = 1000;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(znet_rb_seal_inputs(rb, base, base + 23));
        seal_ns += elapsed_ns(t0);
        t0 = std::chrono::steady_clock::now();
        ZNetInputRow row;
        for (uint32_t t = base; t < base + 24; t++)
            for (int s = 0; s < 8; s++) {
                row = ZNetInputRow{};
                get_row(table.user, s, t, &row);
                benchmark::DoNotOptimize(row);
            }
        bare_ns += elapsed_ns(t0);
        base += 24;
    }
    const double n = (double)state.iterations();
    state.counters["allocs_per_call"] = (double)(allocations() - before) / n;
    state.counters["seal_ns"] = seal_ns / n;
    state.counters["bare_ns"] = bare_ns / n;
    state.counters["x_bare"] = bare_ns > 0 ? seal_ns / bare_ns : 0;
    znet_rb_destroy(rb);
}

void BM_ApplyPeerRows24(benchmark::State &state) {
    Host host;
    ZNetRollback *rb = make_core(&host, 2);
    ZNetRbEpisode ep{1, 1000, 1000, 1023, -1, 0, 0};
    znet_rb_begin_episode(rb, &ep);
    znet_rb_seal_inputs(rb, 1000, 1023);
    ZNetInputRow rows[24];
    for (int i = 0; i < 24; i++) znet_toy_script_row(9, 1, 1000 + (uint32_t)i, &rows[i]);
    const uint64_t before = allocations();
    for (auto _ : state) benchmark::DoNotOptimize(znet_rb_apply_peer_seal_rows(rb, 1, 1000, 1023, 1, 0, rows, 24));
    state.counters["allocs_per_call"] = (double)(allocations() - before) / (double)state.iterations();
    znet_rb_destroy(rb);
}

void BM_HashConfirmNotes(benchmark::State &state) {
    static ZNetHashConfirm w;
    znet_hc_set_peer_mask(&w, 0);
    znet_hc_prime_after(&w, 0);
    uint32_t t = 1;
    const uint64_t before = allocations();
    for (auto _ : state) {
        znet_hc_note_local(&w, t, t * 2654435761u);
        znet_hc_note_peer(&w, t, t * 2654435761u);
        t++;
    }
    if (znet_hc_resolved_through(&w) != t - 1) state.SkipWithError("the frontier did not advance");
    state.counters["allocs_per_call"] = (double)(allocations() - before) / (double)state.iterations();
}

// The scheduler on a scripted 16 ms clock: every tick admitted, every tenth with a remote input
// missing below the tip (a grace stall) that then arrives.
struct SchedRun {
    uint32_t now = 1000, tick = 1;
    int32_t delay = 3, prediction = 8, slot = 0;
    double pre_ns = 0, miss_ns = 0;
    uint64_t pre_calls = 0, miss_calls = 0;

    static uint32_t clock(void *user) { return ((SchedRun *)user)->now; }
    void bind() {
        ZNetSchedBinding b{};
        b.delay_var = &delay;
        b.prediction_var = &prediction;
        b.local_slot_var = &slot;
        b.user = this;
        b.now_ms = clock;
        znet_sched_bind(&b);
    }
    void ticks(uint32_t n, bool timed) {
        ZNetSessionStats stats{};
        char out[64];
        for (uint32_t i = 0; i < n; i++, tick++, now += 16) {
            stats.sim_tick = tick;
            stats.highest_remote_tick = tick + 2;
            stats.remote_lead = 2;
            auto t0 = std::chrono::steady_clock::now();
            znet_sched_pre_admit(tick, tick, &stats);
            if (timed) pre_ns += elapsed_ns(t0), pre_calls++;
            if (tick % 10 == 0) {
                t0 = std::chrono::steady_clock::now();
                znet_sched_on_remote_miss(1, tick, tick, &stats, 4, out, sizeof out);
                if (timed) miss_ns += elapsed_ns(t0), miss_calls++;
                znet_sched_note_remote_hit();
            }
            znet_sched_post_admit(0);
        }
    }
};

// Standard error is silenced while the scheduler logs its rate-limited lines.
struct Quiet {
    int saved = dup(2);
    Quiet() {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~Quiet() {
        dup2(saved, 2);
        close(saved);
    }
};

// One session: the first thousand ticks timed, a million untimed, the next thousand timed.
void BM_SchedFirstThousandAndAfterAMillion(benchmark::State &state) {
    Quiet quiet;
    double pre[2] = {}, miss[2] = {};
    uint64_t pre_calls[2] = {}, miss_calls[2] = {}, allocs = 0;
    for (auto _ : state) {
        SchedRun run;
        run.bind();
        for (int phase = 0; phase < 2; phase++) {
            run.pre_ns = run.miss_ns = 0;
            run.pre_calls = run.miss_calls = 0;
            const uint64_t before = allocations();
            run.ticks(1000, true);
            allocs += allocations() - before;
            pre[phase] += run.pre_ns;
            miss[phase] += run.miss_ns;
            pre_calls[phase] += run.pre_calls;
            miss_calls[phase] += run.miss_calls;
            if (phase == 0) run.ticks(1000000 - 1000, false);
        }
    }
    znet_sched_bind(nullptr);
    state.counters["allocs_per_tick"] = (double)allocs / (2000.0 * (double)state.iterations());
    state.counters["pre_first_ns"] = pre[0] / (double)pre_calls[0];
    state.counters["pre_late_ns"] = pre[1] / (double)pre_calls[1];
    state.counters["miss_first_ns"] = miss[0] / (double)miss_calls[0];
    state.counters["miss_late_ns"] = miss[1] / (double)miss_calls[1];
    state.counters["x_first_pre"] = pre[0] > 0 ? (pre[1] / (double)pre_calls[1]) / (pre[0] / (double)pre_calls[0]) : 0;
    state.counters["x_first_miss"] =
        miss[0] > 0 ? (miss[1] / (double)miss_calls[1]) / (miss[0] / (double)miss_calls[0]) : 0;
}

// The toy game with its snapshot ring: a re-simulation loads the snapshot of the load tick and
// replays 24 ticks from the sealed rows; the forward baseline plays 24 ticks from the script's
// rows after the same load.
void BM_ToyResimulation24(benchmark::State &state) {
    static ZNetToyGame game;
    znet_toy_reset(&game, 3);
    RbeSnapRing *ring = rbe_snap_ring_create(40);
    rbe_snap_ring_capture(ring, 1000, znet_toy_capture, &game);
    RbeSnapHooks hooks{&game, nullptr, znet_toy_load};
    Host host;
    ZNetRollback *rb = make_core(&host, 2);
    ZNetRbEpisode ep{1, 1000, 1000, 1023, -1, 0, 0};
    znet_rb_begin_episode(rb, &ep);
    znet_rb_seal_inputs(rb, 1000, 1023);
    ZNetInputRow script[24][2];
    for (uint32_t i = 0; i < 24; i++)
        for (int s = 0; s < 2; s++) znet_toy_script_row(host.seed, s, 1000 + i, &script[i][s]);
    double resim_ns = 0, forward_ns = 0;
    const uint64_t before = allocations();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rbe_snap_ring_load(ring, 1000, &hooks);
        for (uint32_t t = 1000; t < 1024; t++) {
            ZNetInputRow rows[2];
            for (int s = 0; s < 2; s++) znet_rb_get_sealed_frame(rb, s, t, &rows[s]);
            znet_toy_step(&game, t, rows, 2);
        }
        resim_ns += elapsed_ns(t0);
        t0 = std::chrono::steady_clock::now();
        rbe_snap_ring_load(ring, 1000, &hooks);
        for (uint32_t i = 0; i < 24; i++) znet_toy_step(&game, 1000 + i, script[i], 2);
        forward_ns += elapsed_ns(t0);
        benchmark::DoNotOptimize(game.words[0]);
    }
    const double n = (double)state.iterations();
    state.counters["allocs_per_call"] = (double)(allocations() - before) / n;
    state.counters["resim_ns"] = resim_ns / n;
    state.counters["forward_ns"] = forward_ns / n;
    state.counters["x_forward"] = forward_ns > 0 ? resim_ns / forward_ns : 0;
    znet_rb_destroy(rb);
    rbe_snap_ring_destroy(ring);
}

}  // namespace

BENCHMARK(BM_Seal24x8);
BENCHMARK(BM_ApplyPeerRows24);
BENCHMARK(BM_HashConfirmNotes);
BENCHMARK(BM_SchedFirstThousandAndAfterAMillion)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToyResimulation24)->Unit(benchmark::kMicrosecond);
