// The stored-deflate PNG writer (decoded here with zlib, every CRC and the Adler-32 checked),
// the shots-folder rule for "path", and the screenshot and capture-mark commands.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_frame_history.h"
#include "debug_png.h"
#include "debug_server.h"
#include "gpu.h"
#include "psx_env.h"
#include "psx_machine.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"

namespace {

// PNG stores its integers high byte first. The casts come before the shifts because a byte is
// promoted to a signed int, where a value of 0x80 or more shifted left by 24 would not fit.
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// An empty error means that the whole file passed. After a failure the other fields hold only what
// was read up to that point, so callers test error first.
struct DecodedPng {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;       // filter bytes removed
    std::vector<uint8_t> zdata;     // the IDAT payload
    std::string error;
};

// Checks the signature, every chunk's CRC, IHDR, one IDAT, IEND; inflates (zlib checks the
// Adler-32) and strips the filter bytes (all must be 0).
DecodedPng decode_png(const std::string &file) {
    DecodedPng d;
    const uint8_t *p = (const uint8_t *)file.data();
    size_t n = file.size(), pos = 8;
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 8 || memcmp(p, kSig, 8) != 0) return d.error = "signature", d;
    std::vector<std::string> order;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes is the
    // smallest one. A shorter tail ends the loop and is caught below by pos != n.
    while (pos + 12 <= n) {
        uint32_t len = be32(p + pos);
        if (pos + 12 + len > n) return d.error = "chunk past the end", d;
        std::string type((const char *)p + pos + 4, 4);
        // The CRC covers the type and the data but not the length field, hence the start at pos +
        // 4 and the 4 + len bytes.
        uint32_t crc = (uint32_t)crc32(0, p + pos + 4, 4 + len);
        if (crc != be32(p + pos + 8 + len)) return d.error = "crc of " + type, d;
        const uint8_t *data = p + pos + 8;
        if (type == "IHDR") {
            d.width = be32(data);
            d.height = be32(data + 4);
            // The accepted header is 13 bytes long with 8 bits per channel, colour type 2 (RGB
            // without alpha), and zero for compression, filter method and interlacing.
            if (len != 13 || data[8] != 8 || data[9] != 2 || data[10] || data[11] || data[12]) return d.error = "ihdr", d;
        } else if (type == "IDAT") {
            d.zdata.assign(data, data + len);
        }
        order.push_back(type);
        pos += 12 + len;
    }
    // The exact list also rejects a second IDAT, whose data would have replaced the first in
    // zdata.
    if (pos != n || order != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) return d.error = "chunk order", d;
    const size_t row = 3 * (size_t)d.width + 1;
    std::vector<uint8_t> raw(row * d.height);
    // out_len is the buffer's capacity going in and the number of bytes produced coming out. Too
    // much data makes uncompress fail, too little shows as a length other than height * (3 * width
    // + 1).
    uLongf out_len = raw.size();
    if (uncompress(raw.data(), &out_len, d.zdata.data(), d.zdata.size()) != Z_OK || out_len != raw.size())
        return d.error = "inflate", d;
    for (uint32_t y = 0; y < d.height; y++) {
        // Filter 0 means that the row's bytes are the samples themselves, so dropping the first
        // byte is all the unfiltering needed.
        if (raw[y * row] != 0) return d.error = "filter", d;
        d.rgb.insert(d.rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    }
    return d;
}

// The writer takes a FILE, so the image goes through a temporary one. ftell gives the length only
// while the position is still at the end of the written data, so it has to come before rewind.
std::string encode(const std::vector<uint8_t> &rgb, uint32_t w, uint32_t h) {
    FILE *f = tmpfile();
    EXPECT_EQ(png_write_channels(f, rgb.data(), w, h, 3), 1);
    std::string out((size_t)ftell(f), '\0');
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

TEST(DebugPng, OnePixelIsOneStoredBlockOfFourBytes) {
    std::string png = encode({10, 20, 30}, 1, 1);
    DecodedPng d = decode_png(png);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.rgb, (std::vector<uint8_t>{10, 20, 30}));
    const uint8_t raw[4] = {0, 10, 20, 30};
    // In order: the two-byte zlib header, 1 for a final stored block, the length 4 low byte first,
    // its complement 0xFFFB, then the row's filter byte and the three samples. The four bytes left
    // over in zdata are the Adler-32.
    const std::vector<uint8_t> want = {0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 10, 20, 30};
    ASSERT_EQ(d.zdata.size(), want.size() + 4);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), d.zdata.begin()));
    // The checksum runs over the uncompressed bytes including the filter byte, and unlike the
    // block lengths it is stored high byte first.
    EXPECT_EQ(be32(d.zdata.data() + want.size()), (uint32_t)adler32(1, raw, 4));
}

