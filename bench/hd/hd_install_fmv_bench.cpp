// The texture-pack installation check and the HD movie search, each beside its baseline:
// - Install64/*: validating a pack of 64 images of 256 x 256 beside texture_image_decode of the
//   same files already in memory (at least 0.8 times its rate, per image);
// - FmvSearch/*: the search's comparison of 16 movies x 1000 frames of 16 x 9 cells at 7
//   offsets beside a plain loop summing those signature bytes (within 2 times, per byte).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "gpu_fmv_hd_internal.h"
#include "psx_bench.h"
#include "texture_image_decode.h"
#include "texture_pack_install.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path path;
    Scratch() {
        char tmpl[] = "/tmp/psxz-hd-install-bench-XXXXXX";
        // A failed mkdtemp falls back to /tmp, and the destructor then has to leave the folder
        // alone.
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Scratch() {
        std::error_code ec;
        if (path != "/tmp") fs::remove_all(path, ec);
    }
};

// Matches the callback type of stb, with ctx carrying the string. Appending keeps the result right
// even if the data comes in several pieces.
void append(void *ctx, void *data, int size) {
    auto *out = static_cast<std::string *>(ctx);
    out->append((const char *)data, (size_t)size);
}

// 64 PNGs of 256 x 256 with art-like gradients, each under a name of a 64 x 64 region (scale 4).
struct Pack {
    // Declared first, so the folder exists before the constructor body writes into it.
    Scratch dir;
    std::vector<std::string> files;
    // Writes each PNG to disk for the validation and keeps the same bytes in files for the
    // in-memory baseline, so both handle identical images.
    Pack() {
        const fs::path r = dir.path / "ZKRN41805" / "replacements";
        fs::create_directories(r);
        std::vector<uint8_t> rgba(256 * 256 * 4);
        for (int i = 0; i < 64; i++) {
            for (int y = 0; y < 256; y++)
                for (int x = 0; x < 256; x++) {
                    uint8_t *p = &rgba[((size_t)y * 256 + x) * 4];
                    // Adding i to red and blue makes the 64 pictures differ; values past 255 wrap
                    // in the cast.
                    p[0] = (uint8_t)(x + i), p[1] = (uint8_t)(y * 2), p[2] = (uint8_t)((x ^ y) + i), p[3] = 255;
                }
            std::string png;
            stbi_write_png_to_func(append, &png, 256, 256, 4, rgba.data(), 256 * 4);
            char name[80];
            // The hash field is 16 hex digits, from 0000000000000100 for i = 0 to 000000000000013F
            // for i = 63, so no two files share a name. The name takes 50 characters of the 80.
            std::snprintf(name, sizeof name, "texupload-C16-%016X-64x64-0-0-64x64.png", 0x100 + i);
            FILE *f = std::fopen((r / name).c_str(), "wb");
            if (f) std::fwrite(png.data(), 1, png.size(), f), std::fclose(f);
            files.push_back(png);
        }
    }
};

Pack &pack() {
    // Built on first use and destroyed at program exit, which removes the folder. Both benchmarks
    // fetch it before their loops, so its construction is not timed.
    static Pack p;
    return p;
}

void BM_Install64_validate(benchmark::State &state) {
    Pack &p = pack();
    // On failure the status text becomes the benchmark's error message.
    char installed[4096], status[1024];
    for (auto _ : state)
        if (!gpu_hd_textures_validate_install(p.dir.path.c_str(), "ZKRN41805", installed, sizeof installed, status,
                                              sizeof status)) {
            state.SkipWithError(status);
            break;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
// Real time also counts waiting for the disk and work on other threads, which the CPU time of this
// thread would leave out.
BENCHMARK(BM_Install64_validate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Install64_texture_image_decode(benchmark::State &state) {
    Pack &p = pack();
    DecodedTextureImage image;
    std::string err;
    for (auto _ : state)
        for (const std::string &f : p.files)
            if (!texture_image_decode((const uint8_t *)f.data(), f.size(), 0x4000000, &image, &err)) state.SkipWithError(err.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_Install64_texture_image_decode)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kMovies = 16, kFrames = 1000, kOffsets = 7;
// One signature is 144 bytes, one per grid cell, so a movie of 1000 frames holds 144000.
constexpr size_t kCells = 16 * 9;

std::vector<FmvHdIndex> &movies() {
    static std::vector<FmvHdIndex> m = [] {
        std::vector<FmvHdIndex> out(kMovies);
        // The generator state is set once, outside the movie loop, so each movie continues the
        // sequence instead of repeating the previous one's signatures. The top byte of each step
        // becomes a cell.
        uint32_t s = 68;
        for (FmvHdIndex &ix : out) {
            ix.frames = kFrames, ix.grid_w = 16, ix.grid_h = 9, ix.hd_per_src = 1;
            ix.signatures.resize(kFrames * kCells);
            for (uint8_t &c : ix.signatures) c = (uint8_t)((s = s * 1103515245u + 12345u) >> 24);
        }
        return out;
    }();
    return m;
}

void BM_FmvSearch_phase2(benchmark::State &state) {
    uint8_t sig[kCells];
    for (size_t i = 0; i < kCells; i++) sig[i] = (uint8_t)(i * 37);
    for (auto _ : state) {
        // Starts at the largest value so that a smaller distance replaces it. The && reads d only
        // after a non-negative result, as d is not initialized here.
        uint32_t best = 0xFFFFFFFFu;
        for (const FmvHdIndex &ix : movies())
            for (int t = 0; t < kOffsets; t++) {
                sig[0] = (uint8_t)t;   // each offset's signature differs
                uint32_t d;
                if (fmv_hd_closest(ix, sig, 0, kFrames - 1, 0, &d) >= 0 && d < best) best = d;
            }
        benchmark::DoNotOptimize(best);
    }
    // The amount is 16 x 7 x 1000 x 144 = 16128000 bytes per iteration, the same as for the plain
    // sum, so the rates compare per byte.
    state.SetBytesProcessed(int64_t(state.iterations()) * kMovies * kOffsets * kFrames * (int64_t)kCells);
}
BENCHMARK(BM_FmvSearch_phase2);

void BM_FmvSearch_plain_sum(benchmark::State &state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const FmvHdIndex &ix : movies())
            for (int t = 0; t < kOffsets; t++) {
                const uint8_t *p = ix.signatures.data();
                for (size_t i = 0; i < ix.signatures.size(); i++) sum += p[i];
                // Making sum observable at each offset keeps the compiler from adding a movie up
                // once and multiplying by 7.
                benchmark::DoNotOptimize(sum);
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMovies * kOffsets * kFrames * (int64_t)kCells);
}
BENCHMARK(BM_FmvSearch_plain_sum);

}  // namespace
