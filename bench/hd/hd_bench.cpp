// HD textures, each figure beside its baseline:
// - Upload/*: a 64 x 64 gr_vram_transfer_in without a session, with one tracking 16 and 4096
//   live uploads elsewhere, and Crc32_8KiB, the CRC-32 of the same 8 KiB (what a session adds
//   should stay within 1.5 times the CRC);
// - Decode/*: texture_image_decode of a 512 x 512 PNG and WebP beside the bare stb_image and
//   libwebp calls (within 1.15 times);
// - Preload64/*: preloading 64 images of 256 x 256 with 1 and with 4 workers (4 should be at
//   least 2.5 times faster);
// - Replacement/*: request, acquire and release of a ready replacement beside the software
//   drawing of the 64 x 64 sprite it replaces (within 0.1 times);
// - DuckTrack/*: a name-keyed pack tracking a 64 x 64 write beside a memcpy plus XXH3_64bits of
//   the same 8 KiB (within 1.5 times, per byte);
// - DuckDecode64/*: 64 images of 256 x 256 from request to ready beside a one-thread
//   texture_image_decode loop (at least 0.8 times its rate);
// - DuckMatch/*: a draw over 16 page regions matched with and without the cached outcome (the
//   cached one within 0.1 times);
// - DuckCompose/*: composing 128 x 128 from 4 parts beside software-drawing a 128 x 128
//   textured sprite (within 8 times, per pixel);
// - DumpWrite/*: writing a 256 x 256 texture dump (PNG encoding, temporary file, publishing)
//   beside fwrite of the same bytes into a new file of the same folder (at least 0.25 times its
//   rate, per byte).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>
#include <webp/encode.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "cpu_state.h"
#include "duckstation_texture_pack_internal.h"
#include "gpu_hd_textures_internal.h"
#include "crc32.h"
#include "gpu_backend.h"
#include "gpu_hd_textures.h"
#include "hd_texture_pack.h"
#include "psx_bench.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "texture_image_decode.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder for one benchmark, removed with it.
struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp writes the unique name over the six X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/psxz-hd-bench-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Scratch() {
        std::error_code ec;
        // After a failed mkdtemp the path is the shared /tmp itself, which must not be removed.
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (path != "/tmp") fs::remove_all(path, ec);
    }
};

// Makes an opaque RGBA picture that depends on nothing but its arguments, so paired benchmarks can
// work on equal input. The generator steps once per pixel and its top bits are the noise: s >> 29
// adds 0 to 7 to red and s >> 30 adds 0 to 3 to green, while blue gets none. Sums past 255 wrap in
// the cast.
std::vector<uint8_t> picture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &rgba[((size_t)y * w + x) * 4];
            s = s * 1103515245u + 12345u;
            p[0] = (uint8_t)(x + (s >> 29));   // gradients with a little noise, as art has
            p[1] = (uint8_t)(y * 2 + (s >> 30));
            p[2] = (uint8_t)((x ^ y) + seed);
            p[3] = 255;
        }
    return rgba;
}

