// Presentation telemetry: the intervals between successful presents, their statistics and
// window, failures and resets, the composition record, and readers beside a presenting thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "video_telemetry.h"

namespace {

class VideoTelemetry : public ::testing::Test {
protected:
    void SetUp() override { psx_video_telemetry_reset_for_test(); }
    void TearDown() override { psx_video_telemetry_reset_for_test(); }
    // Successful presents at t0 and then after each gap (microseconds).
    void presents(const std::vector<uint64_t> &gaps, uint64_t t0 = 1000000) {
        psx_video_telemetry_present_at(1, t0);
        for (uint64_t g : gaps) psx_video_telemetry_present_at(1, t0 += g);
        m_now = t0;
    }
    PsxVideoCadence cadence(int window_ms = 0, int reset = 0) {
        PsxVideoCadence c;
        psx_video_telemetry_cadence(window_ms, reset, &c);
        return c;
    }
    uint64_t m_now = 0;
};

TEST_F(VideoTelemetry, OneIntervalOfAFrameIsSixtyPerSecond) {
    presents({16667});
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.valid, 1u);
    EXPECT_EQ(c.count, 1u);
    EXPECT_EQ(c.p50_us, 16667u);
    char json[512];
    psx_video_telemetry_cadence_json(0, 0, json, sizeof json);
    EXPECT_EQ(std::string(json), "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":1,\"span_ms\":16.7,"
                                 "\"fps\":60.00,\"mean_us\":16667,\"p50_us\":16667,\"p95_us\":16667,\"p99_us\":16667,"
                                 "\"max_us\":16667,\"hitches\":0");
}

TEST_F(VideoTelemetry, MedianHitchesAndMaximum) {
    presents({16000, 16000, 16000, 40000});
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.count, 4u);
    EXPECT_EQ(c.p50_us, 16000u);
    EXPECT_EQ(c.max_us, 40000u);
    EXPECT_EQ(c.hitches, 1u);
    EXPECT_EQ(c.mean_us, 22000u);
    EXPECT_DOUBLE_EQ(c.span_ms, 88.0);
}

TEST_F(VideoTelemetry, WindowTakesTheNewestIntervalsThatFit) {
    presents({40000, 16667, 16667, 16667, 16667, 16667, 16667});
    const PsxVideoCadence c = cadence(100);
    EXPECT_EQ(c.count, 5u) << "a sixth would pass 100000 us";
    EXPECT_EQ(c.max_us, 16667u) << "the old long interval is outside the window";
    EXPECT_EQ(cadence(0).count, 7u);
}

TEST_F(VideoTelemetry, FailedPresentCountsAndTheNextIntervalSpansIt) {
    presents({16667});
    psx_video_telemetry_present_at(0, m_now + 16667);
    psx_video_telemetry_present_at(1, m_now + 33334);
    PsxVideoTelemetryStatus st;
    psx_video_telemetry_snapshot(&st);
    EXPECT_EQ(st.presents, 3u);
    EXPECT_EQ(st.errors, 1u);
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.max_us, 33334u);
}

TEST_F(VideoTelemetry, ResetEmptiesTheRingAtTheNextPresent) {
    presents({16667, 16667});
    EXPECT_EQ(cadence(0, 1).count, 2u) << "the statistics before the reset";
    EXPECT_EQ(cadence().count, 0u) << "pending: valid and empty";
    EXPECT_EQ(cadence().valid, 1u);
    psx_video_telemetry_present_at(1, m_now + 20000);
    EXPECT_EQ(cadence().count, 0u) << "the clearing present records no interval";
    psx_video_telemetry_present_at(1, m_now + 30000);
    const PsxVideoCadence c = cadence();
    EXPECT_EQ(c.count, 1u);
    EXPECT_EQ(c.p50_us, 10000u);
}

TEST_F(VideoTelemetry, SnapshotHoldsTheLastCompositionAndCompletionStatus) {
    PsxVideoTelemetryStatus st;
    psx_video_telemetry_snapshot(&st);
    EXPECT_EQ(st.composition_valid, 0u);
    psx_video_telemetry_compose(1, 2, 0, 0, 1280, 960, 0, 0);
    psx_video_telemetry_compose(3, 1, 0, 0, 640, 480, 7, 8);
    psx_video_telemetry_present_at(-1, 5000);
    psx_video_telemetry_snapshot(&st);
    EXPECT_EQ(st.composition_valid, 1u);
    EXPECT_EQ(st.backend, 3);
    EXPECT_EQ(st.scale, 1);
    EXPECT_EQ(st.output_width, 640);
    EXPECT_EQ(st.output_height, 480);
    EXPECT_EQ(st.extra_a, 7);
    EXPECT_EQ(st.extra_b, 8);
    EXPECT_EQ(st.presents, 1u) << "a present without completion status is a success";
    EXPECT_EQ(st.status_available, 0u);
}

TEST_F(VideoTelemetry, JsonIsCutToItsBuffer) {
    presents({16667});
    char full[512];
    const int n = psx_video_telemetry_cadence_json(0, 0, full, sizeof full);
    char small[16];
    EXPECT_EQ(psx_video_telemetry_cadence_json(0, 0, small, sizeof small), n);
    EXPECT_EQ(std::string(small), std::string(full, sizeof small - 1));
}

// A presenter writes the same interval again and again, wrapping the ring, while another
// thread reads: every statistic it gets whole shows only that interval.
TEST_F(VideoTelemetry, ReadersBesideThePresenterSeeWholeRings) {
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        uint64_t t = 1000;
        for (int i = 0; i < 20000; i++) {
            psx_video_telemetry_compose(1, 1, 0, 0, 640 + i % 2, 480, 0, 0);
            psx_video_telemetry_present_at(1, t += 1234);
        }
        done = true;
    });
    int whole = 0;
    for (bool finished = false; !finished;) {
        finished = done;
        const PsxVideoCadence c = cadence();
        if (!c.valid) continue;
        whole++;
        ASSERT_LE(c.count, 4096u);
        if (c.count) {
            ASSERT_EQ(c.p50_us, 1234u);
            ASSERT_EQ(c.max_us, 1234u);
        }
        PsxVideoTelemetryStatus st;
        psx_video_telemetry_snapshot(&st);
        if (st.composition_valid) {
            ASSERT_EQ(st.output_height, 480);
        }
    }
    presenter.join();
    EXPECT_GT(whole, 0);
    EXPECT_EQ(cadence().count, 4096u);
}

}  // namespace
