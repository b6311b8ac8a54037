// Projection capture and replay through the GTE's own command entry: perspective transforms of
// two real frames paired, and replaced in a render pass by the blend of their matrices, with the
// edge cases of pairing (implausible turns, frame distance, lost records, a session reset).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "cpu_state.h"
#include "gpu.h"
#include "gte.h"
#include "gte_gpu_hooks.h"
#include "psx_test_machine.h"
#include "render_pass.h"
#include "render_pass_motion.h"
#include "render_pass_projection.h"

namespace {
// Feeds known matrices and one fixed triangle to the GTE, then checks how captured transforms are
// paired and replaced. The fixture's frame() records one real frame; two in a row give the history
// a pair to blend. pass() then runs replay_span in a render transaction, where the guest's matrix
// is loaded as usual and the replay substitutes the blend. Expected values come from projecting
// directly with a matrix from psx_motion_blend_matrix. The tests share one CPU and one history per
// fixture, so the order of captures matters.
constexpr uint32_t kRtpt = 0x4A000000 | GTE_OP_RTPT | (1u << 19);
// Put in register 31 before every transform, so all of them appear to come from the same call
// site.
constexpr uint32_t kSite = 0x80031234;
using Screen = std::array<uint32_t, 3>;

// Rotation entries are fixed point with 4096 as 1.0. For 0.5 rad the cosine entry is 3595 and the
// sine entry 1964. The y translation stays 0.
PsxMotionMatrix turned(double radians, int32_t tz = 4000) {
    PsxMotionMatrix m{};
    const double c = std::cos(radians) * 4096, s = std::sin(radians) * 4096;
    const double r[9] = {c, 0, s, 0, 4096, 0, -s, 0, c};   // about the vertical axis
    for (int k = 0; k < 9; k++) m.r[k] = (int16_t)std::lround(r[k]);
    m.t[0] = 50;
    m.t[2] = tz;
    return m;
}

void load(CPUState *cpu, const PsxMotionMatrix &m) {
    // The casts through uint16_t stop sign extension. Without them a negative low entry such as
    // -1964 would fill the upper half with ones and destroy the other entry.
    auto pack = [](int16_t lo, int16_t hi) { return (uint32_t)(uint16_t)lo | (uint32_t)(uint16_t)hi << 16; };
    gte_write_ctrl(cpu, 0, pack(m.r[0], m.r[1]));
    gte_write_ctrl(cpu, 1, pack(m.r[2], m.r[3]));
    gte_write_ctrl(cpu, 2, pack(m.r[4], m.r[5]));
    gte_write_ctrl(cpu, 3, pack(m.r[6], m.r[7]));
    gte_write_ctrl(cpu, 4, (uint32_t)(uint16_t)m.r[8]);
    for (uint32_t k = 0; k < 3; k++) gte_write_ctrl(cpu, 5 + k, (uint32_t)m.t[k]);
}

// One RTPT of a triangle from kSite under m; its three screen words.
Screen project(CPUState *cpu, const PsxMotionMatrix &m) {
    load(cpu, m);
    const int16_t v[3][3] = {{-300, -200, 100}, {400, -100, -200}, {0, 350, 50}};
    for (uint32_t k = 0; k < 3; k++) {
        // Each vertex takes two data registers, x and y packed in the first and z in the second,
        // so the triangle fills registers 0 to 5.
        gte_write_data(cpu, 2 * k, (uint32_t)(uint16_t)v[k][0] | (uint32_t)(uint16_t)v[k][1] << 16);
        gte_write_data(cpu, 2 * k + 1, (uint32_t)(uint16_t)v[k][2]);
    }
    // Must be set before the command executes, as the capture happens during it.
    cpu->gpr[31] = kSite;
    psx_hle_gte_execute(cpu, kRtpt);
    // Registers 12 to 14 hold the last three projected points, here one for each vertex in order.
    return {gte_read_data(cpu, 12), gte_read_data(cpu, 13), gte_read_data(cpu, 14)};
}

// The projected triangle drawn through GP0 as the guest's drawing code would, and the picture
// of the 320 x 240 display area it drew into.
std::vector<uint16_t> draw(CPUState *cpu, const Screen &s) {
    cpu->write_word(0x1F801810, 0xE3000000);                         // drawing area from (0, 0)
    cpu->write_word(0x1F801810, 0xE4000000 | (239u << 10) | 319u);   // to (319, 239)
    cpu->write_word(0x1F801810, 0xE5000000);                         // no offset
    // Filling the whole area first makes the picture depend on the triangle alone, not on what was
    // drawn before.
    cpu->write_word(0x1F801810, 0x02000000 | 0x301008);   // background
    cpu->write_word(0x1F801810, 0);
    cpu->write_word(0x1F801810, (240u << 16) | 320u);
    cpu->write_word(0x1F801810, 0x2000F0A0);               // flat triangle
    // The GTE's screen words already have the layout of GP0 vertices, y in the upper half and x in
    // the lower, so they are sent unchanged.
    for (uint32_t v : s) cpu->write_word(0x1F801810, v);
    std::vector<uint16_t> picture;
    for (int y = 0; y < 240; y++) picture.insert(picture.end(), gpu_get_vram() + y * 1024, gpu_get_vram() + y * 1024 + 320);
    return picture;
}

struct Replay {
    PsxProjectionHistory *history;
    PsxMotionMatrix loaded;
    Screen screen;
    int transforms;
    std::vector<uint16_t> picture;
};

// Replay is active only around the transforms. The project() call loads the unblended matrix, as
// the guest would, and screen keeps the result of the last transform. The picture is taken here
// because the rollback follows.
int replay_span(CPUState *cpu, void *user, uint32_t alpha) {
    Replay *r = static_cast<Replay *>(user);
    psx_projection_replay_begin(r->history, alpha);
    for (int i = 0; i < r->transforms; i++) r->screen = project(cpu, r->loaded);
    psx_projection_replay_end(r->history);
    r->picture = draw(cpu, r->screen);
    return 1;
}

class Projection : public ::testing::Test {
protected:
    CPUState cpu{};
    PsxProjectionHistory *h = nullptr;
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        render_pass_set_renderer(nullptr);
        render_pass_reset_session();
        // The offsets are 16.16 fixed point and put the projection centre at (160, 120), the
        // middle of the 320 x 240 picture.
        gte_write_ctrl(&cpu, 24, 160u << 16);   // OFX
        gte_write_ctrl(&cpu, 25, 120u << 16);   // OFY
        gte_write_ctrl(&cpu, 26, 300);          // H
        h = psx_projection_create(64);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        psx_projection_destroy(h);
        render_pass_reset_session();
    }
    // Records the given number of identical transforms as one real frame and pairs them with the
    // frame before. The frames argument is the distance between the two.
    PsxProjectionStats frame(const PsxMotionMatrix &m, int transforms = 1, int frames = 1, double limit = 0) {
        psx_projection_capture_begin(h);
        for (int i = 0; i < transforms; i++) project(&cpu, m);
        psx_projection_capture_end(h, frames, limit);
        PsxProjectionStats st;
        psx_projection_stats(h, &st);
        return st;
    }
    // The screen words a pass at alpha gets when the guest loads m; the replaced count.
    Screen pass(const PsxMotionMatrix &m, uint32_t alpha, int transforms, uint32_t *replaced,
                std::vector<uint16_t> *picture = nullptr) {
        Replay r{h, m, {}, transforms, {}};
        // The request covers 64 x 64 while draw() paints 320 x 240, so the rollback has to restore
        // pixels outside the requested rectangle too.
        const RenderPassRequest req{16, alpha, 0, 0, 64, 64};
        EXPECT_EQ(render_transaction(&cpu, &req, replay_span, &r, RENDER_PASS_MODE_PLAIN), 1);
        PsxProjectionStats st;
        psx_projection_stats(h, &st);
        *replaced = st.replaced;
        if (picture) *picture = r.picture;
        return r.screen;
    }
};

