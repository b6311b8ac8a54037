// HD movie frames against folders made here: what loads, how pictures are matched (search,
// tracking, offsets, LBA ranges), sub-frame timing, the fall-back to an earlier decoded frame,
// the 256 MiB budget of decoded frames, serials, and the distance's vector loop. Built with
// ThreadSanitizer: the six workers run in every case.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "fmv_hd_fixture.h"
#include "gpu_fmv_hd.h"
#include "gpu_fmv_hd_internal.h"
#include "hd_test_images.h"
#include "psx_env.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 320, kH = 240;

class FmvHd : public ::testing::Test {
protected:
    PsxTempDir dir;
    FmvHdQuery q{1000, 1, 0, 1, 0, 0, 1};
    FmvHdFrame out{};

    void SetUp() override { use_root(dir.path().string(), "1"); }
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
        psx_env_forget_all();
    }
    static void use_root(const std::string &root, const char *legacy) {
        gpu_fmv_hd_shutdown();
        setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
        setenv("PSX_FMV_HD_LEGACY", legacy, 1);
        psx_env_forget_all();
    }
    void list(const std::string &text) { hd_test_write_file(dir.path() / "liste.txt", text); }
    std::string json() {
        char buf[1024];
        gpu_fmv_hd_debug_json(buf, sizeof buf);
        return buf;
    }
    int lookup(uint32_t frame, uint32_t grid_w = 16, uint32_t grid_h = 9, int bias = 0) {
        auto sig = fmv_hd_test_signature(frame, grid_w, grid_h);
        for (auto &c : sig) c = (uint8_t)(c + bias);
        const auto pic = fmv_hd_test_picture(sig, grid_w, grid_h, kW, kH);
        return gpu_fmv_hd_lookup(pic.data(), kW, kH, 0, &q, &out);
    }
    // Repeats the same lookup until it shows HD frame `hd` (the workers decode meanwhile).
    bool shows(uint32_t frame, int hd, int bias = 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until)
            if (lookup(frame, 16, 9, bias) && out.pixels[0] == fmv_hd_test_colour(hd)) return true;
        return false;
    }
    void next_picture() {
        q.guest_cycle += 564480;   // 1/60 s
        q.frame_count++;
        q.decode_count++;
    }
};

std::vector<int> numbers(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(i);
    return v;
}

TEST_F(FmvHd, FolderAndIndexRules) {
    use_root("0", "");
    uint64_t queries_before = 0, queries = 0;   // the counters outlive shutdowns
    gpu_fmv_hd_stats(nullptr, &queries_before, nullptr);
    EXPECT_EQ(lookup(0), 0);
    gpu_fmv_hd_stats(nullptr, &queries, nullptr);
    EXPECT_EQ(queries, queries_before) << "a lookup while off is not counted";
    EXPECT_NE(json().find("\"init\":1,\"enabled\":0,\"movies\":0,"), std::string::npos) << json();

    // Twenty valid movies, some listed lines ignored: only the first sixteen load.
    std::string names = "# comment\n\n.\n..\na/b\nc:d\r\n";
    for (int i = 0; i < 20; i++) {
        FmvHdTestMovie m;
        m.version = 3, m.frames = 2;
        fmv_hd_test_write_movie(dir.path() / ("m" + std::to_string(i)), m, {});
        names += "m" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    }
    list(names);
    use_root(dir.path().string(), "");
    lookup(0);
    EXPECT_NE(json().find("\"movies\":16,"), std::string::npos) << json();

    // Indexes this build refuses, each beside one it takes.
    FmvHdTestMovie v2;
    FmvHdTestMovie unordered;
    unordered.version = 3, unordered.frames = 3, unordered.lbas = {0, 5, 5};
    FmvHdTestMovie wide;
    wide.version = 3, wide.grid_w = 65;
    FmvHdTestMovie ok;
    ok.version = 3;
    fmv_hd_test_write_movie(dir.path() / "v2", v2, {});
    fmv_hd_test_write_movie(dir.path() / "unordered", unordered, {});
    fmv_hd_test_write_movie(dir.path() / "wide", wide, {});
    fmv_hd_test_write_movie(dir.path() / "ok", ok, {});
    std::string cut = fmv_hd_test_index(ok);
    hd_test_write_file(dir.path() / "short" / "index.bin", cut.substr(0, cut.size() - 1));
    list("v2\nunordered\nwide\nshort\nok\nmissing\n");
    use_root(dir.path().string(), "");
    lookup(0);
    EXPECT_NE(json().find("\"movies\":1,"), std::string::npos) << json();
    use_root(dir.path().string(), "1");
    lookup(0);
    EXPECT_NE(json().find("\"movies\":2,"), std::string::npos) << "FMVHD002 loads with PSX_FMV_HD_LEGACY=1: " << json();
}

