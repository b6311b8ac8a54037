// Motion sets on guest memory: pairing across captures with its edge cases (duplicates, frame
// distance, implausible jumps, reflections, angles across the wrap) and the interpolation of
// rotations, translations and angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cpu_state.h"

#include "psx_loadstore.h"
#include "psx_test_machine.h"
#include "render_pass_motion.h"

namespace {
constexpr uint32_t kObj = 0x80020000, kObj2 = 0x80020040;

// Builds a rotation about z in fixed point, where 4096 is 1.0, stored row by row. For 0.2 radians
// r[0] is 4014, r[1] is -814 and r[3] is 814. Rounding to the nearest keeps each element within
// half a unit.
PsxMotionMatrix rot_z(double radians, int32_t tx = 0) {
    PsxMotionMatrix m{};
    const double c = std::cos(radians) * 4096, s = std::sin(radians) * 4096;
    const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 4096};
    for (int k = 0; k < 9; k++) m.r[k] = (int16_t)std::lround(r[k]);
    m.t[0] = tx;
    return m;
}
// Undoes rot_z from its sine and cosine elements; the common factor of 4096 cancels in atan2.
double angle_z(const PsxMotionMatrix &m) { return std::atan2((double)m.r[3], (double)m.r[0]); }

void put_angles(uint32_t a, int16_t x, int16_t y, int16_t z) {
    psx_host_write_half(a, (uint16_t)x);
    psx_host_write_half(a + 2, (uint16_t)y);
    psx_host_write_half(a + 4, (uint16_t)z);
}

// Tracked objects live in guest memory, so the machine is booted before anything is written. The
// set holds up to 16 entries a capture, and each test gets its own.
class MotionSet : public ::testing::Test {
protected:
    CPUState cpu{};
    PsxMotionSet *set = nullptr;
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        set = psx_motion_set_create(16);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }
    // One capture at frame of the object kObj of kind as memory holds it now.
    PsxMotionStats capture(uint32_t frame, uint32_t kind, const PsxMotionLimits *limits = nullptr, uint32_t tag = 7) {
        // The order matters: begin opens the capture, track reads the object from memory at once,
        // and prepare pairs it with the capture before. Memory must therefore hold the new values
        // before this is called.
        psx_motion_begin(set, frame);
        EXPECT_EQ(psx_motion_track(set, kind, kObj, tag), 1);
        PsxMotionStats st;
        psx_motion_prepare(set, limits, &st);
        return st;
    }
};

TEST_F(MotionSet, AnAngleTripleCrossingTheWrapGoesThroughZero) {
    // A turn is 4096 units, so 4090 to 6 is 12 units forward and not 4084 back. At 0.25 that gives
    // 4093, at 0.5 4096, which wraps to 0, and at 0.75 3. The second angle does not wrap and runs
    // plainly from 100 to 300.
    put_angles(kObj, 4090, 100, 0);
    capture(1, PSX_MOTION_ANGLES);
    put_angles(kObj, 6, 300, 0);
    ASSERT_EQ(capture(2, PSX_MOTION_ANGLES).pairs, 1u);
    PsxMotionBlended b;
    struct Case {
        double f;
        int32_t x, y;
    } cases[] = {{0.0, 4090, 100}, {0.25, 4093, 150}, {0.5, 0, 200}, {0.75, 3, 250}, {1.0, 6, 300}};
    for (const Case &c : cases) {
        ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_ANGLES, kObj, c.f, &b), 1);
        EXPECT_EQ(b.values[0], c.x) << c.f;
        EXPECT_EQ(b.values[1], c.y) << c.f;
    }
    // blend_at only fills b, while apply writes the blend into guest memory, over the 6 and 300
    // put there for the second capture.
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(psx_read_half(kObj), 0u);
    EXPECT_EQ(psx_read_half(kObj + 2), 200u);
}

