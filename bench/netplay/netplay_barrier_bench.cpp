// The memory-card barrier's blob: both cards of a start exported into the 262148-byte card blob
// and checksummed, beside the transport's checksum alone over as many bytes (the goal is at most
// 1.2 times its time: x_checksum), with the heap allocations of each build (none expected).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "memcard.h"
#include "netplay_barriers_internal.h"
#include "psx_bench.h"
#include "znet_protocol.h"

namespace {

// Two formatted cards in a folder of the benchmark's own, removed at exit.
struct Cards {
    std::string dir;
    Cards() {
        char templ[] = "/tmp/psx_barrier_bench_XXXXXX";
        if (!mkdtemp(templ)) abort();
        dir = templ;
        memcard_init_slots(dir.c_str(), nullptr);
        if (!memcard_is_present(0) || !memcard_is_present(1)) abort();
    }
    ~Cards() {
        memcard_init_slots(nullptr, nullptr);
        unlink((dir + "/card1.mcd").c_str());
        unlink((dir + "/card2.mcd").c_str());
        rmdir(dir.c_str());
    }
};

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double now_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

double bare_checksum_ns(void) {
    static std::vector<uint8_t> bytes(kCardBlobBytes, 0x5A);
    const int rounds = 64;
    const double t0 = now_ns();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(znet_checksum(bytes.data(), bytes.size()));
    return (now_ns() - t0) / rounds;
}

void BM_CardBlobChecksum(benchmark::State &state) {
    static Cards cards;
    uint64_t allocs = 0;
    double blob_ns = 0, bare_ns = 0;
    for (auto _ : state) {
        uint32_t size = 0, crc = 0;
        const uint64_t before = allocations();
        const double t0 = now_ns();
        if (!np_mc_blob_crc(&size, &crc)) state.SkipWithError("the card blob was not built");
        blob_ns += now_ns() - t0;
        allocs += allocations() - before;
        benchmark::DoNotOptimize(crc);
        bare_ns += bare_checksum_ns();
    }
    const double n = (double)state.iterations();
    state.counters["blob_ns"] = blob_ns / n;
    state.counters["bare_checksum_ns"] = bare_ns / n;
    state.counters["x_checksum"] = bare_ns > 0 ? blob_ns / bare_ns : 0;
    state.counters["allocs"] = (double)allocs / n;
    state.SetBytesProcessed((int64_t)state.iterations() * kCardBlobBytes);
}
BENCHMARK(BM_CardBlobChecksum)->Unit(benchmark::kMicrosecond);

}  // namespace
