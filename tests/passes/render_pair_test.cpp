// Stereo and local-view pairs on the software rasteriser's pair store: each eye's picture is the
// one the rasteriser draws with that eye's view, a pair copies the machine once, a failed eye
// leaves the last pair published, shedding skips pairs, and dumps stay inside the shots folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "render_pass.h"
#include "render_pass_internal.h"

namespace {
constexpr uint16_t kW = 64, kH = 32;

struct EyeLog {
    int calls[2] = {0, 0};
    int fail_eye = -1;
} s_log;

// GP0 fill of a 16 x 16 square whose place and colour follow the eye's view offset.
void fill(CPUState *cpu, int32_t offset_x, uint32_t bgr) {
    cpu->write_word(0x1F801810, 0x02000000 | bgr);
    cpu->write_word(0x1F801810, (uint32_t)(16 + offset_x));
    cpu->write_word(0x1F801810, 0x00100010);
}
int32_t eye_offset(int eye) { return eye ? 16 : -16; }
uint32_t eye_colour(int eye) { return eye ? 0x0000FF00 : 0x000000FF; }

int draw_eye(CPUState *cpu, void *, int eye) {
    s_log.calls[eye]++;
    if (eye == s_log.fail_eye) return 0;
    psx_mod_render_view_offset(eye_offset(eye), 0, 0);
    cpu->write_word(0x80010000, 0x1234u + (uint32_t)eye);   // RAM the rollback puts back
    fill(cpu, eye_offset(eye) + 16, eye_colour(eye));
    return 1;
}

// The software rasteriser's picture of the pair rectangle drawn outside any pass, as RGBA8.
std::vector<uint8_t> reference(CPUState *cpu, int eye) {
    std::vector<uint16_t> saved(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    fill(cpu, eye_offset(eye) + 16, eye_colour(eye));
    std::vector<uint8_t> rgba((size_t)kW * kH * 4);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const uint16_t c = gpu_get_vram()[y * 1024 + x];
            uint8_t *o = &rgba[((size_t)y * kW + x) * 4];
            for (int ch = 0; ch < 3; ch++) {
                const uint8_t v = (uint8_t)(c >> (5 * ch) & 31);
                o[ch] = (uint8_t)(v << 3 | v >> 2);
            }
            o[3] = 255;
        }
    std::copy(saved.begin(), saved.end(), gpu_get_vram());
    return rgba;
}

class RenderPair : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        render_pass_set_renderer(nullptr);
        render_pair_set_renderer(nullptr);
        setenv("PSX_STEREO_SHED", "0", 1);   // a loaded host must not shed the pairs a test counts
        render_pass_reset_session();
        s_log = EyeLog{};
    }
    void TearDown() override {
        render_stereo_dump_arm(nullptr, nullptr, 0);
        unsetenv("PSX_STEREO_SHED");
        render_pass_reset_session();
    }
    int stereo(uint32_t period = 2) {
        const RenderPairRequest r{16, period, 0, 0, kW, kH};
        return psx_mod_render_stereo(&cpu, &r, draw_eye, nullptr);
    }
    static RenderStereoStats stats() {
        RenderStereoStats s;
        render_stereo_get_stats(&s);
        return s;
    }
    static RenderStereoDiag published() {
        RenderStereoDiag d;
        render_pair_soft_renderer()->diag(&d);
        return d;
    }
};