TEST_F(MotionSet, PairingFollowsTheFrameDistanceTheTagAndTheLimits) {
    struct Case {
        uint32_t second_frame;
        uint32_t tag;
        int32_t moved_x;
        double per_frame;
        uint32_t pairs, rejected, unmatched;
    } cases[] = {
        {2, 7, 100, 0, 1, 0, 0},      // no limit
        {9, 7, 100, 0, 1, 0, 0},      // distance 8 pairs ...
        {10, 7, 100, 0, 0, 0, 1},     // ... 9 does not
        {1, 7, 100, 0, 0, 0, 1},      // nor 0
        {2, 8, 100, 0, 0, 0, 1},      // another tag is another object
        {2, 7, 100, 50, 0, 1, 0},     // a jump above the limit is rejected
        {3, 7, 100, 50, 1, 0, 0},     // two frames allow twice the change
    };
    for (const Case &c : cases) {
        // Forgets the earlier captures, so a case cannot pair with what the case before it left.
        psx_motion_invalidate(set);
        const PsxMotionMatrix first = rot_z(0.1, 0), second = rot_z(0.2, c.moved_x);
        psx_motion_write_matrix(kObj, &first, 1);
        capture(1, PSX_MOTION_MATRIX);
        psx_motion_write_matrix(kObj, &second, 1);
        // The first limit is the change of translation allowed per frame, with 0 for none. At 50,
        // a move of 100 is rejected over one frame but passes over two, where 2 x 50 = 100 is
        // reached and not exceeded.
        const PsxMotionLimits limits{c.per_frame, 0};
        // Only the second capture takes the case's tag; the first has the default 7, so a case
        // with tag 8 finds no partner.
        const PsxMotionStats st = capture(c.second_frame, PSX_MOTION_MATRIX, &limits, c.tag);
        EXPECT_EQ(st.pairs, c.pairs) << c.second_frame << " " << c.tag << " " << c.per_frame;
        EXPECT_EQ(st.rejected, c.rejected) << c.second_frame << " " << c.per_frame;
        EXPECT_EQ(st.unmatched, c.unmatched) << c.second_frame << " " << c.tag;
    }
}

TEST_F(MotionSet, OnlyTheLastTrackOfAnObjectSurvivesAndBlendAtWorksBeforePreparing) {
    psx_host_write_word(kObj, 5);
    psx_motion_begin(set, 1);
    psx_motion_track(set, PSX_MOTION_WORD, kObj, 1);
    psx_motion_prepare(set, nullptr, nullptr);
    psx_motion_begin(set, 2);
    // Each track reads memory when it is called, so the first one here holds 10 until the second
    // replaces it with 20.
    psx_host_write_word(kObj, 10);
    psx_motion_track(set, PSX_MOTION_WORD, kObj, 1);
    psx_host_write_word(kObj, 20);
    psx_motion_track(set, PSX_MOTION_WORD, kObj, 1);
    psx_motion_track(set, PSX_MOTION_WORD, kObj2, 1);
    PsxMotionBlended b;
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kObj, 0.5, &b), 0);   // not prepared: the newer value
    EXPECT_EQ(b.values[0], 20);
    // -1 means that no such kind is tracked at this address, unlike 0, which still delivers the
    // newer value.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_VECTOR32, kObj, 0.5, &b), -1);
    PsxMotionStats st;
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 1u);
    // Three tracks leave two entries, as the repeated kObj counts once. kObj2 was not in the first
    // capture, so it is the unmatched one.
    EXPECT_EQ(st.entries, 2u);
    EXPECT_EQ(st.unmatched, 1u);
    ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kObj, 0.5, &b), 1);
    EXPECT_EQ(b.values[0], 13);   // 5 + 15 / 2 = 12.5, away from zero
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kObj2, 0.5, &b), 0);
    // A full capture refuses more; a null set is harmless everywhere.
    PsxMotionSet *tiny = psx_motion_set_create(1);
    psx_motion_begin(tiny, 1);
    EXPECT_EQ(psx_motion_track(tiny, PSX_MOTION_WORD, kObj, 0), 1);
    EXPECT_EQ(psx_motion_track(tiny, PSX_MOTION_WORD, kObj2, 0), 0);
    EXPECT_EQ(psx_motion_track(tiny, 8, kObj2, 0), 0);
    psx_motion_set_destroy(tiny);
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_prepare(nullptr, nullptr, &st), 0u);
    // st held 2 entries from the prepare above, so a null set still clears the record it is given.
    EXPECT_EQ(st.entries, 0u);
    psx_motion_apply(nullptr, 0.5);
    EXPECT_EQ(psx_motion_blend_at(nullptr, PSX_MOTION_WORD, kObj, 0.5, &b), -1);
}

