// The texture dump writer: the exact PNG bytes (the 1 x 1 file, stored-block splits), what
// pngcheck and stb make of a dump, publishing without replacing (an existing target, a target
// that appears meanwhile, two writers, the link fallback) and each failure with nothing left.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "duck_dump_hold.h"
#include "duckstation_texture_pack_internal.h"
#include "hd_test_images.h"
#include "psx_png.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;
using duck_pack::Dump;
using duck_pack::Image;

// Copies the pixels into an image of its own. A `Dump` holds a shared pointer to a constant image,
// so each call makes a fresh one and two writers never share pixels.
std::shared_ptr<const Image> image_of(const HdTestImage &t) {
    auto image = std::make_shared<Image>();
    image->width = t.width;
    image->height = t.height;
    image->rgba = t.rgba;
    return image;
}

// Lists folders as well as files, by path relative to `dir`. The result is sorted because
// directory iteration has no fixed order. With the error code, a folder that does not exist gives
// an empty list instead of an exception.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(dir, ec)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Prints each byte as two digits and a space, so the last one leaves a trailing space too;
// expected strings must end with it. The comma expression fills `b` first and then appends it.
std::string hex(const std::string &bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) out += (std::snprintf(b, sizeof b, "%02X ", c), b);
    return out;
}

// The stored blocks of a written stream: each block's header byte and length.
std::vector<std::pair<int, uint32_t>> stored_blocks(const std::string &png) {
    std::vector<std::pair<int, uint32_t>> out;
    // The 41 bytes are the 8-byte signature, the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC) and the 8 bytes of IDAT length and type.
    const uint8_t *p = (const uint8_t *)png.data() + 41 + 2;   // past the IDAT header and 78 01
    for (;;) {
        // A stored block's length is little-endian in bytes 1 and 2; its complement in bytes 3 and
        // 4 is skipped, which makes the 5 header bytes stepped over below.
        const uint32_t n = p[1] | p[2] << 8;
        out.emplace_back(p[0], n);
        // A header byte of 1 marks the final block and is the only way out of the loop. The stream
        // must therefore consist of stored blocks in a single IDAT chunk.
        if (p[0] == 1) return out;
        p += 5 + n;
    }
}

struct DumpWriter : ::testing::Test {
    PsxTempDir dir;
    std::string error;
    // Clears the last message first, so `error` afterwards belongs to this call alone. The member
    // is shared by the whole test, so this helper is for one thread at a time.
    bool write(const fs::path &target, const HdTestImage &image) {
        error.clear();
        return duck_pack::write_dump(Dump{target, image_of(image)}, &error);
    }
};

// One pixel filters to 5 bytes, the filter byte 00 and the four channels, hence the block length
// 05 00 and its complement FA FF. The IDAT data is 2 + 5 + 5 + 4 = 16 bytes (hex 10), and the file
// 8 + 25 + 28 + 12 = 73. The low half of the Adler sum is 1 + 11 + 22 + 33 + 44 = AB in hex.
TEST_F(DumpWriter, OnePixelGivesTheSeventyThreeByteFileInAMissingFolderChain) {
    HdTestImage one{1, 1, {0x11, 0x22, 0x33, 0x44}};
    const fs::path target = dir.path() / "dumps" / "a" / "b" / "one.png";
    ASSERT_TRUE(write(target, one)) << error;
    const std::string expected =
        "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01 00 00 00 01 08 06 00 00 00 1F 15 C4 89 "
        "00 00 00 10 49 44 41 54 78 01 01 05 00 FA FF 00 11 22 33 44 01 59 00 AB 48 CF FD F5 "
        "00 00 00 00 49 45 4E 44 AE 42 60 82 ";
    EXPECT_EQ(hex(psx_test_read_file(target)), expected);
    EXPECT_EQ(names_in(dir.path() / "dumps"), (std::vector<std::string>{"a", "a/b", "a/b/one.png"}));
}

