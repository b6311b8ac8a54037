// One rollback wire reconciliation pass over 8 seats and a full 65-tick window of invented rows
// whose real inputs have arrived, beside the 520 bare history and wire lookups the pass cannot do
// without; each round starts from the same history. Counters: CPU time of each, their ratio and
// the heap allocations per pass (none expected).
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

#include "bench_malloc_count.h"
#include "netplay_wire_reconcile.h"

namespace {

const int kSeats = 8;
const uint32_t kSim = 200;
const uint32_t kLo = kSim - 64;
const int kPassesPerRound = 64;

ZNetInputRow s_wire[kSeats][ZNET_IH_CELLS];
ZNetInputHistory s_template, s_history;

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

int wire_row(void *, int seat, uint32_t tick, ZNetInputRow *out) {
    const ZNetInputRow &r = s_wire[seat][tick % ZNET_IH_CELLS];
    if (r.tick != tick || !r.valid) return 0;
    *out = r;
    return 1;
}

int refuse(void *, uint32_t, int) { return 0; }

void prepare(void) {
    znet_ih_reset(&s_template, kSeats);
    for (int s = 0; s < kSeats; ++s)
        for (uint32_t t = kLo; t <= kSim; ++t) {
            ZNetInputRow r = {};
            r.tick = t;
            r.buttons = (uint16_t)(0xFFFF ^ (t & 0x0F00));
            r.valid = 1;
            r.pad_kind = 1;
            r.right_x = r.right_y = 0x80;
            s_wire[s][t % ZNET_IH_CELLS] = r;
            r.invented = 1;
            znet_ih_put(&s_template, s, &r);
        }
}

void BM_ReconcilePass(benchmark::State &state) {
    prepare();
    NpWireReconcile io = {};
    io.history = &s_history;
    io.sim = kSim;
    io.seats = kSeats;
    io.local_seat = kSeats;   // a spectator: every seat is remote
    io.hc_silent = 1;
    io.wire_row = wire_row;
    io.begin_rewind = refuse;
    double pass_ns = 0, bare_ns = 0;
    uint64_t passes = 0, allocs = 0, found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPassesPerRound; ++i) {
            std::memcpy(&s_history, &s_template, sizeof s_history);
            const uint64_t a0 = bench_malloc_calls();
            double t0 = cpu_ns();
            np_wire_reconcile_pass(&io);
            pass_ns += cpu_ns() - t0;
            allocs += bench_malloc_calls() - a0;
            std::memcpy(&s_history, &s_template, sizeof s_history);
            t0 = cpu_ns();
            for (int s = 0; s < kSeats; ++s)
                for (uint32_t t = kLo; t <= kSim; ++t) {
                    ZNetInputRow p, r;
                    found += (uint64_t)(znet_ih_get(&s_history, s, t, &p) && p.invented && wire_row(nullptr, s, t, &r));
                }
            bare_ns += cpu_ns() - t0;
            ++passes;
        }
    }
    benchmark::DoNotOptimize(found);
    if (found != passes * kSeats * 65) state.SkipWithError("the bare loop missed a pair");
    state.counters["pass_ns"] = passes ? pass_ns / (double)passes : 0;
    state.counters["bare_lookups_ns"] = passes ? bare_ns / (double)passes : 0;
    state.counters["x_bare"] = bare_ns > 0 ? pass_ns / bare_ns : 0;
    state.counters["allocs_per_pass"] = passes ? (double)allocs / (double)passes : 0;
}

}  // namespace

BENCHMARK(BM_ReconcilePass)->Unit(benchmark::kMicrosecond);
