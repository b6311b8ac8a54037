// The xlate_text guest program run by psxrun with a translation folder made here: the routines
// it hands Shift-JIS text receive the translation, and its uploaded image is replaced in VRAM;
// in Japanese, or with a table of bad rows, the program runs as without translation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

constexpr uint32_t kResult = 0x80180000u;

std::string image_hex(uint16_t base) {
    std::string hex;
    for (int i = 0; i < 16 * 8; i++) {
        char b[8];
        std::snprintf(b, sizeof b, "%02x%02x", (base + i) & 0xFF, (base + i) >> 8);
        hex += b;
    }
    return hex;
}

const std::string kTable = std::string(R"(
[[entry]]
src_hex = "82b182f182c982bf82cd"
en = "Hello"
[[entry]]
src_hex = "834183438345"
en = "Left"
term = "ffff"
[[entry]]
src_hex = "834a834c834e"
en = "Right"
[[vram_patch]]
x = 320
y = 0
w = 16
h = 8
src_hex = ")") + image_hex(0x1000) + "\"\nen_hex = \"" + image_hex(0x2000) + "\"\n";

const std::string kBadRows = R"(
[[entry]]
src_hex = "82b1 82f182c982bf82cd"
en = "Hello"
[[entry]]
src_hex = "834183438345"
en = ""
[[vram_patch]]
x = 1020
y = 0
w = 16
h = 8
src_hex = "0010"
en_hex = "0020"
)";

struct ProgramRun {
    std::vector<uint8_t> result;
    std::vector<uint16_t> image;
};

ProgramRun run(const PsxTempDir &dir, bool with_tables, const char *lang = nullptr) {
    const std::string vram = (dir.path() / "vram.bin").string();
    std::vector<std::string> args = {"--exe", std::string(PSX_GUEST_DIR) + "/xlate_text.exe", "--frames", "30",
                                     "--ram", psx_test_ram_arg(kResult, 256), "--dump-vram", vram};
    if (with_tables) args.insert(args.end(), {"--xlate-dir", dir.path().string()});
    if (lang) args.insert(args.end(), {"--lang", lang});
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
    ProgramRun out{psx_test_ram_dump(r.out, kResult, 256), {}};
    const std::string bytes = psx_test_read_file(vram);
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 16; col++) {
            const size_t at = ((size_t)row * 1024 + 320 + col) * 2;
            out.image.push_back(at + 1 < bytes.size() ? (uint16_t)((uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8) : 0);
        }
    return out;
}

std::vector<uint16_t> image(uint16_t base) {
    std::vector<uint16_t> v;
    for (int i = 0; i < 16 * 8; i++) v.push_back((uint16_t)(base + i));
    return v;
}

std::vector<uint8_t> slice(const std::vector<uint8_t> &v, size_t at, size_t n) {
    return v.size() >= at + n ? std::vector<uint8_t>(v.begin() + at, v.begin() + at + n) : std::vector<uint8_t>{};
}

}  // namespace

TEST(XlateProgram, RoutinesReceiveTheTranslationAndTheImageIsReplaced) {
    PsxTempDir dir;
    dir.write("translations/table.toml", kTable);
    const ProgramRun r = run(dir, true, "en");
    EXPECT_EQ(slice(r.result, 0x00, 11),
              (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x85, 0x82, 0x8c, 0x82, 0x8c, 0x82, 0x8f, 0x00}));
    EXPECT_EQ(slice(r.result, 0x40, 10),
              (std::vector<uint8_t>{0x82, 0x6b, 0x82, 0x85, 0x82, 0x86, 0x82, 0x94, 0xFF, 0xFF}));
    EXPECT_EQ(slice(r.result, 0x80, 11),
              (std::vector<uint8_t>{0x82, 0x71, 0x82, 0x89, 0x82, 0x87, 0x82, 0x88, 0x82, 0x94, 0x00}));
    EXPECT_EQ(slice(r.result, 0xFC, 2), (std::vector<uint8_t>{0x0D, 0x60}));
    EXPECT_EQ(r.image, image(0x2000));
}

TEST(XlateProgram, JapaneseOrBadRowsLeaveTheProgramAsWithoutTranslation) {
    PsxTempDir plain;
    const ProgramRun without = run(plain, false);
    ASSERT_EQ(slice(without.result, 0, 11),
              (std::vector<uint8_t>{0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd, 0x00}));
    ASSERT_EQ(without.image, image(0x1000));
    PsxTempDir japanese;
    japanese.write("translations/table.toml", kTable);
    const ProgramRun jp = run(japanese, true, "jp");
    EXPECT_EQ(jp.result, without.result);
    EXPECT_EQ(jp.image, without.image);
    PsxTempDir bad;
    bad.write("translations/table.toml", kBadRows);
    const ProgramRun b = run(bad, true);
    EXPECT_EQ(b.result, without.result);
    EXPECT_EQ(b.image, without.image);
}