TEST_F(FmvHd, SearchAcceptsNearFramesAndTrackingKeepsToItsWindow) {
    FmvHdTestMovie m;
    m.frames = 40;
    // Frame 20 lies 10 from frame 38: too far for a search, near enough while tracking. Frame 38
    // is outside the window of tracking from 20 (17..36), so looking the picture up again while
    // frame 20's HD picture decodes keeps to 20.
    for (uint32_t k = 0; k < m.frames; k++) {
        auto sig = fmv_hd_test_signature(k == 20 ? 38 : k, 16, 9);
        if (k == 20)
            for (auto &c : sig) c = (uint8_t)(c < 128 ? c + 10 : c - 10);
        m.signatures.insert(m.signatures.end(), sig.begin(), sig.end());
    }
    fmv_hd_test_write_movie(dir.path() / "a", m, numbers(40));
    list("a\n");
    ASSERT_TRUE(shows(10, 10));
    next_picture();
    ASSERT_TRUE(shows(38, 20)) << "tracking from 10 looks only at frames 7..26: " << json();
    // A state load: a full search finds frame 38 itself.
    next_picture();
    q.epoch++;
    ASSERT_TRUE(shows(38, 38)) << json();
    // A picture like no frame: a miss, and tracking ends.
    next_picture();
    uint64_t misses_before = 0, misses = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses_before);
    std::vector<uint32_t> grey(kW * kH, 0xFF808080u);
    EXPECT_EQ(gpu_fmv_hd_lookup(grey.data(), kW, kH, 0, &q, &out), 0);
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    EXPECT_EQ(misses, misses_before + 1);
    EXPECT_NE(json().find("\"cur_src\":-1"), std::string::npos) << json();
}

TEST_F(FmvHd, DistanceThreeIsAcceptedAndTheBestDistanceIsReported) {
    FmvHdTestMovie m;
    m.frames = 20;
    fmv_hd_test_write_movie(dir.path() / "a", m, numbers(20));
    list("a\n");
    // Every cell three away from frame 10's.
    auto sig = fmv_hd_test_signature(10, 16, 9);
    for (auto &c : sig) c = (uint8_t)(c > 250 ? c - 3 : c + 3);
    const auto pic = fmv_hd_test_picture(sig, 16, 9, kW, kH);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int r = 0;
    while (!r && std::chrono::steady_clock::now() < until) r = gpu_fmv_hd_lookup(pic.data(), kW, kH, 0, &q, &out);
    ASSERT_EQ(r, 1) << json();
    EXPECT_EQ(out.pixels[0], fmv_hd_test_colour(10));
    EXPECT_NE(json().find("\"last_best_dist\":3,\"last_best_frame\":10,\"cur_src\":10"), std::string::npos) << json();
}