TEST(DebugPng, LargeImagesSplitIntoStoredBlocksOnlyTheLastFinal) {
    // A row is 3 * 300 + 1 = 901 bytes, and 901 * 200 = 180200. A stored block holds at most 65535
    // bytes, which gives 65535, 65535 and 49130.
    const uint32_t w = 300, h = 200;   // 180200 raw bytes: three blocks
    std::vector<uint8_t> rgb(3 * w * h);
    // The i / 977 term shifts the pattern as it goes, so that it does not simply repeat every 256
    // bytes and a lost or doubled stretch at a block border shows.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 31 + i / 977);
    DecodedPng d = decode_png(encode(rgb, w, h));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.rgb, rgb);
    // The walk starts behind the two-byte zlib header. Each block is then a flag byte, the length,
    // its complement and the data, which is the 5 + len step at the end of the loop.
    const uint8_t *z = d.zdata.data() + 2;
    size_t left = (3 * w + 1) * h;
    int blocks = 0;
    while (left) {
        uint32_t len = z[1] | z[2] << 8, nlen = z[3] | z[4] << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        EXPECT_EQ(len, left < 65535 ? left : 65535u);
        left -= len;
        // left has already been reduced by this block, so zero here means that this is the last
        // one and must carry the final flag.
        EXPECT_EQ(z[0], left == 0 ? 1 : 0) << "block " << blocks;
        z += 5 + len;
        blocks++;
    }
    EXPECT_EQ(blocks, 3);
}

// The Adler-32 against zlib's, over runs that end on and beside the 16-byte and 5552-byte
// boundaries, with all-0xFF bytes (the largest sums) and a pattern, from a running value.
struct AdlerCase { const char *name; size_t length; int fill; uint32_t start; };
class DebugPngAdler : public ::testing::TestWithParam<AdlerCase> {};

TEST_P(DebugPngAdler, MatchesZlib) {
    const AdlerCase &c = GetParam();
    std::vector<uint8_t> data(c.length);
    // A negative fill selects the pattern; 0 to 255 is the byte to repeat.
    for (size_t i = 0; i < data.size(); i++) data[i] = c.fill >= 0 ? (uint8_t)c.fill : (uint8_t)(i * 131 + i / 7);
    EXPECT_EQ(png_adler32(c.start, data.data(), data.size()), (uint32_t)adler32(c.start, data.data(), (uInt)data.size()));
}

// 5552 is the longest run zlib sums before it must reduce modulo 65521 to stay within 32 bits, and
// it is 347 * 16. 200003 is 36 such runs plus 131 bytes, that is eight groups of 16 and 3 over.
// The start 0xFFF0FFF0 has 65520 in both halves, the largest remainder, so one full run of 0xFF
// from there is the worst case for overflow.
INSTANTIATE_TEST_SUITE_P(Runs, DebugPngAdler, ::testing::Values(
    AdlerCase{"empty", 0, 0xFF, 1}, AdlerCase{"one", 1, 0xFF, 1}, AdlerCase{"fifteen", 15, 0xFF, 1},
    AdlerCase{"sixteen", 16, 0xFF, 1}, AdlerCase{"seventeen", 17, 0xFF, 1}, AdlerCase{"one_run", 5552, 0xFF, 1},
    AdlerCase{"run_and_one", 5553, 0xFF, 1}, AdlerCase{"many_runs", 200003, 0xFF, 1},
    AdlerCase{"pattern", 100000, -1, 1}, AdlerCase{"from_a_running_value", 5552, 0xFF, 0xFFF0FFF0u}),
    [](const auto &i) { return std::string(i.param.name); });

struct PathCase { const char *path; bool inside; };
class DebugShotPath : public ::testing::TestWithParam<PathCase> {};

