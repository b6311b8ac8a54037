// Host spans and frame stamps: the 50 us rule, the clamp, the ring window, and readers racing
// writers without ever seeing a torn entry. The rings are process-wide: cases work relative to
// the totals they find.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host_span.h"
#include "starvation_ring.h"

namespace {

TEST(HostSpanRing, SpansShorterThan50usAreNotCounted) {
    uint64_t t0 = host_span_total();
    host_span_record(HOST_SPAN_DISC_READ, 1000, 49, 7);
    EXPECT_EQ(host_span_total(), t0);
    host_span_record(HOST_SPAN_DISC_READ, 1000, 50, 7);
    ASSERT_EQ(host_span_total(), t0 + 1);
    HostSpan s;
    ASSERT_TRUE(host_span_get(t0, &s));
    EXPECT_EQ(s.start_us, 1000u);
    EXPECT_EQ(s.duration_us, 50u);
    EXPECT_EQ(s.argument, 7u);
    EXPECT_EQ(s.kind, HOST_SPAN_DISC_READ);
    host_span_end(HOST_SPAN_MOD_WORK, host_clock_us() + 1000000, 0);  // starts in the future
    host_span_end(HOST_SPAN_MOD_WORK, host_clock_us(), 0);            // far shorter than 50 us
    EXPECT_EQ(host_span_total(), t0 + 1);
}

TEST(HostSpanRing, LongDurationsClampTo32Bits) {
    uint64_t t0 = host_span_total();
    host_span_record(HOST_SPAN_LAZY_LOAD, 5, 0x100000005ull, -1);
    HostSpan s;
    ASSERT_TRUE(host_span_get(t0, &s));
    EXPECT_EQ(s.duration_us, 0xFFFFFFFFu);
    EXPECT_EQ(s.argument, 0xFFFFFFFFu);
    EXPECT_FALSE(host_span_get(t0, nullptr));
}

TEST(HostSpanRing, ReadersSeeExactlyTheLast65536) {
    uint64_t first = host_span_total();
    for (uint32_t i = 0; i <= HOST_SPAN_CAPACITY; i++) host_span_record(HOST_SPAN_PROVIDER_POLL, i, 50, (int)i);
    uint64_t total = host_span_total();
    ASSERT_EQ(total, first + HOST_SPAN_CAPACITY + 1);
    HostSpan s;
    EXPECT_FALSE(host_span_get(total, &s));
    EXPECT_FALSE(host_span_get(total - HOST_SPAN_CAPACITY - 1, &s));
    ASSERT_TRUE(host_span_get(total - HOST_SPAN_CAPACITY, &s));
    EXPECT_EQ(s.argument, 1u);
    ASSERT_TRUE(host_span_get(total - 1, &s));
    EXPECT_EQ(s.argument, (uint32_t)HOST_SPAN_CAPACITY);
}

TEST(HostSpanRing, SpansCarryTheFrameAndThreadOfTheLastStamp) {
    host_frame_stamp(41, 0, 0);
    uint64_t t0 = host_span_total();
    host_span_record(HOST_SPAN_FRAME_PRESENT, 1, 60, 0);
    std::thread([] { host_span_record(HOST_SPAN_AC_CHILD, 2, 60, 0); }).join();
    HostSpan mine, other;
    ASSERT_TRUE(host_span_get(t0, &mine));
    ASSERT_TRUE(host_span_get(t0 + 1, &other));
    EXPECT_EQ(mine.frame, 41u);
    EXPECT_EQ(mine.on_main_thread, 1);
    EXPECT_EQ(other.on_main_thread, 0);
}

TEST(HostSpanRing, KindNames) {
    EXPECT_STREQ(host_span_kind_name(0), "none");
    EXPECT_STREQ(host_span_kind_name(1), "autocapture_tick");
    EXPECT_STREQ(host_span_kind_name(9), "ac_request");
    EXPECT_STREQ(host_span_kind_name(16), "disc_read");
    EXPECT_STREQ(host_span_kind_name(17), "?");
    EXPECT_STREQ(host_span_kind_name(0xFFFFFFFFu), "?");
}

TEST(HostFrameStamps, StoreTimeAndProcessCounters) {
    uint64_t t0 = host_frame_stamp_total();
    uint64_t before = host_clock_us();
    EXPECT_EQ(host_frame_stamp(12, 34, 56), 1);
    ASSERT_EQ(host_frame_stamp_total(), t0 + 1);
    uint32_t frame = 0, a = 0, b = 0, faults = 0, kb = 0;
    uint64_t time = 0;
    ASSERT_TRUE(host_frame_stamp_get(t0, &frame, &time, &a, &b, &faults, &kb));
    EXPECT_EQ(frame, 12u);
    EXPECT_EQ(a, 34u);
    EXPECT_EQ(b, 56u);
    EXPECT_GE(time, before);
    EXPECT_GT(faults, 0u);  // a running process has taken page faults
    EXPECT_TRUE(host_frame_stamp_get(t0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(host_frame_stamp_get(t0 + 1, &frame, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(HostClock, NeverGoesBack) {
    uint64_t last = host_clock_us();
    for (int i = 0; i < 1000; i++) {
        uint64_t now = host_clock_us();
        ASSERT_GE(now, last);
        last = now;
    }
}

// Writers store spans whose fields all derive from one number; readers check every entry they
// get. A torn entry (fields from two writes) breaks the relation.
TEST(HostSpanRing, ConcurrentReadersNeverSeeATornEntry) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> checked{0}, torn{0};
    const uint64_t first = host_span_total();
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; w++)
        threads.emplace_back([w] {
            for (uint32_t i = 0; i < 200000; i++) {
                uint32_t x = i * 3 + (uint32_t)w;
                host_span_record((int)(x & 15), (uint64_t)x << 8, 50 + (x & 0xFFFF), (int)(x ^ 0x5A5A5A5Au));
            }
        });
    for (int r = 0; r < 2; r++)
        threads.emplace_back([&] {
            // At least one pass after the writers stop: a reader the host schedules only late
            // still checks entries.
            bool last = false;
            do {
                last = stop;
                uint64_t total = host_span_total();
                for (uint64_t k = 1; k <= 64 && total >= first + k; k++) {
                    HostSpan s;
                    if (!host_span_get(total - k, &s)) continue;
                    uint32_t x = (uint32_t)(s.start_us >> 8);
                    if (s.kind != (x & 15) || s.duration_us != 50 + (x & 0xFFFF) || s.argument != (x ^ 0x5A5A5A5Au))
                        torn++;
                    checked++;
                }
            } while (!last);
        });
    for (int w = 0; w < 3; w++) threads[w].join();
    stop = true;
    for (size_t i = 3; i < threads.size(); i++) threads[i].join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GT(checked.load(), 0u);
}

TEST(HostFrameStamps, ConcurrentReadersNeverSeeATornStamp) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> torn{0};
    const uint64_t first = host_frame_stamp_total();
    std::thread reader([&] {
        while (!stop) {
            uint64_t total = host_frame_stamp_total();
            if (total <= first) continue;
            uint32_t frame, a, b;
            if (host_frame_stamp_get(total - 1, &frame, nullptr, &a, &b, nullptr, nullptr) &&
                (a != frame * 2 || b != frame + 7))
                torn++;
        }
    });
    for (int f = 0; f < 20000; f++) host_frame_stamp(f, f * 2, f + 7);
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
}

TEST(OfferedRings, AreEmpty) {
    HostPcSample pc;
    StarvationEntry e;
    host_sampler_start();
    starvation_ring_record(1, 2);
    starvation_watchdog_heartbeat();
    EXPECT_EQ(host_sampler_supported(), 0);
    EXPECT_EQ(host_sampler_seq(), 0u);
    EXPECT_EQ(host_sampler_image_base(), nullptr);
    EXPECT_EQ(host_sampler_get(0, &pc), 0);
    EXPECT_EQ(starvation_ring_total(), 0u);
    EXPECT_EQ(starvation_ring_get(0, &e), 0);
}

}  // namespace