TEST_F(RenderPair, EachEyeReadsBackAsTheRasterisersPictureWithThatEyesView) {
    const std::vector<uint8_t> left = reference(&cpu, 0), right = reference(&cpu, 1);
    ASSERT_NE(left, right);
    const uint64_t hash = state_hash(&cpu);
    std::vector<uint8_t> out((size_t)kW * kH * 8, 0);
    const RenderPairRequest r{16, 2, 0, 0, kW, kH};
    ASSERT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &r, draw_eye, nullptr, nullptr, out.data(), out.size()), 1);
    EXPECT_TRUE(std::equal(left.begin(), left.end(), out.begin())) << "left eye";
    EXPECT_TRUE(std::equal(right.begin(), right.end(), out.begin() + (ptrdiff_t)left.size())) << "right eye";
    EXPECT_EQ(state_hash(&cpu), hash);   // the machine as before
    EXPECT_EQ(published().valid, 0);     // a read-back pair is never published
    // Too small a buffer, or a rectangle off VRAM, reads nothing.
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &r, draw_eye, nullptr, nullptr, out.data(), out.size() - 1), 0);
    const RenderPairRequest off{16, 2, 1000, 0, kW, kH};
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &off, draw_eye, nullptr, nullptr, out.data(), out.size()), 0);
}

TEST_F(RenderPair, APairIsPublishedWithOneCheckpointSaveAndOneReuse) {
    const uint64_t hash = state_hash(&cpu);
    ASSERT_EQ(stereo(), 1);
    EXPECT_EQ(state_hash(&cpu), hash);
    RenderStereoStats s = stats();
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.checkpoint_saves, 1u);
    EXPECT_EQ(s.checkpoint_reuses, 1u);
    EXPECT_EQ(s.checkpoint_ram_bytes, (uint64_t)memory_get_ram_bytes());
    EXPECT_EQ(s.eye_cycles[0], s.eye_cycles[1]);
    EXPECT_EQ(s.eye_view[0][0], -16);
    EXPECT_EQ(s.eye_view[1][0], 16);
    EXPECT_EQ(s.last_pair_id, 1u);
    EXPECT_EQ(s.last_eye, 1);
    EXPECT_EQ(s.budget_source, 0u);
    EXPECT_NEAR(s.budget_ms, 26.67, 0.005);
    const RenderStereoDiag d = published();
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, 1u);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
    EXPECT_EQ(psx_mod_set_stereo_presentation(2), 0);
    EXPECT_EQ(psx_mod_set_stereo_presentation(1), 1);
    EXPECT_EQ(published().mode, 1);
    EXPECT_EQ(published().valid, 1);
    // Switching to the local pair's shared screen drops the stereo pair.
    EXPECT_EQ(psx_mod_set_local_pair_presentation(1), 1);
    EXPECT_EQ(published().mode, 2);
    EXPECT_EQ(published().valid, 0);
    ASSERT_EQ(stereo(), 1);   // the next pair saves again: its first eye never reuses
    s = stats();
    EXPECT_EQ(s.checkpoint_saves, 2u);
    EXPECT_EQ(s.checkpoint_reuses, 2u);
    RenderPassStats p;
    render_pass_get_stats(&p);
    EXPECT_EQ(p.passes, 4u);
}

TEST_F(RenderPair, WithoutBaselineReuseEachEyeSavesTheMachine) {
    setenv("PSX_STEREO_BASELINE", "0", 1);
    render_pass_reset_session();
    const int ok = stereo();
    unsetenv("PSX_STEREO_BASELINE");
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(stats().checkpoint_saves, 2u);
    EXPECT_EQ(stats().checkpoint_reuses, 0u);
}

TEST_F(RenderPair, ALeftEyeFailureKeepsTheLastPairAndSkipsTheRightEye) {
    ASSERT_EQ(stereo(), 1);
    s_log = EyeLog{};
    s_log.fail_eye = 0;
    EXPECT_EQ(stereo(), 0);
    EXPECT_EQ(s_log.calls[0], 1);
    EXPECT_EQ(s_log.calls[1], 0);
    const RenderStereoStats s = stats();
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.stale_frames, 1u);
    EXPECT_STREQ(s.last_failed_reason, "eye_refused_or_discarded");
    EXPECT_EQ(s.last_failed_eye, 0);
    EXPECT_EQ(s.last_failed_attempt, 2u);
    EXPECT_EQ(s.retained_pair_id, 1u);
    const RenderStereoDiag d = published();
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, 1u);
    EXPECT_EQ(d.staged_mask, 0u);   // the failed pair's staging is cleared
    // A right-eye failure leaves it current too.
    s_log.fail_eye = 1;
    EXPECT_EQ(stereo(), 0);
    EXPECT_EQ(published().pair_id, 1u);
    EXPECT_EQ(stats().last_failed_eye, 1);
}