TEST_F(FmvHd, VerticalOffsetsAndLbaRanges) {
    // A movie sampled in a 200-row band centred in 240 rows, its cells brighter row by row; the
    // picture arrives 8 rows lower. Only frame 2's LBA range holds the delivered sector.
    FmvHdTestMovie m;
    m.version = 3, m.frames = 6, m.sample_h = 200, m.ref_h = 240, m.top = -1;
    m.first_lba = 100, m.last_lba = 200, m.lbas = {100, 110, 120, 130, 140, 150};
    const auto graded = [](uint32_t k) {
        std::vector<uint8_t> sig;
        for (uint32_t j = 0; j < 9; j++)
            for (uint32_t i = 0; i < 16; i++) sig.push_back((uint8_t)(20 + j * 20 + (i + k * 5) % 16 * 3));
        return sig;
    };
    for (uint32_t k = 0; k < m.frames; k++) {
        const auto sig = graded(k);
        m.signatures.insert(m.signatures.end(), sig.begin(), sig.end());
    }
    fmv_hd_test_write_movie(dir.path() / "a", m, numbers(6));
    list("a\n");
    const auto band = [&](uint32_t k, int shift) {
        std::vector<uint32_t> pic(kW * kH, 0xFF000000u);
        const auto inner = fmv_hd_test_picture(graded(k), 16, 9, kW, 200);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < kW; x++) pic[(size_t)(y + 20 + shift) * kW + x] = inner[(size_t)y * kW + x];
        return pic;
    };
    q.stream_start_lba = 100, q.delivered_lba = 125;
    const auto pic = band(2, 8);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int r = 0;
    while (!r && std::chrono::steady_clock::now() < until) r = gpu_fmv_hd_lookup(pic.data(), kW, kH, 0, &q, &out);
    ASSERT_EQ(r, 1) << json();
    EXPECT_EQ(out.pixels[0], fmv_hd_test_colour(2));
    EXPECT_NE(json().find("\"dy\":8,"), std::string::npos) << json();
    // Frame 2's range is 120..129: delivered 135 rules it out; a stream outside 100..200 the movie.
    next_picture();
    q.delivered_lba = 135;
    EXPECT_EQ(gpu_fmv_hd_lookup(pic.data(), kW, kH, 0, &q, &out), 0);
    next_picture();
    q.delivered_lba = 125, q.stream_start_lba = 300;
    EXPECT_EQ(gpu_fmv_hd_lookup(pic.data(), kW, kH, 0, &q, &out), 0);
}

TEST_F(FmvHd, SubFramesFallBackAndSerials) {
    // Two HD frames per source frame at 15 frames a second; HD frame 9 has no image and 11 one
    // wider than 8192.
    FmvHdTestMovie m;
    m.frames = 10, m.hd_per_src = 2, m.rate_num = 15, m.rate_den = 1;
    std::vector<int> hd = numbers(20);
    hd.erase(hd.begin() + 11);
    hd.erase(hd.begin() + 9);
    fmv_hd_test_write_movie(dir.path() / "a", m, hd);
    HdTestImage wide;
    wide.width = 8193, wide.height = 1;
    wide.rgba.assign(8193 * 4, 200);
    hd_test_write_file(dir.path() / "a" / "frames" / "000011.png", hd_test_png(wide));
    list("a\n");
    ASSERT_TRUE(shows(3, 6));
    const uint64_t serial = out.serial;
    const uint32_t *pixels = out.pixels;
    ASSERT_EQ(lookup(3), 1);
    EXPECT_EQ(out.serial, serial) << "the same source frame and HD frame: no new copy";
    EXPECT_EQ(out.pixels, pixels);
    // 1/30 s after the source frame was first matched: sub-frame 1.
    q.guest_cycle += 33868800 / 30;
    q.frame_count += 2;
    ASSERT_TRUE(shows(3, 7));
    EXPECT_NE(out.serial, serial);
    // A new decode of the same picture: the same HD frame 6 again, with a new serial.
    next_picture();
    const uint64_t before = out.serial;
    ASSERT_TRUE(shows(3, 6));
    EXPECT_NE(out.serial, before);
    // Source frame 4 at sub-frame 1 wants HD frame 9, which never decodes: 8 stands in.
    next_picture();
    ASSERT_TRUE(shows(4, 8));
    q.guest_cycle += 33868800 / 30;
    q.frame_count += 2;
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(lookup(4), 1);
        EXPECT_EQ(out.pixels[0], fmv_hd_test_colour(8));
    }
    // Source frame 5 at sub-frame 1: HD frame 11 is refused by its probe, 10 stands in.
    next_picture();
    ASSERT_TRUE(shows(5, 10));
    q.guest_cycle += 33868800 / 30;
    q.frame_count += 2;
    ASSERT_TRUE(gpu_fmv_hd_wait_decodes(120000));
    ASSERT_EQ(lookup(5), 1);
    EXPECT_EQ(out.pixels[0], fmv_hd_test_colour(10));
    uint64_t frames = 0, queries = 0;
    gpu_fmv_hd_stats(&frames, &queries, nullptr);
    EXPECT_GT(frames, 0u);
    EXPECT_GE(queries, frames);
}