// On success the result is the shots folder plus the given path, and an empty path falls back to
// the default name d.png. On refusal the return value is 0 and error is set.
TEST_P(DebugShotPath, StaysInsideTheShotsFolder) {
    std::string out;
    const char *error = nullptr;
    std::string line = std::string(R"({"path":")") + GetParam().path + "\"}";
    EXPECT_EQ(debug_shot_path(line.c_str(), "d.png", &out, &error), GetParam().inside ? 1 : 0);
    if (!GetParam().inside) EXPECT_STREQ(error, "path must stay inside the shots folder");
    else EXPECT_EQ(out, debug_shots_dir() + "/" + (*GetParam().path ? GetParam().path : "d.png"));
}

// Dots matter only as a whole path component: "..a.png" is an ordinary name and passes. "sub/.."
// is refused although it leads no higher than the shots folder itself.
INSTANTIATE_TEST_SUITE_P(Paths, DebugShotPath, ::testing::Values(
    PathCase{"a.png", true}, PathCase{"", true}, PathCase{"sub/a.png", true}, PathCase{"..a.png", true},
    PathCase{"/tmp/a.png", false}, PathCase{"../a.png", false}, PathCase{"sub/../../a.png", false},
    PathCase{"sub/..", false}, PathCase{"..", false}));

// The screenshot commands against the machine's VRAM, in a private state folder.
class DebugShots : public ::testing::Test {
protected:
    // PSX_STATE_DIR is set before the boot and before the first command, and the shots then land
    // in m_dir/shots, where the tests read them back. A failed boot assertion skips the test body,
    // but TearDown still runs.
    void SetUp() override {
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        psx_env_forget_all();
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        gpu_write_gp1(0x08000001);   // 320 x 240
        gpu_write_gp1(0x03000000);   // display on
        uint16_t *vram = gpu_get_vram_ptr();
        // The largest value is 1023 * 7 + 511 * 3 = 8694, so bit 15 starts out clear in every
        // word, and neighbouring pixels hold different words.
        for (uint32_t y = 0; y < 512; y++)
            for (uint32_t x = 0; x < 1024; x++) vram[y * 1024 + x] = (uint16_t)((x * 7 + y * 3) & 0x7FFF);
    }
    // The mark and the frozen ring outlive the fixture. Releasing here keeps a test that stopped
    // between mark and release from leaving the ring frozen for the next one.
    void TearDown() override {
        debug_run_line("capture_mark", R"({"op":"release"})");
        unsetenv("PSX_STATE_DIR");
        psx_env_forget_all();
    }
    PsxTempDir m_dir;
    CPUState m_cpu{};
};

TEST_F(DebugShots, ScreenshotFileHasTheDisplayedPixels) {
    std::string reply = debug_run_line("screenshot_file", R"({"id":2,"path":"s.png"})");
    const std::string path = (m_dir.path() / "shots" / "s.png").string();
    EXPECT_EQ(reply, R"({"id":2,"ok":true,"path":")" + path + R"(","width":320,"height":240})");
    DecodedPng d = decode_png(psx_test_read_file(path));
    ASSERT_EQ(d.error, "");
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(d.width, 320u);
    // The steps sample 15 rows and 25 columns across the picture. The expected colour comes from
    // gpu_display_pixel_rgb, so the file is held to the same conversion as the display.
    for (uint32_t y = 0; y < 240; y += 17)
        for (uint32_t x = 0; x < 320; x += 13) {
            uint8_t r, g, b;
            gpu_display_pixel_rgb(&info, x, y, &r, &g, &b);
            const uint8_t *p = &d.rgb[3 * (y * 320 + x)];
            ASSERT_EQ(p[0] << 16 | p[1] << 8 | p[2], r << 16 | g << 8 | b) << x << "," << y;
        }
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    // The closing brace in the searched text pins scale as the last field, so a scale of 10 would
    // not match.
    EXPECT_EQ(debug_run_line("screenshot_hires", R"({"path":"h.png"})").find(R"("width":320,"height":240,"scale":1})") !=
                  std::string::npos,
              true);
}

