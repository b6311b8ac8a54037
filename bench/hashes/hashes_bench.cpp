// Throughput of the content hashes: CRC-32 (BIOS and state digests) and SHA-256 (disc and
// file identity), over a BIOS-sized buffer and a small block; and, side by side over 64 KiB,
// 16 MiB and 64 MiB, the launcher's own CRC-32, SHA-1 and SHA-256 beside the runtime's CRC-32
// and its portable SHA-256. The launcher's patch appliers over 16 MiB images (patches made by
// tests/launcher/rom_patch_fixtures.py): IPS in bytes of output a second, BPS beside its three
// CRC-32 passes alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crc32.h"
#include "ips_patch.h"
#include "psx_bench.h"
#include "psx_sha256.h"
#include "rom_digests.h"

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

void BM_Sha256Portable(benchmark::State &state) {
    psx_sha256_use_portable_for_test(1);
    BM_Sha256(state);
    psx_sha256_use_portable_for_test(0);
}

void BM_LauncherCrc32(benchmark::State &state) {
    std::vector<uint8_t> buf = make_buffer((size_t)state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(zorvekui_crc32_compute(buf.data(), buf.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_LauncherSha1(benchmark::State &state) {
    std::vector<uint8_t> buf = make_buffer((size_t)state.range(0));
    uint8_t digest[20];
    for (auto _ : state) {
        zorvekui_sha1_compute(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_LauncherSha256(benchmark::State &state) {
    std::vector<uint8_t> buf = make_buffer((size_t)state.range(0));
    uint8_t digest[32];
    for (auto _ : state) {
        zorvekui_sha256_compute(buf.data(), buf.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

BENCHMARK(BM_Crc32)->Arg(2048)->Arg(524288)->Arg(64 << 10)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_Sha256)->Arg(2048)->Arg(524288);
BENCHMARK(BM_Sha256Portable)->Arg(64 << 10)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_LauncherCrc32)->Arg(64 << 10)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_LauncherSha1)->Arg(64 << 10)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_LauncherSha256)->Arg(64 << 10)->Arg(16 << 20)->Arg(64 << 20);

// The patch fixtures, made once into a folder removed at exit; empty when the encoder failed.
struct Patches {
    std::vector<unsigned char> ips_source, ips_patch, bps_source, bps_patch, bps_target;
};
std::filesystem::path s_patch_dir;

void remove_patch_dir() { std::filesystem::remove_all(s_patch_dir); }

std::vector<unsigned char> read_all(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const Patches *patches() {
    static const Patches *made = [] () -> const Patches * {
        char tmpl[] = "/tmp/psxz-rom-patch-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return nullptr;
        s_patch_dir = tmpl;
        std::atexit(remove_patch_dir);
        const std::string command = std::string("python3 '") + ROM_PATCH_FIXTURES_PY + "' bench '" + tmpl + "'";
        if (std::system(command.c_str()) != 0) return nullptr;
        auto *p = new Patches{read_all(s_patch_dir / "ips16.src"), read_all(s_patch_dir / "ips16.patch"),
                              read_all(s_patch_dir / "bps16.src"), read_all(s_patch_dir / "bps16.patch"),
                              read_all(s_patch_dir / "bps16.want")};
        return p;
    }();
    return made;
}

void apply_patch(benchmark::State &state, const std::vector<unsigned char> &source,
                 const std::vector<unsigned char> &patch) {
    uint64_t length = 0;
    for (auto _ : state) {
        unsigned char *out = nullptr;
        if (!rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &length))
            return state.SkipWithError("the patch was refused");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * length));
}

void BM_LauncherIpsApply(benchmark::State &state) {
    const Patches *p = patches();
    if (!p) return state.SkipWithError("the patch encoder failed");
    apply_patch(state, p->ips_source, p->ips_patch);
}

void BM_LauncherBpsApply(benchmark::State &state) {
    const Patches *p = patches();
    if (!p) return state.SkipWithError("the patch encoder failed");
    apply_patch(state, p->bps_source, p->bps_patch);
}

// What BPS checks, alone: the patch's own CRC, the source's and the target's.
void BM_LauncherBpsCrcPasses(benchmark::State &state) {
    const Patches *p = patches();
    if (!p) return state.SkipWithError("the patch encoder failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvekui_crc32_compute(p->bps_patch.data(), p->bps_patch.size() - 4));
        benchmark::DoNotOptimize(zorvekui_crc32_compute(p->bps_source.data(), p->bps_source.size()));
        benchmark::DoNotOptimize(zorvekui_crc32_compute(p->bps_target.data(), p->bps_target.size()));
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * p->bps_target.size()));
}

BENCHMARK(BM_LauncherIpsApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherBpsApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherBpsCrcPasses)->Unit(benchmark::kMillisecond);

}  // namespace