// A zlib stream of n zero bytes: one literal, then back-references of 258 bytes in one fixed
// Huffman block; a few kilobytes per megabyte.
std::string zlib_zeros(uint64_t n) {
    std::string out = "\x78\x01";
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t value, int count) {   // LSB first
        acc |= value << bits, bits += count;
        for (; bits >= 8; bits -= 8, acc >>= 8) out += (char)(acc & 255);
    };
    auto code = [&](uint32_t c, int count) {   // Huffman codes go MSB first
        for (int i = count - 1; i >= 0; i--) put(c >> i & 1, 1);
    };
    put(1, 1), put(1, 2);   // final block, fixed codes
    uint64_t left = n;
    code(0x30, 8), left--;   // literal 0
    for (; left >= 258; left -= 258) code(0xC5, 8), code(0, 5);   // length 258, distance 1
    for (; left; left--) code(0x30, 8);
    code(0, 7);   // end of block
    if (bits) out += (char)(acc & 255);
    const uint32_t adler = (uint32_t)(n % 65521) << 16 | 1;
    for (int sh = 24; sh >= 0; sh -= 8) out += (char)(adler >> sh & 255);
    return out;
}

TEST_F(FmvHd, DecodedFramesStayWithin256MiB) {
    // Movie "b" has one HD frame of 8192 x 8192, 256 MiB decoded: the whole budget, admitted
    // when nothing else is held. Movie "a" has small frames.
    FmvHdTestMovie a, b;
    a.frames = 64;
    b.frames = 1, b.signatures = fmv_hd_test_signature(100, 16, 9);
    fmv_hd_test_write_movie(dir.path() / "a", a, numbers(64));
    fmv_hd_test_write_movie(dir.path() / "b", b, {});
    hd_test_write_file(dir.path() / "b" / "frames" / "000000.png",
                       hd_test_png_with_idat(8192, 8192, zlib_zeros(8192ull * (1 + 8192 * 4))));
    list("a\nb\n");
    // The large frame is queued and decoded (not shown: that copy alone is slow under the
    // thread sanitizer). Were it refused, movie a's frames would be admitted below.
    EXPECT_EQ(lookup(100), 0);
    ASSERT_TRUE(gpu_fmv_hd_wait_decodes(300000));
    // While it is held, not one byte more: movie a is matched, its frames refused at the probe.
    uint64_t misses = 0, later = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses);
    next_picture();
    EXPECT_EQ(lookup(0), 0);
    ASSERT_TRUE(gpu_fmv_hd_wait_decodes(120000));
    EXPECT_EQ(lookup(0), 0);
    gpu_fmv_hd_stats(nullptr, nullptr, &later);
    EXPECT_EQ(later, misses) << "movie a is matched; only its frames are missing";
    // Frames queued once the large one has left the ring are admitted: the refusals took
    // nothing from the budget. Frames 0..27 and b's fill 29 of the 32 slots; of 28..47, queued
    // now, frame 31 takes the slot of b, the oldest.
    next_picture();
    lookup(20);
    EXPECT_TRUE(shows(40, 40));
}

TEST(FmvHdDistance, VectorLoopEqualsThePlainOne) {
    std::mt19937 rng(68);
    std::vector<uint8_t> a(4096 + 16), b(4096 + 16);
    for (size_t n : {0, 1, 15, 16, 17, 144, 4095, 4096}) {
        for (int round = 0; round < 8; round++) {
            for (auto &x : a) x = (uint8_t)rng();
            for (auto &x : b) x = round == 7 ? 0 : (uint8_t)rng();
            if (round == 7) std::fill(a.begin(), a.end(), 255);
            const size_t off = (size_t)round % 3;
            EXPECT_EQ(fmv_hd_sad(a.data() + off, b.data() + off, n), fmv_hd_sad_scalar(a.data() + off, b.data() + off, n))
                << n;
        }
    }
}

}  // namespace