// 3 rows of 5461 RGBA pixels filter to 65535 bytes; 4 rows of 5461 RGB pixels (the debug
// images' kind through the same encoder) to 65536, which no RGBA image can.
TEST_F(DumpWriter, StoredBlocksSplitAfter65535Bytes) {
    // Each row takes 1 + 5461 * 4 = 21845 bytes, and three rows fill one block exactly. No empty
    // block may follow it. An RGBA row is odd in length, so no number of rows makes 65536, a power
    // of two.
    ASSERT_TRUE(write(dir.path() / "rgba.png", hd_test_pattern(5461, 3, 7))) << error;
    const std::string rgba = psx_test_read_file(dir.path() / "rgba.png");
    EXPECT_EQ(stored_blocks(rgba), (std::vector<std::pair<int, uint32_t>>{{1, 65535}}));
    // 57 bytes is the fixed frame: signature 8, IHDR 25, IDAT's length, type and CRC 12, IEND 12.
    // The rest is the zlib header, the data, one block header and the Adler sum.
    EXPECT_EQ(rgba.size(), 57u + 2 + 65535 + 5 + 4);

    // Here a row takes 1 + 5461 * 3 = 16384 bytes, so four rows are one byte too many for a single
    // block.
    std::vector<uint8_t> rgb(5461 * 3 * 4, 0x5A);
    FILE *f = tmpfile();
    ASSERT_EQ(png_write_channels(f, rgb.data(), 5461, 4, 3), 1);
    // The position after writing is the file's length, so it must be read before `rewind`.
    std::string two((size_t)ftell(f), '\0');
    rewind(f);
    ASSERT_EQ(fread(two.data(), 1, two.size(), f), two.size());
    fclose(f);
    EXPECT_EQ(stored_blocks(two), (std::vector<std::pair<int, uint32_t>>{{0, 65535}, {1, 1}}));
}

TEST_F(DumpWriter, DumpsPassPngcheckAndDecodeToTheirPixels) {
    if (hd_test_find_tool("pngcheck").empty()) GTEST_SKIP() << "pngcheck is not installed (tools/setup.sh)";
    // 300 x 250 filters to 250 * 1201 = 300250 bytes, which needs five stored blocks. The widths
    // differ, and so do the file names made from them; a repeated name would keep the earlier
    // dump.
    for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {16, 16}, {300, 250}, {5461, 3}}) {
        const HdTestImage image = hd_test_pattern(w, h, w + h);
        const fs::path target = dir.path() / ("p" + std::to_string(w) + ".png");
        ASSERT_TRUE(write(target, image)) << error;
        std::string output;
        EXPECT_TRUE(hd_test_run_tool("pngcheck", {"-v", target.string()}, &output)) << output;
        int dw = 0, dh = 0, n = 0;
        unsigned char *px = stbi_load(target.c_str(), &dw, &dh, &n, 4);
        ASSERT_NE(px, nullptr);
        // `n` is the channel count stored in the file, not the 4 asked for, so this shows that
        // alpha was written.
        EXPECT_EQ(n, 4);
        // The sizes are compared first: if they differ, the comparison stops before it could read
        // past the decoded pixels.
        EXPECT_TRUE(dw == (int)w && dh == (int)h && std::equal(image.rgba.begin(), image.rgba.end(), px)) << w;
        stbi_image_free(px);
    }
}

TEST_F(DumpWriter, AnExistingTargetStaysAndOneThatAppearsMeanwhileWins) {
    const fs::path old = dir.write("old.png", "someone else's");
    // A target that already exists counts as success, and its content is left as it was.
    EXPECT_TRUE(write(old, hd_test_pattern(4, 4, 1)));
    EXPECT_EQ(psx_test_read_file(old), "someone else's");

    DuckDumpHold hold(nullptr);
    const fs::path late = dir.path() / "late.png";
    // The callback runs at the publishing step, so the target appears after the dump has begun.
    // Its result acts as an errno: 0 lets the publish go on, which must then find the name taken.
    DuckDumpHold::on_publish = [&](const std::string &, const std::string &) {
        hd_test_write_file(late, "the other writer");
        return 0;
    };
    EXPECT_TRUE(write(late, hd_test_pattern(4, 4, 2))) << error;
    EXPECT_EQ(psx_test_read_file(late), "the other writer");

    // A file system that refuses the flag: published by a link, which does not replace either.
    DuckDumpHold::on_publish = [](const std::string &, const std::string &) { return EINVAL; };
    const fs::path linked = dir.path() / "linked.png";
    EXPECT_TRUE(write(linked, hd_test_pattern(4, 4, 3))) << error;
    // Bytes 1 to 3 of the PNG signature are the letters themselves, so this tells a dump from any
    // other text.
    EXPECT_EQ(psx_test_read_file(linked).substr(1, 3), "PNG");
    EXPECT_TRUE(write(old, hd_test_pattern(4, 4, 4))) << error;
    EXPECT_EQ(psx_test_read_file(old), "someone else's");
    // The exact list also proves that no temporary was left, whether a dump was published or gave
    // way.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"late.png", "linked.png", "old.png"}));
}

