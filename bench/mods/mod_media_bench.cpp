// Loading a 64 MiB "psx-mode2" donor (one data track of 28728 sectors) from its raw image and
// from its CHD copy, beside reading the same sectors through the disc reader and hashing their
// bodies alone: the load reads, checks, keeps and hashes every sector in one pass, so its MB/s
// should stay near the plain pass's. Each load also reports how far its peak resident memory
// grew above the declared size (the rest is the reader's buffers: a few sectors, a CHD hunk).
// Resolving a plan whose one package takes the raw image as a verified resource reads and hashes
// it once more and adds only the plan's own work, so it too should stay near the plain pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "iso_reader.h"
#include "mod_media.h"
#include "mod_package_manager.h"
#include "psx_bench.h"
#include "psx_hex.h"
#include "psx_sha256.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

constexpr uint32_t kSectors = 28728;  // 64 MiB of 2336-byte bodies, to within 256 bytes
constexpr uint64_t kDonorBytes = uint64_t(kSectors) * 2336;

struct DonorImages {
    PsxTempDir dir;
    std::filesystem::path cue, chd;
    std::string sha256;

    DonorImages() {
        std::string cooked = disc_bare_volume(kSectors);
        // Text-like user data: it compresses as game data does, so chdman is quick.
        for (size_t i = 17 * 2048; i < cooked.size(); i++)
            cooked[i] = (char)((i % 2048 < 1500) ? (i * 7 / 5) & 0x3F : 0);
        disc_write(dir.path(), "donor.bin", disc_cooked_to_form1(cooked));
        cue = disc_write(dir.path(), "donor.cue",
                         "FILE \"donor.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        chd = disc_make_chd(cue, "cdzl");
        PS1::ISOReader reader;
        PsxSha256Ctx sha;
        psx_sha256_init(&sha);
        uint8_t raw[2352], digest[32];
        if (!reader.Open(cue.string())) return;
        for (uint32_t lba = 0; lba < kSectors && reader.ReadRawSector(lba, raw); lba++)
            psx_sha256_update(&sha, raw + 16, 2336);
        psx_sha256_final(&sha, digest);
        sha256 = psx_hex_string(digest, sizeof digest);
    }
};

const DonorImages &images() {
    static const DonorImages made;
    return made;
}

int64_t status_kib(const char *key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return std::atoll(line.c_str() + want.size());
    return -1;
}

// Resets the peak resident size to the present one; false where the system does not let it.
bool reset_peak_resident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return (bool)out;
}

void load(benchmark::State &state, const std::filesystem::path &image) {
    if (image.empty() || images().sha256.empty()) {
        state.SkipWithError("the donor images were not made");
        return;
    }
    int64_t peak_growth_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<const std::vector<uint8_t>> out;
        const bool peak_known = reset_peak_resident();
        const int64_t before = status_kib("VmRSS");
        state.ResumeTiming();
        std::string error;
        if (!load_mod_media(image, "psx-mode2", kDonorBytes, images().sha256, out, &error)) {
            state.SkipWithError(("the load failed: " + error).c_str());
            return;
        }
        state.PauseTiming();
        if (peak_known && before >= 0) peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM") - before);
        out.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kDonorBytes);
    state.counters["declared_KiB"] = (double)(kDonorBytes / 1024);
    state.counters["peak_over_declared_KiB"] = (double)peak_growth_kib - (double)(kDonorBytes / 1024);
}

void read_and_hash(benchmark::State &state, const std::filesystem::path &image) {
    if (image.empty()) {
        state.SkipWithError("the donor images were not made");
        return;
    }
    uint8_t raw[2352], digest[32];
    for (auto _ : state) {
        PS1::ISOReader reader;
        PsxSha256Ctx sha;
        psx_sha256_init(&sha);
        if (!reader.Open(image.string())) {
            state.SkipWithError("the image did not open");
            return;
        }
        for (uint32_t lba = 0; lba < kSectors; lba++) {
            if (!reader.ReadRawSector(lba, raw)) {
                state.SkipWithError("a sector did not read");
                return;
            }
            psx_sha256_update(&sha, raw + 16, 2336);
        }
        psx_sha256_final(&sha, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kDonorBytes);
}

// A mods root whose one package's feature, on by default, takes the donor as a verified resource.
struct DonorPlanRoot {
    PsxTempDir dir;
    ModPackageManager store{dir.path()};

    DonorPlanRoot() {
        dir.write("installed/donor/1.0.0/manifest.toml",
                  "format_version = 11\nid = \"donor\"\nversion = \"1.0.0\"\nname = \"Donor\"\n\n[[target]]\n"
                  "game_id = \"*\"\n\n[[feature]]\nid = \"music\"\nname = \"Music\"\ndefault_enabled = true\n\n"
                  "[[resource]]\nfeature = \"music\"\nid = \"disc\"\nlabel = \"Donor disc\"\nformat = \"psx-mode2\"\n"
                  "size = " +
                      std::to_string(kDonorBytes) + "\nsha256 = \"" + images().sha256 + "\"\n");
        store.selections["donor"].features["music"].resources["disc"] = images().cue.string();
        if (!store.scan(nullptr) || !store.ignored_manifests.empty()) store.catalogue.clear();
    }
};

void BM_ResolveWithAMode2Donor(benchmark::State &state) {
    if (images().sha256.empty()) {
        state.SkipWithError("the donor images were not made");
        return;
    }
    static const DonorPlanRoot root;
    if (root.store.catalogue.empty()) {
        state.SkipWithError("the scan did not take the package");
        return;
    }
    for (auto _ : state) {
        ModResolution plan = root.store.resolve("ZKRN_418.05", "", "", false);
        state.PauseTiming();
        if (!plan.ok || plan.resources.size() != 1 || plan.resources[0].bytes->size() != kDonorBytes) {
            state.SkipWithError(("the plan failed: " + (plan.errors.empty() ? "" : plan.errors[0])).c_str());
            return;
        }
        plan = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kDonorBytes);
}

void BM_LoadMode2DonorFromRawImage(benchmark::State &state) { load(state, images().cue); }
void BM_ReadAndHashRawImage(benchmark::State &state) { read_and_hash(state, images().cue); }
void BM_LoadMode2DonorFromChd(benchmark::State &state) { load(state, images().chd); }
void BM_ReadAndHashChd(benchmark::State &state) { read_and_hash(state, images().chd); }

BENCHMARK(BM_LoadMode2DonorFromRawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndHashRawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveWithAMode2Donor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMode2DonorFromChd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndHashChd)->Unit(benchmark::kMillisecond);

}  // namespace
