// VRAM patches through the GPU's own CPU-to-VRAM transfers, and the diagnostics' JSON.
#include <nlohmann/json.hpp>

#include "gpu.h"
#include "gpu_backend.h"
#include "text_xlate_fixture.h"

using namespace xlate;

namespace {

// A 4x2 patch at (100, 50): pixels 1..8 become 0x100..0x800.
const char *kPatch = R"(
[[vram_patch]]
src_hex = "01000200030004000500060007000800"
x = 100
y = 50
w = 4
h = 2
en_hex = "00010002000300040005000600070008"
[[glyph_label]]
addr = 0x80100000
src_hex = "8140"
en = "say \"hi\" \\ back"
width = 4
)";

// One GP0 transfer of pixels into the rectangle (pixels in row-major order).
void upload(int x, int y, int w, int h, const std::vector<uint16_t> &pixels) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0((uint32_t)y << 16 | (uint32_t)x);
    gpu_write_gp0((uint32_t)h << 16 | (uint32_t)w);
    std::vector<uint16_t> p = pixels;
    if (p.size() & 1) p.push_back(0);
    for (size_t i = 0; i < p.size(); i += 2) gpu_write_gp0((uint32_t)p[i + 1] << 16 | p[i]);
}

std::vector<uint16_t> vram_rect(int x, int y, int w, int h) {
    std::vector<uint16_t> out;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) out.push_back(gr_vram_read(x + c, y + r));
    return out;
}

const std::vector<uint16_t> kSource = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint16_t> kReplaced = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800};

}  // namespace

TEST_F(XlateTest, AnUploadHoldingThePatchGetsTheReplacementPixels) {
    load(kPatch);
    upload(98, 49, 8, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0});
    EXPECT_EQ(vram_rect(100, 50, 4, 2), kReplaced);
    const auto stats = nlohmann::json::parse(json("stats"));
    EXPECT_EQ(stats["vram_applied"], 1);
}

TEST_F(XlateTest, HalvesUploadedApartAreAppliedOnlyByTheForcedPass) {
    load(kPatch);
    upload(100, 50, 4, 1, {1, 2, 3, 4});
    upload(100, 51, 4, 1, {5, 6, 7, 8});
    EXPECT_EQ(vram_rect(100, 50, 4, 2), kSource);
    const auto v = nlohmann::json::parse(json("vpatch"));
    EXPECT_EQ(v["applied_now"], 1);
    EXPECT_EQ(v["patches"][0]["applied"], 1);
    EXPECT_EQ(vram_rect(100, 50, 4, 2), kReplaced);
}

TEST_F(XlateTest, WithReplacementOffVpatchAppliesNothingAndStillListsThePatches) {
    load(kPatch);
    upload(100, 50, 4, 2, kSource);
    EXPECT_EQ(vram_rect(100, 50, 4, 2), kReplaced);
    xl_state().apply_armed = 0;
    upload(100, 50, 4, 2, kSource);
    const auto v = nlohmann::json::parse(json("vpatch"));
    EXPECT_EQ(v["applied_now"], 0);
    EXPECT_EQ(v["patches"][0]["applied"], 1);
    EXPECT_EQ(vram_rect(100, 50, 4, 2), kSource);
}

TEST_F(XlateTest, EverySubCommandAnswersJsonThatParses) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load(kPatch + std::string("[[entry]]\nsrc_hex = \"8341834283438344\"\nen = \"ABCD\"\n"));
    poke(0x80100200u, {0, 0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x83, 0x44, 0});
    poke(0x80100300u, {0, 0x83, 0x45, 0x83, 0x46, 0x83, 0x47, 0x83, 0x48, 0});
    cpu.gpr[R_A0] = 0x80100201u;
    cpu.gpr[R_A1] = 0x80100301u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    for (const char *sub : {"stats", "reload", "vpatch", "glyph", "todo", "everything"}) {
        const std::string text = json(sub);
        EXPECT_TRUE(nlohmann::json::accept(text)) << sub << ": " << text;
    }
    EXPECT_EQ(json(nullptr), json("stats"));
    const auto glyph = nlohmann::json::parse(json("glyph"));
    EXPECT_EQ(glyph[0]["en"], "say \"hi\" \\ back");
    EXPECT_EQ(glyph[0]["addr"], "80100000");
    const auto reload = nlohmann::json::parse(json("reload"));
    EXPECT_EQ(reload["entries"], 1);

    const auto todo = nlohmann::json::parse(json("todo")), all = nlohmann::json::parse(json("all"));
    const uint8_t untranslated[] = {0x83, 0x45, 0x83, 0x46, 0x83, 0x47, 0x83, 0x48};
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)xl_source_hash(untranslated, 8));
    bool seen = false;
    for (const auto &r : todo) {
        EXPECT_FALSE(r["xl"].get<bool>());
        if (r["hash"] == hash) seen = r["hex"] == "8345834683478348" && r["addr"] == "80100301" && r["len"] == 8;
    }
    EXPECT_TRUE(seen);
    EXPECT_GT(all.size(), todo.size());
}

TEST_F(XlateTest, EveryReplyStaysValidJsonAtAnyBufferSize) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load(kPatch + std::string(kPatch));
    poke(0x80100200u, {0, 0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x83, 0x44, 0});
    cpu.gpr[R_A0] = 0x80100201u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    for (const char *sub : {"stats", "vpatch", "glyph", "all"}) {
        for (int size = 1; size < 1400; size += 7) {
            std::string out((size_t)size, '\x7f');
            const int n = text_xlate_debug_json(sub, out.data(), size);
            ASSERT_LT(n, size) << sub;
            ASSERT_EQ(out[(size_t)n], '\0') << sub;
            if (n) {
                EXPECT_TRUE(nlohmann::json::accept(out.substr(0, (size_t)n))) << sub << " " << size;
            }
        }
    }
    char one = 'x';
    EXPECT_EQ(text_xlate_debug_json("stats", &one, 0), 0);
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
}
