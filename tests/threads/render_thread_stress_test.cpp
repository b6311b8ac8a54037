// Ten million random records through a small ring, with frame markers, drains and borrows mixed
// in: every payload arrives intact and every number in order. Under ThreadSanitizer it also
// shows the ring's publication is race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "render_thread.h"
#include "render_thread_fake.h"

namespace {

uint64_t splitmix(uint64_t *s) {
    uint64_t z = (*s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The payload of the record numbered seq: a stream of its own. Payloads are 16-byte aligned.
void fill(uint8_t *p, uint32_t n, uint32_t seq) {
    uint64_t s = ((uint64_t)seq << 32) | n;
    auto *w = (uint64_t *)p;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) *w++ = splitmix(&s);
    const uint64_t v = splitmix(&s);
    for (uint32_t k = 0; i < n; i++, k++) p[i] = (uint8_t)(v >> (8 * k));
}

bool intact(const uint8_t *p, uint32_t n, uint32_t seq) {
    uint64_t s = ((uint64_t)seq << 32) | n;
    const auto *w = (const uint64_t *)p;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (*w++ != splitmix(&s)) return false;
    const uint64_t v = splitmix(&s);
    for (uint32_t k = 0; i < n; i++, k++)
        if (p[i] != (uint8_t)(v >> (8 * k))) return false;
    return true;
}

// Commands arrive with rising numbers, each exactly once (the producer checks the numbers it is
// given, markers included), and with the payload written under that number.
struct Checker {
    uint64_t records = 0, bad_payloads = 0, bad_seqs = 0;
    uint32_t last_seq = 0;
};
Checker s_check;

// The first record holds the render thread until the producer has had to wait (the ring fills
// at about record 3,200 of this stream, before its first drain or borrow), so the wait happens on
// a host where the render thread would keep up; bounded, so a fault fails and does not hang.
void hold_until_the_producer_waits() {
    for (int ms = 0; ms < 10000; ms++) {
        RtStats st;
        rt_get_stats(&st);
        if (st.ring_full_waits + st.backpressure_waits) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void check_exec(FakeClient *, const RtCmdHeader *h, const void *payload) {
    Checker &c = s_check;
    if (!c.records) hold_until_the_producer_waits();
    if (c.records && h->seq <= c.last_seq) c.bad_seqs++;
    if (!intact((const uint8_t *)payload, h->payload_bytes, h->seq)) c.bad_payloads++;
    if ((h->record_bytes & 15) || h->record_bytes < h->payload_bytes + 16 || h->record_bytes > h->payload_bytes + 31)
        c.bad_payloads++;
    c.last_seq = h->seq;
    c.records++;
}

TEST(RenderThreadStress, TenMillionRandomRecordsArriveIntactAndInOrder) {
    constexpr uint64_t kRecords = 10000000;
    FakeClient client;
    client.record = false;
    client.on_exec = check_exec;
    s_check = Checker{};
    client.holder = std::this_thread::get_id();
    const RtConfig cfg = client.config(1u << 20, 3);
    ASSERT_EQ(rt_start(&cfg), 1);
    uint64_t rng = 12345, direct = 0, markers = 0, borrows = 0, drains = 0;
    uint32_t seq = 0;
    for (uint64_t i = 0; i < kRecords; i++) {
        const uint64_t r = splitmix(&rng);
        // Sizes spread over every power of two up to 4096 bytes.
        const uint32_t n = (uint32_t)(r & 0xFFFF) % ((1u << (r >> 16) % 13) + 1);
        const int type = 1 + (int)((r >> 32) % 65535);
        auto *p = (uint8_t *)rt_cmd_begin(type, (int)(r >> 48), n);
        ASSERT_NE(p, nullptr) << i;
        const RtCmdHeader *h = (const RtCmdHeader *)p - 1;
        ASSERT_EQ(h->seq, seq) << "the producer's numbering";
        fill(p, n, seq++);
        rt_cmd_commit();
        const uint32_t event = (uint32_t)(r >> 40) & 0xFFFF;
        if (event < 40) {   // about one frame in 1600 records
            rt_frame_end();
            seq++;
            markers++;
        }
        if (event == 40) {
            rt_drain();
            drains++;
        }
        if (event == 41) {   // a borrow: calls are applied directly until the frame boundary
            rt_acquire("stress");
            if (!rt_cmd_begin(1, 0, 8)) direct++;
            rt_frame_end();
            markers++;
            rt_release();
            borrows++;
        }
    }
    rt_stop();
    EXPECT_EQ(s_check.records, kRecords);
    EXPECT_EQ(s_check.bad_payloads, 0u);
    EXPECT_EQ(s_check.bad_seqs, 0u);
    EXPECT_EQ(direct, borrows);
    EXPECT_GT(borrows, 50u);
    EXPECT_GT(drains, 50u);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.records, kRecords);
    EXPECT_EQ(st.frames_produced, markers);
    EXPECT_EQ(st.frames_consumed, markers);
    EXPECT_GT(st.ring_full_waits + st.backpressure_waits, 0u) << "the small ring made the producer wait";
    EXPECT_EQ(client.holder.load(), std::this_thread::get_id());
}

}  // namespace
