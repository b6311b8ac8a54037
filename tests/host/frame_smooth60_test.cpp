// 60 FPS smoothing: a repeat is shown unchanged and the next new frame as the average of the
// two; a scene cut, an ineligible frame or the switch off leave every frame as drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_smooth60.h"
#include "host_settings.h"

namespace {

constexpr unsigned kW = 80, kH = 60;  // 4800 pixels: the hash samples every pixel but one in 16

std::vector<uint32_t> frame(uint32_t argb) { return std::vector<uint32_t>((size_t)kW * kH, argb); }

uint32_t average(uint32_t a, uint32_t b) { return 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)); }

class Smooth60 : public ::testing::Test {
protected:
    void SetUp() override {
        smooth_60_reset();
        psx_smooth_60fps_set(1);
    }
    void TearDown() override {
        smooth_60_reset();
        psx_smooth_60fps_set(0);
    }
    // Presents one frame of colour c and returns its first pixel as shown.
    uint32_t show(uint32_t c, bool eligible = true) {
        std::vector<uint32_t> px = frame(c);
        smooth_60_present(px.data(), kW, kH, eligible);
        for (uint32_t p : px) EXPECT_EQ(p, px[0]) << "one colour in, one colour out";
        return px[0];
    }
};

const uint32_t P = 0xFF204060, Q = 0xFF6080A0, R = 0xFF80A0C0;

TEST_F(Smooth60, PairsOfFramesBecomeFramesWithTheirInBetweens) {
    testing::internal::CaptureStdout();
    const uint32_t shown[] = {show(P), show(P), show(Q), show(Q), show(R), show(R)};
    const std::string out = testing::internal::GetCapturedStdout();
    const uint32_t want[] = {P, P, average(P, Q), Q, average(Q, R), R};
    for (int i = 0; i < 6; i++) EXPECT_EQ(shown[i], want[i]) << "frame " << i;
    EXPECT_LE(out.size(), std::string("psxzorvek: 60 FPS smoothing active (guest timing preserved)\n").size())
        << "announced at most once per process: " << out;
}

TEST_F(Smooth60, ANewFrameWithoutARepeatIsShownAsDrawn) {
    EXPECT_EQ(show(P), P);
    EXPECT_EQ(show(Q), Q);
    EXPECT_EQ(show(R), R);
}

TEST_F(Smooth60, AHardSceneCutAfterARepeatIsNotBlended) {
    show(0xFF000000);
    show(0xFF000000);
    EXPECT_EQ(show(0xFFFFFFFF), 0xFFFFFFFFu) << "every sample changed by 765";
}

TEST_F(Smooth60, IneligibleFramesOrTheSwitchOffForgetTheHistory) {
    show(P);
    show(P);
    EXPECT_EQ(show(Q, false), Q);
    EXPECT_EQ(show(R), R) << "the ineligible frame emptied the history";
    show(R);
    psx_smooth_60fps_set(0);
    EXPECT_EQ(show(P), P);
    psx_smooth_60fps_set(1);
    EXPECT_EQ(show(P), P);
    EXPECT_EQ(show(P), P);
    EXPECT_EQ(show(Q), average(P, Q));
}

TEST_F(Smooth60, ASizeChangeStartsAfresh) {
    show(P);
    show(P);
    std::vector<uint32_t> px((size_t)kW * (kH - 1), Q);
    smooth_60_present(px.data(), kW, kH - 1, true);
    EXPECT_EQ(px[0], Q);
}

TEST(Smooth60Switch, SetReturnsTheSwitch) {
    EXPECT_EQ(psx_smooth_60fps_set(7), 1);
    EXPECT_EQ(host_settings().smooth_60fps, 1);
    EXPECT_EQ(psx_smooth_60fps_set(0), 0);
}

}  // namespace