TEST_F(RenderPair, BadRequestsAndTheBusyStatusAreRefused) {
    struct Case {
        RenderPairRequest request;
        const char *why;
    } cases[] = {
        {{15, 2, 0, 0, kW, kH}, "struct size"}, {{16, 0, 0, 0, kW, kH}, "period 0"},
        {{16, 9, 0, 0, kW, kH}, "period 9"},    {{16, 2, 0, 0, 0, kH}, "no width"},
        {{16, 2, 1000, 0, kW, kH}, "past x"},   {{16, 2, 0, 500, kW, kH}, "past y"},
    };
    for (const Case &c : cases) EXPECT_EQ(psx_mod_render_stereo(&cpu, &c.request, draw_eye, nullptr), 0) << c.why;
    RenderStereoStats s = stats();
    EXPECT_EQ(s.refused, 6u);
    EXPECT_STREQ(s.last_failure, "arguments");
    EXPECT_EQ(s_log.calls[0], 0);
    EXPECT_EQ(psx_mod_render_stereo_status(), RENDER_PASS_READY);
    // Local pairs need netplay off, as the stereo ones do.
    const RenderPairRequest r{16, 2, 0, 0, kW, kH};
    EXPECT_EQ(psx_mod_render_local_pair(&cpu, &r, draw_eye, nullptr), 1);
    EXPECT_EQ(stats().pairs, 1u);
}

TEST_F(RenderPair, AnExpensivePairIsFollowedBySheddingAndAProbe) {
    unsetenv("PSX_STEREO_SHED");
    render_pass_reset_session();
    ASSERT_EQ(psx_mod_stereo_set_budget_ms(1e-6), 1e-6);   // every pair costs more than this
    ASSERT_EQ(stereo(), 1);
    EXPECT_EQ(stats().budget_source, 1u);
    int shed = 0;
    for (int i = 0; i < 8; i++) shed += stereo() == 0;
    RenderStereoStats s = stats();
    EXPECT_GE(shed, 1);
    EXPECT_EQ(s.shed, (uint64_t)shed);
    EXPECT_EQ(s.stale_frames, (uint64_t)shed);
    EXPECT_EQ(s.shed_streak_max, (uint64_t)shed);
    EXPECT_EQ(s_log.calls[0], 1 + 8 - shed);
    // A change of geometry restarts the policy and counts one reset.
    const RenderPairRequest r{16, 1, 0, 0, kW, kH};
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &r, draw_eye, nullptr), 1);
    EXPECT_EQ(stats().budget_resets, 1u);
    psx_mod_stereo_reset_budget();
    EXPECT_EQ(stats().budget_resets, 2u);
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(1000), 0);
}

TEST_F(RenderPair, DumpsAreWrittenInsideTheShotsFolderOnly) {
    PsxTempDir dir;   // removed whatever the test's end
    const std::string shots = dir.path().string();
    for (const char *bad : {"/tmp/elsewhere", "../up", "pairs/../../up"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(render_stereo_dump_arm(bad, shots.c_str(), 2), 0) << bad;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, std::string("psxzorvek: stereo dump folder must be relative and inside the shots folder: ") + bad +
                           "\n");
    }
    ASSERT_EQ(render_stereo_dump_arm("pairs/run", shots.c_str(), 1), 1);
    ASSERT_EQ(stereo(), 1);
    ASSERT_EQ(stereo(), 1);   // only one pair was armed
    for (const char *name : {"p000001_left.png", "p000001_right.png", "p000001_sbs.png"})
        EXPECT_TRUE(std::filesystem::exists(shots + "/pairs/run/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(shots + "/pairs/run/p000002_left.png"));
}
}  // namespace
