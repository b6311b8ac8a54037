// Throughput of a package scan dominated by one 64 MiB file overlay, whose payload the manifest
// reader reads and hashes, beside psx_sha256_compute over the same bytes in memory. Both report
// the payload's bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mod_package_manager.h"
#include "psx_hex.h"
#include "psx_sha256.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

// 64 << 20 is 67,108,864 bytes. Both benchmarks multiply this one figure by their iterations, so
// their rates compare directly.
constexpr size_t kPayloadBytes = size_t(64) << 20;

// A mods root with installed/big/1.0.0: a manifest and its payload file, made once.
struct OverlayRoot {
    PsxTempDir dir;
    // Stays in memory after it is written to disk, so the hash benchmark runs over the bytes the
    // scan finds in the file.
    std::string payload;

    OverlayRoot() : payload(kPayloadBytes, '\0') {
        // Xorshift state: it must not start at zero, since shifts and XORs of zero stay zero. The
        // fixed seed gives the same payload on every run.
        uint32_t x = 0x2545F491u;
        for (char &c : payload) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = (char)(x >> 24);
        }
        uint8_t digest[32];
        // Hashed before the manifest is written, because the manifest's overlay entry carries this
        // digest.
        psx_sha256_compute(payload.data(), payload.size(), digest);
        dir.write("installed/big/1.0.0/payload.bin", payload);
        dir.write("installed/big/1.0.0/manifest.toml",
                  "format_version = 4\nid = \"big\"\nversion = \"1.0.0\"\nname = \"Big overlay\"\n\n[[target]]\n"
                  "game_id = \"*\"\ndisc_sha256 = \"" +
                      std::string(64, '0') +
                      "\"\n\n[[feature]]\nid = \"music\"\nname = \"Music\"\n\n[[overlay]]\nfeature = \"music\"\n"
                      "target = \"disc_user\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" +
                      psx_hex_string(digest, sizeof digest) + "\"\n");
    }
};

// Built on the first call. Both benchmarks call it ahead of their loops, which keeps the building
// out of the measured time.
const OverlayRoot &overlay_root() {
    static const OverlayRoot root;
    return root;
}

void BM_ScanOfA64MiBOverlay(benchmark::State &state) {
    const OverlayRoot &root = overlay_root();
    for (auto _ : state) {
        // A new store for each iteration, so no scan starts from an earlier one's catalogue.
        ModPackageManager store(root.dir.path());
        std::string err;
        // The result alone is not enough: a scan that left the package out would report a rate for
        // a payload it had not taken.
        if (!store.scan(&err) || store.catalogue.size() != 1 || !store.ignored_manifests.empty()) {
            state.SkipWithError(("the scan did not take the package: " + err).c_str());
            return;
        }
        benchmark::DoNotOptimize(store.catalogue);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kPayloadBytes);
}

void BM_Sha256OfTheSameBytes(benchmark::State &state) {
    const OverlayRoot &root = overlay_root();
    uint8_t digest[32];
    for (auto _ : state) {
        psx_sha256_compute(root.payload.data(), root.payload.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kPayloadBytes);
}

BENCHMARK(BM_ScanOfA64MiBOverlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