TEST_F(MotionSet, RotationsAreInterpolatedAsQuaternionsWithinTheLimit) {
    const PsxMotionMatrix a = rot_z(0.2, -100), b = rot_z(0.8, 101);
    PsxMotionMatrix out;
    for (double f : {0.0, 0.25, 0.5, 1.0}) {
        ASSERT_EQ(psx_motion_blend_matrix(&a, &b, f, 1.2, &out), 1) << f;
        // The angle must grow evenly with f. The tolerance is one and a half fixed-point units,
        // which leaves room for the rounding of the elements.
        EXPECT_NEAR(angle_z(out), angle_z(a) + (angle_z(b) - angle_z(a)) * f, 1.5 / 4096) << f;
        EXPECT_EQ(out.r[8], 4096);
    }
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 1.2, &out), 1);
    // The translation is blended apart from the rotation: -100 + 201 / 2 = 0.5.
    EXPECT_EQ(out.t[0], 1);   // 0.5 rounded away from zero
    // More than 1.2 radians apart: the newer matrix whole.
    const PsxMotionMatrix far = rot_z(1.5, 500);
    // The two are 1.3 radians apart. Nothing is blended then, not even the translation, so the
    // result carries the 500 of the newer matrix.
    EXPECT_EQ(psx_motion_blend_matrix(&a, &far, 0.5, 1.2, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &far, sizeof out), 0);
    EXPECT_EQ(psx_motion_blend_matrix(&a, &far, 0.5, 0, &out), 1);   // no limit: up to half a turn
}

TEST_F(MotionSet, AReflectionIsNotInterpolated) {
    PsxMotionMatrix mirrored = rot_z(0.3);
    // Turning the z axis round makes this a reflection. No rotation leads from it to a proper
    // matrix, so there is nothing between the two to interpolate.
    mirrored.r[8] = -4096;   // determinant below 0
    const PsxMotionMatrix proper = rot_z(0.35);
    PsxMotionMatrix out;
    EXPECT_EQ(psx_motion_blend_matrix(&mirrored, &proper, 0.5, 0, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &proper, sizeof out), 0);
    // Two reflections interpolate, and stay reflections.
    PsxMotionMatrix mirrored2 = rot_z(0.5);
    mirrored2.r[8] = -4096;
    ASSERT_EQ(psx_motion_blend_matrix(&mirrored, &mirrored2, 0.5, 0, &out), 1);
    EXPECT_EQ(out.r[8], -4096);
    EXPECT_NEAR(angle_z(out), 0.4, 1.5 / 4096);
    // In a set the pair is rejected unless the angle limit allows a full turn.
    for (double limit : {0.0, 7.0}) {
        psx_motion_invalidate(set);
        psx_motion_write_matrix(kObj, &mirrored, 1);
        capture(1, PSX_MOTION_ROTATION);
        psx_motion_write_matrix(kObj, &proper, 1);
        const PsxMotionLimits limits{0, limit};
        const PsxMotionStats st = capture(2, PSX_MOTION_ROTATION, &limits);
        EXPECT_EQ(st.pairs, limit >= 7 ? 1u : 0u) << limit;
        EXPECT_EQ(st.rejected, limit >= 7 ? 0u : 1u) << limit;
        // Memory already holds the newer rotation, so apply must leave it as it is whether the
        // pair was rejected or accepted.
        psx_motion_apply(set, 0.5);   // a paired reflection keeps the newer rotation
        PsxMotionMatrix now;
        psx_motion_read_matrix(kObj, &now);
        EXPECT_EQ(std::memcmp(now.r, proper.r, sizeof now.r), 0) << limit;
    }
}

TEST(MotionIdentity, IsFnv1aOverTheTwelveBytes) {
    // The exact value is pinned, so a change in the hash or in the byte order it reads would show.
    // The second check makes sure that the order of the arguments counts.
    EXPECT_EQ(psx_motion_identity(1, 2, 3), 0x794671B5u);
    EXPECT_NE(psx_motion_identity(1, 2, 3), psx_motion_identity(3, 2, 1));
}
}  // namespace
