// Resident disc packs: the load of a 100 MiB pack file (read, table checks and every blob's
// SHA-256) beside SHA-256 alone over the same bytes in memory, in one run; and a prepare that
// hits the cache, with the pack files it loaded and the disc files it read per prepare (1 and 0
// when only the pack is read). Packs and the disc image are made at start in a private folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "disc_fixtures.h"
#include "mod_resident_pack.h"
#include "mod_resident_registry.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"
#include "psx_env.h"
#include "psx_sha256.h"
#include "psx_test_tempdir.h"

namespace {

using namespace PSXZorvekV4;

constexpr uint32_t kBlobs = 50;
constexpr uint32_t kBlobBytes = 2u * 1024 * 1024;   // 50 files of 2 MiB: 100 MiB

struct BenchFolder {
    std::filesystem::path dir;
    BenchFolder() {
        char tmpl[] = "/tmp/psxz-resident-bench-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

BenchFolder &folder() {
    static BenchFolder f;
    return f;
}

// A pack of kBlobs distinct files, written once; its data area kept for the hash alone.
struct BigPack {
    std::string path;
    ResidentDigest key{};
    ResidentArea data;
    BigPack() {
        PSXResidentPack pack;
        PSXResidentSink sink{&pack, {}, kBlobs, {}};
        std::vector<uint8_t> bytes(kBlobBytes);
        for (uint32_t i = 0; i < kBlobs; i++) {
            for (size_t k = 0; k < bytes.size(); k++) bytes[k] = (uint8_t)((k * 7 + i * 13) >> 3);
            const uint32_t blob = resident_add_blob(sink, bytes.data(), kBlobBytes, nullptr, nullptr);
            pack.files.push_back({24 + i * (kBlobBytes / 2048), kBlobBytes, kBlobBytes, 1, blob});
        }
        resident_index_lba(pack);
        key[0] = 0x42;
        path = (folder().dir / "big.pack").string();
        resident_publish(path, pack, key);
        data = std::move(pack.data);
    }
};

BigPack &big() {
    static BigPack b;
    return b;
}

void BM_ResidentLoad(benchmark::State &state) {
    const BigPack &b = big();
    for (auto _ : state) {
        PSXResidentPack pack;
        if (!resident_load(b.path, b.key, kBlobs, pack)) {
            state.SkipWithError("pack refused");
            return;
        }
        benchmark::DoNotOptimize(pack.data.data());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * b.data.size()));
}
BENCHMARK(BM_ResidentLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ResidentSha256Alone(benchmark::State &state) {
    const BigPack &b = big();
    uint8_t digest[32];
    for (auto _ : state) psx_sha256_compute(b.data.data(), b.data.size(), digest);
    state.SetBytesProcessed((int64_t)(state.iterations() * b.data.size()));
}
BENCHMARK(BM_ResidentSha256Alone)->UseRealTime()->Unit(benchmark::kMillisecond);

// Eight files of 1 MiB on a raw image, a plan with a fingerprint and the cache in the folder.
void BM_ResidentCacheHitPrepare(benchmark::State &state) {
    const std::filesystem::path dir = folder().dir / "disc";
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 8; i++) files.push_back({"DATA/F" + std::to_string(i) + ".BIN", std::string(1 << 20, (char)('a' + i))});
    const std::filesystem::path iso = disc_make_iso_files(dir, "game.iso", files);
    if (iso.empty()) {
        state.SkipWithError("genisoimage missing");
        return;
    }
    disc_write(dir, "game.bin", disc_cooked_to_form1(psx_test_read_file(iso)));
    const std::filesystem::path cue = disc_write(dir, "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    mod_runtime_set_measured_disc_path(cue);
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = "bench";
    mod_runtime_install_plan_for_tests(plan, false);
    setenv("PSX_RESIDENT_CACHE", (folder().dir / "cache").c_str(), 1);
    psx_env_forget_all();
    std::vector<PSXResidentFileSpec> list;
    for (const auto &f : files) list.push_back({f.first.c_str(), 0, nullptr});
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "bench";
    spec.format = "bench";
    spec.files = list.data();
    spec.file_count = (uint32_t)list.size();
    if (!psx_resident_prepare(&spec)) {
        state.SkipWithError("first prepare failed");
        return;
    }
    const ResidentIoCounts before = resident_io_counts_for_tests();
    for (auto _ : state) {
        if (!psx_resident_prepare(&spec)) {
            state.SkipWithError("prepare failed");
            break;
        }
    }
    const ResidentIoCounts after = resident_io_counts_for_tests();
    const double n = (double)state.iterations();
    state.counters["pack_loads_per_prepare"] = (double)(after.pack_loads - before.pack_loads) / n;
    state.counters["disc_file_reads_per_prepare"] = (double)(after.disc_file_reads - before.disc_file_reads) / n;
    state.counters["prepares_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    unsetenv("PSX_RESIDENT_CACHE");
    psx_env_forget_all();
    mod_runtime_install_plan_for_tests(ModResolution{}, false);
    mod_runtime_set_measured_disc_path({});
}
BENCHMARK(BM_ResidentCacheHitPrepare)->Unit(benchmark::kMillisecond);

}  // namespace
