// The mods' view of the disc on the image reader's path: sectors per second through the drive's
// reader with no view registered, with the view and an empty plan, and with 1,000 disc writes
// and 100 overlays on sectors the loop does not read, beside the plain ISOReader in the same
// run. And the stock range digest over 64 MiB of a raw image beside SHA-256 of the same bytes
// in memory. Images are made at start in a private folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "disc_drive.h"
#include "disc_fixtures.h"
#include "iso_reader.h"
#include "mod_disc_digests.h"
#include "mod_disc_view.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"
#include "psx_install.h"
#include "psx_sha256.h"

namespace {

using namespace PSXZorvekV4;

constexpr uint32_t kReadSectors = 4500;                  // one minute of disc
constexpr uint64_t kRangeBytes = 64ull * 1024 * 1024;   // the digest's range
constexpr uint32_t kImageSectors = (uint32_t)(kRangeBytes / 2048) + 16;  // the user range fits too

struct BenchImages {
    std::filesystem::path dir, cue;
    std::string raw;
    BenchImages() {
        char tmpl[] = "/tmp/psxz-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        std::string cooked((size_t)kImageSectors * 2048, '\0');
        for (size_t i = 0; i < cooked.size(); i++) cooked[i] = (char)((i * 7 / 5) & 0x3F);
        raw = disc_cooked_to_form1(cooked);
        disc_write(dir, "data.bin", raw);
        cue = disc_write(dir, "disc.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    ~BenchImages() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

BenchImages &images() {
    static BenchImages b;
    return b;
}

enum class View { none, empty_plan, busy_plan };

void set_view(View view) {
    psx_set_mod_disc_view(nullptr);
    if (view == View::none) return;
    psx_mods_install();
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = "bench";
    if (view == View::busy_plan) {
        // On sectors from 20,000 on; the loop reads 0 .. 4,499.
        for (uint32_t i = 0; i < 1000; i++) {
            ModResolution::Write w;
            w.target = i % 2 ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
            w.address = (uint64_t)(20000 + i) * (i % 2 ? 2352 : 2048) + 40;
            w.expected = {0};
            w.replace = {1};
            plan.writes.push_back(w);
        }
        for (uint32_t i = 0; i < 100; i++) {
            ModResolution::Overlay o;
            o.target = i % 2 ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
            o.offset = (uint64_t)(22000 + 3 * i) * 2352;
            o.payload.assign(3000, 0x5A);
            plan.overlays.push_back(o);
        }
    }
    mod_runtime_install_plan_for_tests(std::move(plan), false);
    mod_runtime_enable_disc_patches();
}

void BM_DriveReader(benchmark::State &state) {
    const View view = (View)state.range(0);
    const bool raw = state.range(1) != 0;
    IsoHandle *h = iso_open(images().cue.string().c_str());
    if (!h) {
        state.SkipWithError("image did not open");
        return;
    }
    set_view(view);
    char buf[2352];
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < kReadSectors; lba++) {
            const int ok = raw ? iso_read_raw_sector(h, (int)lba, buf, 2352) : iso_read_sector(h, (int)lba, buf, 2048);
            benchmark::DoNotOptimize(ok);
        }
    }
    state.counters["sectors_per_s"] =
        benchmark::Counter((double)state.iterations() * kReadSectors, benchmark::Counter::kIsRate);
    psx_set_mod_disc_view(nullptr);
    mod_runtime_install_plan_for_tests(ModResolution{}, false);
    iso_close(h);
}
BENCHMARK(BM_DriveReader)
    ->ArgNames({"view", "raw"})
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})
    ->Args({0, 0})->Args({1, 0})->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

void BM_PlainReader(benchmark::State &state) {
    PS1::ISOReader r;
    if (!r.Open(images().cue.string())) {
        state.SkipWithError("image did not open");
        return;
    }
    uint8_t buf[2352];
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < kReadSectors; lba++) benchmark::DoNotOptimize(r.ReadRawSector(lba, buf));
    }
    state.counters["sectors_per_s"] =
        benchmark::Counter((double)state.iterations() * kReadSectors, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainReader)->Unit(benchmark::kMillisecond);

void BM_DiscRangeSha256(benchmark::State &state) {
    const ModPatchTarget target = state.range(0) ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
    std::string sha, error;
    const std::filesystem::path cue = images().cue;
    for (auto _ : state) {
        if (!sha256_disc_range(cue, target, 0, kRangeBytes, sha, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kRangeBytes));
}
BENCHMARK(BM_DiscRangeSha256)->ArgName("user")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Sha256Alone(benchmark::State &state) {
    const std::string &raw = images().raw;
    uint8_t digest[32];
    for (auto _ : state) psx_sha256_compute(raw.data(), kRangeBytes, digest);
    state.SetBytesProcessed((int64_t)(state.iterations() * kRangeBytes));
}
BENCHMARK(BM_Sha256Alone)->Unit(benchmark::kMillisecond);

}  // namespace
