// The widescreen engine on the kit's guest programs, through psxrun: each site kind of
// ws_sites with and without widening, as its build-written game.toml names them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "guest_paths.h"
#include "kit_abi.h"
#include "psx_test_psxrun.h"

namespace {

constexpr size_t kSiteResults = 37;

// The result block's values after a run of exe with its game.toml and extra arguments.
std::vector<uint32_t> run_results(const std::string &name, std::vector<std::string> extra, size_t count) {
    std::vector<std::string> args = {"--exe", std::string(PSX_GUEST_DIR "/") + name + ".exe", "--game-toml",
                                     std::string(PSX_GUEST_DIR "/") + name + ".toml", "--frames", "120", "--ram",
                                     psx_test_ram_arg(KIT_RESULT_ADDR, 12 + 4 * count)};
    args.insert(args.end(), extra.begin(), extra.end());
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> bytes = psx_test_ram_dump(r.out, KIT_RESULT_ADDR, 12 + 4 * count);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_EQ(words.size(), 3 + count) << r.out;
    if (words.size() < 3 + count) return {};
    EXPECT_EQ(words[0], (uint32_t)KIT_RESULT_MAGIC);
    EXPECT_EQ(words[1], (uint32_t)KIT_RESULT_PASS);
    EXPECT_EQ(words[2], count);
    return std::vector<uint32_t>(words.begin() + 3, words.end());
}

// Slot, what it is, the instruction's own result, the result at 16:9 on a 320-pixel display
// (margin 53 a side, no guard).
struct SiteCase {
    const char *what;
    uint32_t plain, wide;
};
const SiteCase kSites[kSiteResults] = {
    {"slti 350 < 320", 0, 1},
    {"slti lower -40 < 0", 1, 0},
    {"bltz -40", 1, 0},
    {"bgez -40", 0, 1},
    {"screen-x bltz of X -40 in the high half", 1, 0},
    {"screen-x slti 0 of the same", 1, 0},
    {"screen-x sltiu -40 < 320", 0, 1},
    {"screen-x sltu band -40 < 320", 0, 1},
    {"screen-x lui 160", 0x00A00000, 0x00D50000},
    {"negsub 0 - 100", (uint32_t)-100, (uint32_t)-153},
    {"bias 300 + 10", 310, 363},
    {"bias lower 300 + 10", 310, 257},
    {"range 330 < 320", 0, 1},
    {"vxrange 340 < 320", 0, 1},
    {"depth slti 350 < 300 (bound 400)", 0, 1},
    {"depth sltiu 350 < 300", 0, 1},
    {"plane normal X 4096", 4096, 3072},
    {"X clip bound 320", 320, 0x7FFFFFFF},
    {"clip edge 0", 0, (uint32_t)-53},
    {"clip edge 320", 320, 373},
    {"kept bltz -1", 1, 0},
    {"kept bne 1", 1, 0},
    {"kept beq", 1, 0},
    {"kept blez 0", 1, 0},
    {"masked reject 0x10 & 0x01", 1, 0},
    {"cull keep slt 5 < 3 forced 1", 0, 1},
    {"cull keep slti 1 < 5 forced 0", 1, 0},
    {"cull scale 200 < 160 (bound 213)", 0, 1},
    {"packed X -40 < 320", 0, 1},
    {"signed bound li -160", (uint32_t)-160, (uint32_t)-213},
    {"signed bound ori 160", 160, 213},
    {"player bound lui 100", 0x00640000, 0x00852000},
    {"angle 512", 512, 604},
    {"sxy fold of three X -48", 0x8000, 0},
    {"sxy consumer: culled", 1, 0},
    {"automatic slti 350 < 320", 0, 1},
    {"automatic bltz -40 (width compare in its slot)", 1, 0},
};

void expect_sites(const std::vector<uint32_t> &got, bool wide, const char *run) {
    ASSERT_EQ(got.size(), kSiteResults) << run;
    for (size_t i = 0; i < kSiteResults; i++)
        EXPECT_EQ(got[i], wide ? kSites[i].wide : kSites[i].plain) << run << ": slot " << i << ", " << kSites[i].what;
}

TEST(PsxRunWidescreenSites, EverySiteKindGivesItsOwnResultUnwidenedAndTheEvaluatorsAt16By9) {
    expect_sites(run_results("ws_sites", {}, kSiteResults), false, "without widescreen");
    expect_sites(run_results("ws_sites", {"--widescreen", "16:9"}, kSiteResults), true, "16:9 native");
    expect_sites(run_results("ws_sites", {"--widescreen", "16:9", "--ws-mode", "projection"}, kSiteResults), true,
                 "16:9 projection");
}

}  // namespace