TEST_F(Projection, APassProjectsWithTheBlendOfTheTwoFramesMatrices) {
    // The turn between them is 0.4 rad, below the limit of 1.2. The move from 4000 to 4600 does
    // not prevent pairing when frame() passes a limit of 0.
    const PsxMotionMatrix m0 = turned(0.1, 4000), m1 = turned(0.5, 4600);
    frame(m0);
    const PsxProjectionStats st = frame(m1);
    EXPECT_EQ(st.records, 1u);
    EXPECT_EQ(st.blendable, 1u);
    EXPECT_EQ(st.moving, 1u);
    const Screen live = project(&cpu, m1);
    const std::vector<uint16_t> vram_at_start(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    const std::vector<uint16_t> live_picture = draw(&cpu, live);
    // Undoes the direct drawing so that the passes start from the earlier pixels.
    std::copy(vram_at_start.begin(), vram_at_start.end(), gpu_get_vram());
    for (uint32_t alpha : {16384u, 32768u, 49152u}) {
        PsxMotionMatrix blended;
        ASSERT_EQ(psx_motion_blend_matrix(&m0, &m1, alpha / 65536.0, 1.2, &blended), 1);
        const Screen expected = project(&cpu, blended);
        const std::vector<uint16_t> vram_before(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        const std::vector<uint16_t> reference = draw(&cpu, expected);   // the software picture
        // Without this copy the reference picture would stay in VRAM, and a pass that drew nothing
        // could still match it.
        std::copy(vram_before.begin(), vram_before.end(), gpu_get_vram());
        uint32_t replaced = 0;
        std::vector<uint16_t> picture;
        EXPECT_EQ(pass(m1, alpha, 1, &replaced, &picture), expected) << alpha;
        EXPECT_EQ(picture, reference) << alpha;
        EXPECT_NE(picture, live_picture) << alpha;
        // Shows that the blend projects differently from the live matrix, so the match above
        // cannot come from a transform left alone.
        EXPECT_NE(expected, live) << alpha;
        EXPECT_EQ(replaced, 1u);
        EXPECT_TRUE(std::equal(vram_before.begin(), vram_before.end(), gpu_get_vram())) << "the pass was rolled back";
    }
    // Outside a pass the hook is gone and the guest's own matrix projects.
    EXPECT_EQ(g_gte_projection.command, nullptr);
    EXPECT_EQ(project(&cpu, m1), live);
}

TEST_F(Projection, TheSameTransformTwiceInAFrameIsPairedAndReplacedInOrder) {
    frame(turned(0.1), 2);
    const PsxProjectionStats st = frame(turned(0.2), 2);
    EXPECT_EQ(st.records, 2u);
    EXPECT_EQ(st.blendable, 2u);
    uint32_t replaced = 0;
    // Each use consumes one record. Of three transforms in the pass, two are replaced and the
    // third keeps the guest's matrix.
    pass(turned(0.2), 32768, 3, &replaced);   // a third use finds no record left
    EXPECT_EQ(replaced, 2u);
}

// In each case the pass must give the live projection and replace nothing, though for different
// reasons. The first pair is rejected for its 1.3 rad turn. The second is blendable, but the guest
// loads 0.45 where 0.4 was captured. The third pairs, yet has no motion to blend.
TEST_F(Projection, ImplausiblePairsAndOtherMatricesLeaveTheTransformAlone) {
    struct Case {
        const char *what;
        PsxMotionMatrix older, newer, loaded;
        uint32_t blendable, rejected;
    } cases[] = {
        {"turn above 1.2 rad", turned(0.0), turned(1.3), turned(1.3), 0, 1},
        {"guest loads another matrix", turned(0.0), turned(0.4), turned(0.45), 1, 0},
        {"no motion", turned(0.4), turned(0.4), turned(0.4), 1, 0},
    };
    for (const Case &c : cases) {
        // Empties the history so that the last frame of one case cannot pair with the first of the
        // next.
        psx_projection_invalidate(h);
        frame(c.older);
        const PsxProjectionStats st = frame(c.newer);
        EXPECT_EQ(st.blendable, c.blendable) << c.what;
        EXPECT_EQ(st.rejected, c.rejected) << c.what;
        const Screen live = project(&cpu, c.loaded);
        // The 9 is a value no case expects, so reading 0 proves that pass() stored the count.
        uint32_t replaced = 9;
        EXPECT_EQ(pass(c.loaded, 32768, 1, &replaced), live) << c.what;
        EXPECT_EQ(replaced, 0u) << c.what;
    }
}

TEST_F(Projection, FramesThatCannotPairMatchNothing) {
    struct Case {
        const char *what;
        int frames;
    } cases[] = {{"distance 0", 0}, {"distance 9", 9}, {"distance 8", 8}};
    // A distance of 8 is the largest accepted here. 0 and 9 count as unmatched, not as rejected.
    for (const Case &c : cases) {
        psx_projection_invalidate(h);
        frame(turned(0.1));
        const PsxProjectionStats st = frame(turned(0.2), 1, c.frames);
        EXPECT_EQ(st.blendable, c.frames == 8 ? 1u : 0u) << c.what;
        EXPECT_EQ(st.unmatched, c.frames == 8 ? 0u : 1u) << c.what;
    }
    // Lost records: the frame that lost some is not paired, nor is the frame after it.
    PsxProjectionHistory *small = psx_projection_create(1);
    // frame() works on h, so the one-record history takes its place for a while. The second swap
    // must come before the destroy, or TearDown would free the wrong history.
    std::swap(small, h);
    frame(turned(0.1));
    // Two transforms meet room for one record, so one is lost and the record that was kept stays
    // unmatched.
    PsxProjectionStats st = frame(turned(0.2), 2);
    EXPECT_EQ(st.lost, 1u);
    EXPECT_EQ(st.blendable, 0u);
    EXPECT_EQ(st.unmatched, 1u);
    // This frame loses nothing itself, but the frame before it was incomplete and cannot serve as
    // the older half of a pair.
    st = frame(turned(0.3));
    EXPECT_EQ(st.blendable, 0u);
    EXPECT_EQ(st.unmatched, 1u);
    std::swap(small, h);
    psx_projection_destroy(small);
    // After a state load every history is empty: the first capture pairs nothing.
    frame(turned(0.1));
    // The statistics read 0 at once, and the next capture finds no older frame.
    psx_projection_reset_session();
    psx_projection_stats(h, &st);
    EXPECT_EQ(st.records, 0u);
    st = frame(turned(0.2));
    EXPECT_EQ(st.unmatched, 1u);
    // A history needs room for at least one record. 0 and 262145, which is 2^18 + 1, both give a
    // null pointer.
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
}
}  // namespace