TEST_F(DumpWriter, TwoWritersOfOneTargetLeaveOneWholeFile) {
    const HdTestImage a = hd_test_pattern(64, 64, 1), b = hd_test_pattern(64, 64, 2);
    for (int round = 0; round < 50; round++) {
        const fs::path target = dir.path() / "race" / (std::to_string(round) + ".png");
        bool ok_a = false, ok_b = false;
        std::string err_a, err_b;
        // Calls `write_dump` directly, with an error string for each thread, because the fixture's
        // helper would share `error` between them.
        std::thread ta([&] { ok_a = duck_pack::write_dump(Dump{target, image_of(a)}, &err_a); });
        std::thread tb([&] { ok_b = duck_pack::write_dump(Dump{target, image_of(b)}, &err_b); });
        ta.join();
        tb.join();
        // The writer that loses the race must report success too.
        ASSERT_TRUE(ok_a && ok_b) << err_a << err_b;
        const std::string png = psx_test_read_file(target);
        int w, h, n;
        unsigned char *px = stbi_load_from_memory((const unsigned char *)png.data(), (int)png.size(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << round;
        // The two patterns differ, so a file mixed from both writers would equal neither.
        const bool is_a = std::equal(a.rgba.begin(), a.rgba.end(), px), is_b = std::equal(b.rgba.begin(), b.rgba.end(), px);
        stbi_image_free(px);
        EXPECT_TRUE(is_a || is_b) << round;
    }
    EXPECT_EQ(names_in(dir.path() / "race").size(), 50u);   // no ".partial-" left
}

// What runs that ended left beside a target (the form without a process, a process that no
// longer runs) is removed at the first dump into the folder and never stops a dump; a live
// writer's temporary stays. A temporary name that is taken gives way to the next.
TEST_F(DumpWriter, TemporariesOfRunsThatEndedGoAndNeverStopADump) {
    const pid_t dead = fork();
    // `_exit` ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is waited for, an ended child still holds its process id and would look alive.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const fs::path dumps = dir.path() / "dumps";
    // The parent of the test process is surely running and is not this process, so the name stands
    // for another live writer.
    const std::string live = "a.png.partial-" + std::to_string(getppid()) + "-3";
    for (const std::string &name : {std::string("a.png.partial-1"), std::string("a.png.partial-2"),
                                    "a.png.partial-" + std::to_string(dead) + "-1", live, std::string("notes.txt")})
        hd_test_write_file(dumps / name, "left");
    ASSERT_TRUE(write(dumps / "a.png", hd_test_pattern(4, 4, 1))) << error;
    EXPECT_EQ(names_in(dumps), (std::vector<std::string>{"a.png", live, "notes.txt"}));

    DuckDumpHold hold(nullptr);
    int opens = 0;
    // The first two names are reported as taken and the third opens, hence exactly 3 calls.
    DuckDumpHold::on_open = [&](const std::string &) { return ++opens < 3 ? DuckDumpHold::TAKEN : DuckDumpHold::OPEN; };
    ASSERT_TRUE(write(dumps / "b.png", hd_test_pattern(4, 4, 2))) << error;
    EXPECT_EQ(opens, 3);
    // With every name taken the writer must give up with an error instead of trying forever.
    DuckDumpHold::on_open = [](const std::string &) { return DuckDumpHold::TAKEN; };
    EXPECT_FALSE(write(dumps / "c.png", hd_test_pattern(4, 4, 3)));
    EXPECT_EQ(error, "cannot create temporary texture dump PNG");
}

TEST_F(DumpWriter, EachFailureSaysWhyAndLeavesNothing) {
    DuckDumpHold hold(nullptr);
    hd_test_write_file(dir.path() / "file", "a regular file where a folder must be");
    const HdTestImage image = hd_test_pattern(8, 8, 5);
    EXPECT_FALSE(write(dir.path() / "file" / "x.png", image));
    // `rfind` with position 0 tests for a prefix. The next check wants more text after it, namely
    // the system's reason.
    EXPECT_EQ(error.rfind("cannot create texture dump directory: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("cannot create texture dump directory: ").size());

    // The cases fail one step later each time: at opening the temporary, at writing it, at
    // publishing it. `EIO`, unlike the `EINVAL` used above, must not lead to the link fallback, or
    // the dump would succeed.
    struct Case {
        DuckDumpHold::Open open;
        int rename_errno;
        const char *text;
    } cases[] = {{DuckDumpHold::REFUSE, 0, "cannot create temporary texture dump PNG"},
                 {DuckDumpHold::FULL, 0, "cannot write texture dump PNG"},
                 {DuckDumpHold::OPEN, EIO, "cannot publish texture dump PNG"}};
    for (const Case &c : cases) {
        DuckDumpHold::on_open = [&](const std::string &) { return c.open; };
        DuckDumpHold::on_publish = [&](const std::string &, const std::string &) { return c.rename_errno; };
        EXPECT_FALSE(write(dir.path() / "dumps" / "x.png", image));
        EXPECT_EQ(error, c.text);
        // Holds for an empty folder and for one that was never made; a leftover temporary would
        // show here.
        EXPECT_EQ(names_in(dir.path() / "dumps"), std::vector<std::string>{}) << c.text;
    }
}

}  // namespace