// The colour table of 15-bit words is kept between shots: a change of the screen colour mapping
// must show in the next one. The mask bit is not shown.
TEST_F(DebugShots, ScreenshotFollowsTheScreenColourMapping) {
    gpu_get_vram_ptr()[0] |= 0x8000;
    // Each shot is compared with the mapping in force at that moment, so a table left from the
    // previous shot fails here. The lambda returns the pixels, and gtest's ASSERT macros need a
    // void function, hence EXPECT throughout.
    auto shot = [&](const char *name) {
        EXPECT_NE(debug_run_line("screenshot_file", std::string(R"({"path":")") + name + "\"}").find("\"ok\":true"),
                  std::string::npos);
        DecodedPng d = decode_png(psx_test_read_file(m_dir.path() / "shots" / name));
        EXPECT_EQ(d.error, "");
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        for (uint32_t y = 0; y < 240; y += 7)
            for (uint32_t x = 0; x < 320; x += 5) {
                uint8_t r, g, b;
                gpu_display_pixel_rgb(&info, x, y, &r, &g, &b);
                const uint8_t *p = &d.rgb[3 * (y * 320 + x)];
                EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], r << 16 | g << 8 | b) << name << " " << x << "," << y;
            }
        return d.rgb;
    };
    gpu_set_screen_kind(0);
    const std::vector<uint8_t> plain = shot("plain.png");
    gpu_set_screen_kind(1);
    const std::vector<uint8_t> mapped = shot("mapped.png");
    // The screen kind is set back for the tests that follow in this process. The comparison after
    // it proves that the two kinds give different pictures; if they were equal, a stale table
    // would go unnoticed above.
    gpu_set_screen_kind(0);
    EXPECT_NE(plain, mapped);
}

TEST_F(DebugShots, RefusalsWriteNothing) {
    EXPECT_EQ(debug_run_line("screenshot_file", R"({"path":"../x.png"})"),
              R"({"id":0,"ok":false,"error":"path must stay inside the shots folder"})");
    // A missing subfolder is not created for the caller; the open fails instead.
    EXPECT_EQ(debug_run_line("screenshot_file", R"({"path":"missing/x.png"})"),
              R"({"id":0,"ok":false,"error":"cannot open file"})");
    // At 4:3 the software renderer's wide surface is not engaged.
    EXPECT_EQ(debug_run_line("wide_shot", "{}"),
              R"j({"id":0,"ok":false,"error":"native-wide not engaged (extra=0; need a wide game frame)"})j");
    EXPECT_EQ(debug_run_line("screenshot_wide_hires", "{}"),
              R"j({"id":0,"ok":false,"error":"no wide surface (native-wide not engaged?)"})j");
    EXPECT_EQ(debug_run_line("wide_full", "{}"),
              R"j({"id":0,"ok":false,"error":"no wide surface (SW backend? native-wide engaged?)"})j");
    // The path is judged before the wide surface: the same command with an empty object was
    // refused above for the surface, here for the path.
    EXPECT_EQ(debug_run_line("wide_shot", R"({"path":"../w.png"})"),
              R"({"id":0,"ok":false,"error":"path must stay inside the shots folder"})");
    gpu_write_gp1(0x03000001);   // display off
    EXPECT_EQ(debug_run_line("screenshot_file", "{}"), R"({"id":0,"ok":false,"error":"display disabled"})");
    // The count covers temporaries too, so a refused shot may not leave a .part file behind
    // either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path() / "shots"), {}), 0);
}

// A link inside the shots folder leads nowhere outside it: a folder link is refused, a link in
// place of the file or of its temporary is replaced, never written through.
TEST_F(DebugShots, LinksInsideTheShotsFolderAreNotFollowed) {
    namespace fs = std::filesystem;
    const fs::path shots = m_dir.path() / "shots", outside = m_dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(shots / "sub");
    const fs::path victim = m_dir.write("outside/victim.png", "keep");
    fs::create_directory_symlink(outside, shots / "link");
    // A relative link target is resolved from the folder that holds the link:
    // shots/sub/../../outside is the outside folder next to shots.
    fs::create_directory_symlink("../../outside", shots / "sub" / "deeper");
    fs::create_symlink(victim, shots / "shot.png");
    // This link sits where the temporary for temp.png is made, so a writer that opened the name as
    // it stands would overwrite the victim.
    fs::create_symlink(victim, shots / "temp.png.part");
    const std::string refused = R"({"id":0,"ok":false,"error":"path must stay inside the shots folder"})";
    EXPECT_EQ(debug_run_line("screenshot_file", R"({"path":"link/evil.png"})"), refused);
    EXPECT_EQ(debug_run_line("dump_buffer", R"({"path":"sub/deeper/evil.png"})"), refused);
    for (const char *name : {"shot.png", "temp.png", "sub/./fine.png"})
        EXPECT_NE(debug_run_line("screenshot_file", std::string(R"({"path":")") + name + "\"}").find("\"ok\":true"),
                  std::string::npos)
            << name;
    EXPECT_EQ(psx_test_read_file(victim), "keep");
    // The single entry is the victim itself; nothing was added beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
    for (const fs::path &p : {shots / "shot.png", shots / "temp.png", shots / "sub" / "fine.png"}) {
        // symlink_status looks at the entry and not at its target. Plain status would follow a
        // surviving link and report the victim as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
        EXPECT_EQ(decode_png(psx_test_read_file(p)).error, "") << p;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(shots / "temp.png.part")));
}