std::string png_of(const std::vector<uint8_t> &rgba, int w, int h) {
    std::string out;
    // stb takes a plain function pointer here, so the lambda captures nothing and reaches the
    // string through ctx.
    stbi_write_png_to_func([](void *ctx, void *data, int size) { static_cast<std::string *>(ctx)->append((char *)data, size); },
                           &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller opens its folder as a pack. An existing file of that name is replaced.
void write(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size()); }

// Both numbers are padded to 8 lower-case hex digits: hash 1 with palette 0 gives
// 00000001-00000000.png, 21 characters, which fits the buffer.
std::string key_name(uint32_t hash, uint32_t palette) {
    char name[40];
    std::snprintf(name, sizeof name, "%08x-%08x.png", hash, palette);
    return name;
}

bool machine(benchmark::State &state) {
    static CPUState cpu;
    // The static runs the start once per process and keeps its result. A failed start is therefore
    // not tried again, and later callers are skipped as well.
    static bool started = [] {
        PsxMachineConfig cfg{};
        char err[256];
        psx_runtime_install();
        return psx_machine_start(&cfg, &cpu, err, sizeof err) == 1;
    }();
    if (!started) state.SkipWithError("machine start failed");
    // Drawing state outlives a benchmark, so this is set again on each call: the corners are
    // inclusive and span the full 1024 x 512 VRAM.
    gr_set_draw_area(0, 0, 1023, 511);
    return started;
}

// Gives the 4096 words (8192 bytes) of a 64 x 64 upload, repeatable per seed. The shift binds
// tighter than the or, so bit 0 is set last and no word is 0: with seed 1, word 0 is 40503 >> 9 =
// 79, and 79 | 1 stays 79.
std::vector<uint16_t> words64(uint32_t seed) {
    std::vector<uint16_t> w(64 * 64);
    for (size_t i = 0; i < w.size(); i++) w[i] = (uint16_t)((i * 2654435761u + seed * 40503u) >> 9 | 1);
    return w;
}

// A negative live count leaves the session out altogether, whereas 0 or more configures one and
// then makes that many small uploads. All of this setup runs before the timed loop, which repeats
// one identical transfer.
void BM_Upload(benchmark::State &state, int live) {
    if (!machine(state)) return;
    Scratch dir;
    const std::vector<uint16_t> words = words64(1);
    if (live >= 0) {
        // The file is named after the CRC of the measured words, so the pack has an entry under
        // that upload's key. Its content is a single byte and not an image.
        write(dir.path / key_name(hd_texture_crc32_words_le(words.data(), words.size()), 0), "x");
        char err[256];
        if (!gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err)) {
            state.SkipWithError(err);
            return;
        }
        std::vector<uint16_t> small(64, 7);
        for (int i = 0; i < live; i++) {   // 8 x 8 uploads below the measured one, one per place
            // The changing first word gives the small uploads different contents. With 128 to a
            // row, upload 4095 lands at x = 127 * 8 = 1016 and y = 64 + 31 * 8 = 312, so 4096 of
            // them fill rows 64 to 319 without overlapping each other or the measured rows 0 to
            // 63.
            small[0] = (uint16_t)i;
            gr_vram_transfer_in((i % 128) * 8, 64 + (i / 128) * 8, 8, 8, small.data());
        }
    }
    for (auto _ : state) gr_vram_transfer_in(0, 0, 64, 64, words.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * 8192);
    // Runs before dir goes out of scope, so the session is closed while its folder still exists,
    // and the next benchmark does not inherit it.
    gpu_hd_textures_shutdown();
}
BENCHMARK_CAPTURE(BM_Upload, no_session, -1);
BENCHMARK_CAPTURE(BM_Upload, session_16_live, 16);
BENCHMARK_CAPTURE(BM_Upload, session_4096_live, 4096);

void BM_Crc32_8KiB(benchmark::State &state) {
    // Seed 1 gives the same words that BM_Upload transfers, so the two times differ by the work
    // done and not by the data.
    const std::vector<uint16_t> words = words64(1);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(words.data(), 8192));
    state.SetBytesProcessed(int64_t(state.iterations()) * 8192);
}
BENCHMARK(BM_Crc32_8KiB);

// Encoded on the first call and kept for the process. Both PNG benchmarks fetch it before their
// loops, so the encoding stays out of the timing.
const std::string &png512(void) {
    static const std::string png = png_of(picture(512, 512, 3), 512, 512);
    return png;
}

const std::string &webp512(void) {
    static const std::string webp = [] {
        // Same size and seed as the PNG, so both formats start from the same pixels. The WebP is
        // lossy at quality 80, so its decoded pixels need not equal them.
        const std::vector<uint8_t> rgba = picture(512, 512, 3);
        uint8_t *out = nullptr;
        const size_t n = WebPEncodeRGBA(rgba.data(), 512, 512, 512 * 4, 80.0f, &out);
        std::string s((const char *)out, n);
        // The encoder allocated out, so it goes back through WebPFree once the string holds its
        // own copy.
        WebPFree(out);
        return s;
    }();
    return webp;
}

void decode_ours(benchmark::State &state, const std::string &file) {
    // The image and the error text live across iterations, whereas the bare library loops get a
    // new buffer from each call and free it inside the timing.
    DecodedTextureImage image;
    std::string err;
    for (auto _ : state) {
        if (!texture_image_decode((const uint8_t *)file.data(), file.size(), 0x4000000, &image, &err)) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(image.rgba.data());
    }
}

