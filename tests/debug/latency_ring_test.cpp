// The latency ring's statistics and timeline on stamps from a test clock.
#include <gtest/gtest.h>

#include <string>

#include "latency_ring.h"

namespace {

uint64_t s_now;
uint64_t test_clock(void) { return s_now; }

class LatencyRing : public ::testing::Test {
protected:
    void SetUp() override {
        latency_ring_reset_for_test();
        latency_ring_set_clock_for_test(test_clock);
        s_now = 1000000;
    }
    void TearDown() override {
        latency_ring_set_clock_for_test(nullptr);
        latency_ring_reset_for_test();
    }
    // One frame at input time t (ns): paced 1 ms later, swap 2..3 ms later unless no_swap.
    void frame(uint64_t t, bool no_swap = false) {
        s_now = t;
        latency_ring_frame_begin();
        s_now = t + 1000000;
        latency_ring_mark(1);
        if (no_swap) return;
        s_now = t + 2000000;
        latency_ring_mark(2);
        s_now = t + 3000000;
        latency_ring_mark(3);
    }
    static std::string summary(int frames) {
        char buf[2048];
        const int n = latency_ring_summary_json(buf, sizeof buf, frames);
        return std::string(buf, (size_t)n);
    }
    static std::string dump(int frames, int size = 1 << 20) {
        std::string buf((size_t)size, '\0');
        const int n = latency_ring_dump_json(buf.data(), size, frames);
        return buf.substr(0, (size_t)n);
    }
};

std::string stat(const char *name, double mean, double lo, double hi, double p50, double p95, int n) {
    char buf[256];
    snprintf(buf, sizeof buf, "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
             name, mean, lo, hi, p50, p95, n);
    return buf;
}

TEST_F(LatencyRing, PercentilesOfFramePeriods) {
    const uint64_t periods_us[5] = {16666, 16667, 16667, 16667, 33333};
    uint64_t t = 5000000;
    frame(t);
    for (uint64_t p : periods_us) frame(t += p * 1000);
    latency_ring_set_backend("software");
    latency_ring_set_present_mode(2);
    const std::string s = summary(0);
    EXPECT_EQ(s, "{\"backend\":\"software\",\"present_mode\":2,\"frames\":6," +
                     stat("frame_period", 20000.0, 16666, 33333, 16667, 33333, 5) + "," +
                     stat("input_to_swap", 2000, 2000, 2000, 2000, 2000, 6) + "," +
                     stat("swap_block", 1000, 1000, 1000, 1000, 1000, 6) + "," +
                     stat("input_to_paced", 1000, 1000, 1000, 1000, 1000, 6) + "}");
}

TEST_F(LatencyRing, AFrameWithoutASwapCountsOnlyForPeriodAndPacing) {
    frame(10000000);
    frame(26000000, true);
    const std::string s = summary(0);
    EXPECT_NE(s.find(stat("frame_period", 16000, 16000, 16000, 16000, 16000, 1)), std::string::npos) << s;
    EXPECT_NE(s.find(stat("input_to_swap", 2000, 2000, 2000, 2000, 2000, 1)), std::string::npos) << s;
    EXPECT_NE(s.find(stat("input_to_paced", 1000, 1000, 1000, 1000, 1000, 2)), std::string::npos) << s;
    EXPECT_EQ(dump(0), "[{\"f\":0,\"input\":0.0,\"paced\":1000.0,\"swap_begin\":2000.0,\"swap_end\":3000.0},"
                       "{\"f\":1,\"input\":16000.0,\"paced\":17000.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST_F(LatencyRing, WindowsDefaultTo240And120Frames) {
    for (int i = 0; i < 300; i++) frame(10000000 + (uint64_t)i * 16000000);
    const std::string s = summary(0);
    EXPECT_NE(s.find("\"frames\":300,"), std::string::npos);
    EXPECT_NE(s.find(stat("frame_period", 16000, 16000, 16000, 16000, 16000, 240)), std::string::npos)
        << "the window's first record measures from the one before it";
    EXPECT_NE(s.find(stat("input_to_paced", 1000, 1000, 1000, 1000, 1000, 240)), std::string::npos);
    const std::string d = dump(-1);
    size_t entries = 0;
    for (size_t at = d.find("{\"f\":"); at != std::string::npos; at = d.find("{\"f\":", at + 1)) entries++;
    EXPECT_EQ(entries, 120u);
    EXPECT_EQ(d.rfind("[{\"f\":180,\"input\":0.0,", 0), 0u) << d.substr(0, 60);
    EXPECT_NE(summary(10).find(stat("input_to_swap", 2000, 2000, 2000, 2000, 2000, 10)), std::string::npos);
}

TEST_F(LatencyRing, ADumpStartsAtTheFirstHeldRecordAndStopsBeforeTheBufferEnds) {
    for (int i = 0; i < 4100; i++) frame(10000000 + (uint64_t)i * 1000000);
    const std::string d = dump(4100);
    EXPECT_EQ(d.rfind("[{\"f\":4,\"input\":0.0,", 0), 0u) << "records 0..3 were overwritten";
    const std::string small = dump(100, 200);
    EXPECT_LT(small.size(), 200u);
    EXPECT_EQ(small.back(), ']');
    EXPECT_EQ(small.find(",{"), std::string::npos) << "one entry fits before 128 bytes remain: " << small;
}

TEST_F(LatencyRing, NamesMarksAndAnEmptyRing) {
    EXPECT_STREQ(latency_ring_backend(), "?");
    EXPECT_EQ(latency_ring_present_mode(), 1);
    latency_ring_set_backend("abcdefghijklmnopqrst");
    EXPECT_STREQ(latency_ring_backend(), "abcdefghijklmno");
    latency_ring_set_backend(nullptr);
    EXPECT_STREQ(latency_ring_backend(), "abcdefghijklmno");
    latency_ring_mark(2);   // nothing open: ignored
    EXPECT_EQ(dump(0), "[]");
    EXPECT_NE(summary(0).find(stat("swap_block", 0, 0, 0, 0, 0, 0)), std::string::npos);
    s_now = 500;
    EXPECT_EQ(latency_ring_frame_begin(), 500u);
    s_now = 900;
    latency_ring_mark(0);
    latency_ring_mark(4);
    latency_ring_restamp_input();
    s_now = 1400;
    latency_ring_mark(1);
    EXPECT_EQ(dump(0), "[{\"f\":0,\"input\":0.0,\"paced\":0.5,\"swap_begin\":-1.0,\"swap_end\":-1.0}]")
        << "input stamped again at 900";
}

}  // namespace