TEST_F(DebugShots, DumpBufferWrapsRowsAt512) {
    ASSERT_NE(debug_run_line("dump_buffer", R"({"y":300,"path":"b.png"})").find(R"("y":300})"), std::string::npos);
    DecodedPng d = decode_png(psx_test_read_file(m_dir.path() / "shots" / "b.png"));
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.width, 512u);
    ASSERT_EQ(d.height, 240u);
    GpuDisplayInfo info{};
    info.width = 512;
    info.visible_height = 240;
    for (uint32_t row : {0u, 211u, 212u, 239u}) {
        uint8_t r, g, b;
        gpu_display_pixel_rgb(&info, 5, (300 + row) & 511, &r, &g, &b);   // origin 0: the wrapped row itself
        const uint8_t *p = &d.rgb[3 * (row * 512 + 5)];
        EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], r << 16 | g << 8 | b) << "row " << row;
    }
}

// Records the frames that end at the VBlanks from first to last (the host's per-frame step).
void record_frames(uint64_t first, uint64_t last) {
    for (uint64_t f = first; f <= last; f++) {
        psx_frame_count_set(f + 1);
        debug_server_record_frame();
    }
}

TEST_F(DebugShots, TwoMarksAndAReleaseCountOnceAndHoldTheDisplayRing) {
    // The mark count lives for the process: compare with the count before.
    const std::string status = debug_run_line("capture_mark", "{}");
    const size_t at = status.find("\"count\":");
    ASSERT_NE(at, std::string::npos);
    // The 8 skips the key with its quotes and colon, and stoull stops at the first character that
    // is not a digit. Both marks and the release must report this same number, one more than
    // before.
    const std::string once = "\"count\":" + std::to_string(std::stoull(status.substr(at + 8)) + 1);
    ASSERT_TRUE(debug_frame_history_start());
    debug_server_set_cpu(&m_cpu);
    record_frames(0, 76);   // the ring's 64 slots hold frames 13..76
    std::string first = debug_run_line("capture_mark", R"({"op":"mark"})");
    EXPECT_NE(first.find(R"("frozen":1,"mark_frame":77,)" + once), std::string::npos) << first;
    EXPECT_NE(first.find("capture_mark_77_wide.png\",\"wide_ok\":0,\"display_ring\":[13,76],"), std::string::npos)
        << first;
    record_frames(77, 79);   // frozen: the ring keeps the frames that led up to the mark
    // A mark set while one is already held changes nothing: mark_frame stays 77 and the count does
    // not rise, although the live frame in the reply has moved on to 80.
    const std::string second = debug_run_line("capture_mark", R"({"op":"mark"})");
    EXPECT_NE(second.find(R"("mark_frame":77,)" + once), std::string::npos) << second;
    EXPECT_NE(second.find(R"("display_ring":[13,76],"gp0_ring":[0,0],"frame":80})"), std::string::npos) << second;
    std::string released = debug_run_line("capture_mark", R"({"op":"release"})");
    EXPECT_NE(released.find(R"("frozen":0,"mark_frame":77,)" + once), std::string::npos) << released;
    record_frames(80, 81);   // released: frames 80 and 81 take the slots of 16 and 17
    // 80 and 81 modulo 64 are 16 and 17, so frame 13 still has its slot and remains the oldest.
    // The range gives only the ends: 16, 17 and the unrecorded 77 to 79 are absent from it.
    EXPECT_NE(debug_run_line("capture_mark", "{}").find(R"("display_ring":[13,81],"gp0_ring":[0,0],"frame":82})"),
              std::string::npos);
    // The operation names are case-sensitive.
    EXPECT_EQ(debug_run_line("capture_mark", R"({"op":"Mark"})"),
              R"({"id":0,"ok":false,"error":"op must be status|mark|release"})");
    // The server was given a pointer to a member of this fixture, so it is taken back before the
    // fixture is destroyed. The frame count is shared by the process and is reset for the same
    // reason of leaving nothing to later tests.
    debug_server_set_cpu(nullptr);
    psx_frame_count_reset();
}

}  // namespace
