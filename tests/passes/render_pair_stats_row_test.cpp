// The debug server's stereo_stats row under the software rasteriser: the published pair and the
// dumped pairs come from the pair store in use, not from the OpenGL renderer's.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "debug_command_run.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "render_pass.h"

namespace {
// Sends a GP0 fill as three words: the command with its colour (red for eye 0, green for eye 1),
// the corner at 0, 0, and the size with height 16 in the upper half and width 16 in the lower.
int draw_eye(CPUState *cpu, void *, int eye) {
    cpu->write_word(0x1F801810, 0x02000000u | (eye ? 0xFF00u : 0xFFu));
    cpu->write_word(0x1F801810, 0);
    cpu->write_word(0x1F801810, 0x00100010);
    return 1;
}

TEST(RenderPairStatsRow, TheSoftwarePairStoreIsTheOneReported) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    render_pass_set_renderer(nullptr);
    render_pair_set_renderer(nullptr);
    // Set before the session reset, so a slow host cannot shed the one pair this test counts.
    setenv("PSX_STEREO_SHED", "0", 1);
    render_pass_reset_session();
    PsxTempDir shots;
    ASSERT_EQ(render_stereo_dump_arm("pairs", shots.path().string().c_str(), 1), 1);
    // 48 x 24, so both sizes in the row can be traced to this request.
    const RenderPairRequest r{16, 2, 0, 0, 48, 24};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &r, draw_eye, nullptr), 1);
    // Read while the pair is still published; the clean-up then runs ahead of the checks, so a
    // failing one cannot skip it.
    const nlohmann::json j = nlohmann::json::parse(debug_run_line("stereo_stats", R"({"id":2})"));
    unsetenv("PSX_STEREO_SHED");
    render_stereo_dump_arm(nullptr, nullptr, 0);
    render_pass_reset_session();
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["pairs"], 1);
    EXPECT_EQ(j["published"]["valid"], 1);
    EXPECT_EQ(j["published"]["pair_id"], 1);
    EXPECT_EQ(j["published"]["width"], 48);
    EXPECT_EQ(j["published"]["height"], 24);
    ASSERT_EQ(j["captures"].size(), 1u);
    EXPECT_EQ(j["captures"][0]["pair_id"], 1);
    EXPECT_EQ(j["captures"][0]["width"], 48);
}
}  // namespace