void BM_DecodePng512_texture_image_decode(benchmark::State &state) { decode_ours(state, png512()); }
void BM_DecodePng512_stbi_load_from_memory(benchmark::State &state) {
    const std::string &f = png512();
    for (auto _ : state) {
        int w, h, n;
        // The last argument asks for 4 channels whatever the file holds, so the output is RGBA; n
        // receives the channel count of the file.
        stbi_uc *px = stbi_load_from_memory((const stbi_uc *)f.data(), (int)f.size(), &w, &h, &n, 4);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
}
void BM_DecodeWebp512_texture_image_decode(benchmark::State &state) { decode_ours(state, webp512()); }
void BM_DecodeWebp512_WebPDecodeRGBA(benchmark::State &state) {
    const std::string &f = webp512();
    for (auto _ : state) {
        int w, h;
        uint8_t *px = WebPDecodeRGBA((const uint8_t *)f.data(), f.size(), &w, &h);
        benchmark::DoNotOptimize(px);
        WebPFree(px);
    }
}
BENCHMARK(BM_DecodePng512_texture_image_decode);
BENCHMARK(BM_DecodePng512_stbi_load_from_memory);
BENCHMARK(BM_DecodeWebp512_texture_image_decode);
BENCHMARK(BM_DecodeWebp512_WebPDecodeRGBA);

void BM_Preload64(benchmark::State &state) {
    Scratch dir;
    // Image i is stored under hash i + 1, so the 64 names differ and none uses hash 0. The files
    // are written once and serve all iterations.
    for (uint32_t i = 0; i < 64; i++) write(dir.path / key_name(i + 1, 0), png_of(picture(256, 256, i), 256, 256));
    for (auto _ : state) {
        // Creating and destroying the pack are left untimed. A new pack per iteration is needed
        // because a second preload of the same one could find its images already loaded.
        state.PauseTiming();
        HdTexturePack *pack = nullptr;
        char err[256];
        if (!hd_texture_pack_create(dir.path.c_str(), &pack, err, sizeof err)) {
            state.SkipWithError(err);
            break;
        }
        state.ResumeTiming();
        HdTexturePreloadResult r;
        if (hd_texture_pack_preload(pack, 512u << 20, (uint32_t)state.range(0), &r) != 1) state.SkipWithError("preload incomplete");
        state.PauseTiming();
        hd_texture_pack_destroy(pack);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
// The argument is the worker count read by state.range(0). Real time is used because CPU time of
// the calling thread would miss what the workers do.
BENCHMARK(BM_Preload64)->ArgName("workers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 15-bit 64 x 64 texture at page 10's origin with a ready (preloaded) 2x replacement.
bool replacement_session(benchmark::State &state, const Scratch &dir) {
    if (!machine(state)) return false;
    const std::vector<uint16_t> words = words64(2);
    // The name is the CRC of the words uploaded below, which ties the picture to that texture; 128
    // x 128 pixels over 64 x 64 texels make the 2x scale.
    write(dir.path / key_name(hd_texture_crc32_words_le(words.data(), words.size()), 0), png_of(picture(128, 128, 5), 128, 128));
    char err[256];
    std::fflush(stdout);
    if (!gpu_hd_textures_configure(dir.path.c_str(), 1, 0, err, sizeof err)) {
        state.SkipWithError(err);
        return false;
    }
    // Pages are 64 words apart, so page 10 starts at x = 640. The upload has to follow the
    // configuration, or the session would not see it. On success the caller must shut the session
    // down.
    gr_vram_transfer_in(640, 0, 64, 64, words.data());
    return true;
}

void BM_Replacement_request_acquire_release(benchmark::State &state) {
    Scratch dir;
    if (!replacement_session(state, dir)) return;
    // The texel bounds are inclusive, so 0 to 63 covers the 64 texels of each axis.
    const int32_t uv[4] = {0, 0, 63, 63};
    GpuHdTextureImage img;
    for (auto _ : state) {
        // In 0x10A the low four bits are page 10 and bits 7 and 8 hold 2, the 15-bit mode. An
        // image is released only after a successful acquire, and a failed one leaves the loop but
        // still reaches the shutdown.
        if (gpu_hd_textures_acquire_draw(0x10A, 0, 0, uv, 0, 0, &img) != 1) {
            state.SkipWithError("no replacement");
            break;
        }
        benchmark::DoNotOptimize(img.rgba);
        gpu_hd_textures_release_image(&img);
    }
    gpu_hd_textures_shutdown();
}
BENCHMARK(BM_Replacement_request_acquire_release);

void BM_Replacement_software_sprite_64(benchmark::State &state) {
    Scratch dir;
    // The session is set up just to put the same texture into VRAM; the texels remain there after
    // the shutdown.
    if (!replacement_session(state, dir)) return;
    gpu_hd_textures_shutdown();   // the console's own drawing, no session
    gr_set_semi_transparency(0, 0);
    // The target covers x and y from 100 to 163, clear of the texture at x = 640, so drawing does
    // not alter its own source.
    for (auto _ : state) gr_draw_textured_rect(100, 100, 64, 64, 0, 0, 0, 0, 0x10A);
}
BENCHMARK(BM_Replacement_software_sprite_64);

// A name-keyed pack in dir whose entries are the given C16 keys with their images.
DuckTexturePack *duck_pack_of(const Scratch &dir, const std::vector<DuckTextureKey> &keys,
                              const std::vector<std::string> &images) {
    // Entry i pairs keys[i] with images[i], so images needs at least as many elements as keys. The
    // file name comes from the pack's own formatter, which keeps it in step with what the pack
    // expects to parse.
    fs::create_directories(dir.path / "replacements");
    for (size_t i = 0; i < keys.size(); i++) {
        char name[192];
        duck_texture_format_name(&keys[i], name, sizeof name);
        write(dir.path / "replacements" / (std::string(name) + ".png"), images[i]);
    }
    DuckTexturePack *pack = nullptr;
    duck_texture_pack_create(dir.path.c_str(), &pack, nullptr, 0);
    return pack;
}

DuckTextureKey c16_key(uint64_t hash, uint16_t kind, uint16_t rx, uint16_t ry, uint16_t rw, uint16_t rh) {
    // A kind of 0 gives a 64 x 64 source and any other value 256 x 256; the region is passed on as
    // given. The casts are required, because brace initialization rejects narrowing from int. Hash
    // 1000 with kind 1 becomes {1000, 0, 256, 256, rx, ry, rw, rh, 1, 2, 0, 0, 0}.
    return DuckTextureKey{hash, 0, (uint16_t)(kind ? 256 : 64), (uint16_t)(kind ? 256 : 64), rx, ry, rw, rh, (uint8_t)kind, 2, 0, 0, 0};
}

void BM_DuckTrack_64x64(benchmark::State &state) {
    std::vector<uint16_t> vram(524288);
    const std::vector<uint16_t> words = words64(3);
    // VRAM is 1024 words wide, so each row of 64 goes to a multiple of 1024. The tracked rectangle
    // is therefore spread over 64 separate runs, while the baseline reads one contiguous block.
    for (int y = 0; y < 64; y++) std::copy_n(&words[y * 64], 64, &vram[y * 1024]);
    DuckTexturePack pack;
    for (auto _ : state) benchmark::DoNotOptimize(duck_texture_pack_track_upload(&pack, 0, 0, 64, 64, vram.data(), vram.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 8192);
}
BENCHMARK(BM_DuckTrack_64x64);

void BM_DuckTrack_memcpy_xxh3_8KiB(benchmark::State &state) {
    const std::vector<uint16_t> words = words64(3);
    std::vector<uint16_t> copy(words.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), words.data(), 8192);
        benchmark::DoNotOptimize(XXH3_64bits(copy.data(), 8192));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 8192);
}
BENCHMARK(BM_DuckTrack_memcpy_xxh3_8KiB);

// Built once and shared by the request-to-ready benchmark and the one-thread loop, so both decode
// identical files.
const std::vector<std::string> &pngs256(void) {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> f;
        for (uint32_t i = 0; i < 64; i++) f.push_back(png_of(picture(256, 256, i), 256, 256));
        return f;
    }();
    return files;
}

void BM_DuckDecode64_request_to_ready(benchmark::State &state) {
    Scratch dir;
    std::vector<DuckTextureKey> keys;
    for (uint64_t i = 0; i < 64; i++) keys.push_back(c16_key(i + 1, 0, 0, 0, 64, 64));
    for (auto _ : state) {
        state.PauseTiming();
        DuckTexturePack *pack = duck_pack_of(dir, keys, pngs256());
        // The clock starts after the files are written and the pack is opened. The pack is new in
        // each iteration, so no image is ready from the one before.
        state.ResumeTiming();
        bool failed = false;
        for (int ready = 0; ready < 64 && !failed;) {
            // Each pass asks for all 64 ids again and counts from zero, since an image that is
            // ready answers 1 every time and would otherwise be counted twice. A negative answer
            // ends the wait, which could not reach 64 any more; other answers mean asking again.
            ready = 0;
            for (uint64_t id = 1; id <= 64; id++) {
                const int rc = duck_texture_pack_request_decode(pack, id);
                ready += rc == 1;
                failed |= rc < 0;
            }
            if (ready < 64) std::this_thread::sleep_for(std::chrono::microseconds(100));   // as frames ask, not a spin
        }
        if (failed) state.SkipWithError("an image did not decode");
        state.PauseTiming();
        duck_texture_pack_destroy(pack);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_DuckDecode64_request_to_ready)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DuckDecode64_one_thread_loop(benchmark::State &state) {
    DecodedTextureImage image;
    std::string err;
    for (auto _ : state)
        for (const std::string &f : pngs256()) {
            texture_image_decode((const uint8_t *)f.data(), f.size(), 0x4000000, &image, &err);
            benchmark::DoNotOptimize(image.rgba.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_DuckDecode64_one_thread_loop)->UseRealTime()->Unit(benchmark::kMillisecond);

// 16 page regions of 64 x 64 texels under a 15-bit draw over the whole page.
void duck_match(benchmark::State &state, bool cached) {
    Scratch dir;
    std::vector<DuckTextureKey> keys;
    std::vector<std::string> images;
    for (uint16_t i = 0; i < 16; i++) {
        // The regions form a 4 x 4 grid that tiles the 256 x 256 page: i = 5 starts at (64, 64)
        // and i = 15 at (192, 192). Hashes run from 1000 to 1015.
        keys.push_back(c16_key(1000 + i, 1, (uint16_t)(64 * (i % 4)), (uint16_t)(64 * (i / 4)), 64, 64));
        images.push_back("x");
    }
    DuckTexturePack *pack = duck_pack_of(dir, keys, images);
    std::vector<uint16_t> vram(524288, 0x1234);
    const HdTextureDrawQuery q{0, 0, 2, 0, 255, 0, 255, 0, 0, vram.data(), vram.size()};
    DuckTextureMatch parts[64];
    size_t count;
    for (auto _ : state) {
        // The uncached run empties both caches so that nothing carries over from the previous
        // iteration, and that clearing is timed too. The cached run repeats the same query with
        // the caches left as they are.
        if (!cached) {
            pack->match_cache.clear();
            pack->hash_cache.clear();
        }
        benchmark::DoNotOptimize(duck_texture_pack_match_parts(pack, &q, 0, parts, 64, &count));
    }
    duck_texture_pack_destroy(pack);
}
void BM_DuckMatch_16_regions_uncached(benchmark::State &state) { duck_match(state, false); }
void BM_DuckMatch_16_regions_cached(benchmark::State &state) { duck_match(state, true); }
BENCHMARK(BM_DuckMatch_16_regions_uncached);
BENCHMARK(BM_DuckMatch_16_regions_cached);

void BM_DuckCompose_128_from_4_parts(benchmark::State &state) {
    Scratch dir;
    std::vector<DuckTextureKey> keys;
    std::vector<std::string> images;
    for (uint64_t i = 0; i < 4; i++) {
        keys.push_back(c16_key(i + 1, 1, 0, 0, 64, 64));
        images.push_back(png_of(picture(64, 64, (uint32_t)i), 64, 64));
    }
    HdTextureSession session;
    session.duck_pack = duck_pack_of(dir, keys, images);
    HdTexturePreloadResult r;
    // Decoding is done here, ahead of the loop, so the timing covers the composition alone.
    duck_texture_pack_preload(session.duck_pack, 64u << 20, 1, &r);
    std::vector<uint16_t> vram(524288, 0x1234);
    const HdTextureDrawQuery q{0, 0, 2, 0, 127, 0, 127, 0, 0, vram.data(), vram.size()};
    DuckTextureMatch parts[4] = {};
    for (int i = 0; i < 4; i++) {
        DuckTextureMatch &m = parts[i];
        // The parts are filled in by hand, which bypasses matching. Ids count from 1, and i = 3
        // gives id 4 at (64, 64), so four 64 x 64 parts tile the 128 x 128 area.
        m.entry_id = (uint64_t)i + 1;
        m.origin_x = m.x = 64 * (i % 2);
        m.origin_y = m.y = 64 * (i / 2);
        m.region_width = m.region_height = m.width = m.height = 64;
    }
    for (auto _ : state) {
        // Without this, later iterations could be served the composition kept from the first one.
        hd_session::forget_compositions(&session);
        if (!hd_session::compose(&session, q, parts, 4)) {
            state.SkipWithError("no composition");
            break;
        }
    }
    // Items are pixels, 16384 per iteration as in the software sprite, so the two rates compare
    // per pixel.
    state.SetItemsProcessed(int64_t(state.iterations()) * 128 * 128);
}
BENCHMARK(BM_DuckCompose_128_from_4_parts);

void BM_DuckCompose_software_sprite_128(benchmark::State &state) {
    if (!machine(state)) return;
    gr_set_semi_transparency(0, 0);
    for (auto _ : state) gr_draw_textured_rect(100, 100, 128, 128, 0, 0, 0, 0, 0x10A);
    state.SetItemsProcessed(int64_t(state.iterations()) * 128 * 128);
}
BENCHMARK(BM_DuckCompose_software_sprite_128);

// The file goes before the next iteration, outside the timing, so each one writes a new target.
void dump_loop(benchmark::State &state, const std::function<bool(const fs::path &)> &write_one) {
    Scratch scratch;
    const fs::path target = scratch.path / "dumps" / "texupload-bench.png";
    // The folder must exist first, since fopen does not create one.
    fs::create_directories(target.parent_path());
    for (auto _ : state) {
        if (!write_one(target)) {
            state.SkipWithError("write failed");
            break;
        }
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
}

std::shared_ptr<const duck_pack::Image> dump_image() {
    auto image = std::make_shared<duck_pack::Image>();
    image->width = image->height = 256;
    image->rgba = picture(256, 256, 7);
    return image;
}

// The PNG framing is 8 signature + 25 IHDR + 12 IDAT + 12 IEND = 57 bytes, and zlib adds 2 in
// front and 4 behind. Each of the 256 rows has a filter byte and 1024 bytes of pixels, 262400 in
// all; a stored block holds at most 65535, so 5 blocks with 5-byte headers are needed. The total
// is 262488.
constexpr int64_t kDumpFileBytes = 57 + 2 + 256 * (1 + 4 * 256) + 5 * 5 + 4;   // one IDAT of 5 stored blocks

void BM_DumpWrite_texture_dump_256(benchmark::State &state) {
    const duck_pack::Dump dump{{}, dump_image()};
    std::string error;
    // The picture is made once, before the loop; each iteration copies just the shared pointer
    // into a new Dump with the real target.
    dump_loop(state, [&](const fs::path &target) { return duck_pack::write_dump(duck_pack::Dump{target, dump.image}, &error); });
    state.SetBytesProcessed(int64_t(state.iterations()) * kDumpFileBytes);
}
BENCHMARK(BM_DumpWrite_texture_dump_256);

void BM_DumpWrite_fwrite_same_bytes(benchmark::State &state) {
    const std::string bytes((size_t)kDumpFileBytes, '\x5A');
    dump_loop(state, [&](const fs::path &target) {
        FILE *f = std::fopen(target.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first in the condition so that the file is closed even after a short write,
        // and an error while flushing counts as a failure too.
        return std::fclose(f) == 0 && ok;
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * kDumpFileBytes);
}
BENCHMARK(BM_DumpWrite_fwrite_same_bytes);

}  // namespace
