// Throughput of the content hashes: CRC-32 (BIOS and state digests) and SHA-256 (disc and
// file identity), over a BIOS-sized buffer and a small block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "crc32.h"
#include "psx_sha256.h"

namespace {

std::vector<uint8_t> make_buffer(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = 0x12345678;
    for (auto &v : b) {
        x = x * 1103515245u + 12345u;
        v = (uint8_t)(x >> 24);
    }
    return b;
}

void BM_Crc32(benchmark::State &state) {
    std::vector<uint8_t> buf = make_buffer((size_t)state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_Sha256(benchmark::State &state) {
    std::vector<uint8_t> buf = make_buffer((size_t)state.range(0));
    uint8_t digest[32];
    for (auto _ : state) {
        psx_sha256_compute(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

BENCHMARK(BM_Crc32)->Arg(2048)->Arg(524288);
BENCHMARK(BM_Sha256)->Arg(2048)->Arg(524288);

}  // namespace
