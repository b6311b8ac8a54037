// Segment misses and the event ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "event_ring.h"
#include "psx_segment_miss.h"
#include "psx_test_tempdir.h"

namespace {
// Records dispatches that reached code through another address segment than its home one, and
// checks the totals, the per-address summary and the ring of single records. The event ring tests
// fill a second recorder and look at its JSON, written to a file or into a bounded buffer. Both
// recorders are global, so a test clears the one it uses before counting.
TEST(SegmentMiss, TwoUncachedShellDispatchesShareOneSlot) {
    psx_segment_miss_reset();
    for (int i = 0; i < 2; i++) psx_segment_miss_record_kind(0xA0030010u, 0x80030010u, 0, 0, 0, PSX_SEGMENT_MISS_BIOS);
    EXPECT_EQ(psx_segment_miss_total(), 2u);
    EXPECT_EQ(psx_segment_miss_unique(), 1u);
    uint32_t addr, home, kind;
    uint64_t count;
    ASSERT_EQ(psx_segment_miss_summary(&addr, &home, &count, &kind, 1), 1u);
    EXPECT_EQ(home, 0x80030010u);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(psx_segment_miss_kind_name(kind), "bios");
}

TEST(SegmentMiss, RingWrapsAndTotalKeepsCounting) {
    psx_segment_miss_reset();
    for (uint32_t i = 0; i < 4097; i++) psx_segment_miss_record(0x1000u + 4 * i, 0x80001000u + 4 * i, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), 4097u);
    // Index 0 is the newest record. Sequence numbers start at 0, so the 4097th is 4096 and has
    // pushed the first one out of the ring.
    EXPECT_EQ(psx_segment_miss_get(0).seq, 4096u);
    EXPECT_EQ(psx_segment_miss_get(0).address, 0x1000u + 4 * 4096);
}

TEST(SegmentMiss, SummaryOrdersByCountThenAddress) {
    psx_segment_miss_reset();
    // The two rows with 5 hits are recorded with the higher address first, so recording order
    // cannot pass for the tie rule.
    struct { uint32_t a; int n; } rows[] = {{0x300, 5}, {0x100, 5}, {0x200, 9}};
    for (auto &r : rows)
        for (int i = 0; i < r.n; i++) psx_segment_miss_record(r.a, 0x80000000u | r.a, 0, 0, 0);
    uint32_t addr[3];
    uint64_t count[3];
    ASSERT_EQ(psx_segment_miss_summary(addr, nullptr, count, nullptr, 3), 3u);
    EXPECT_EQ(addr[0], 0x200u);
    EXPECT_EQ(addr[1], 0x100u);
    EXPECT_EQ(addr[2], 0x300u);
}

TEST(SegmentMiss, NoteRecordsTheFirstAcceptedOtherSegment) {
    psx_segment_miss_reset();
    auto cached_only = [](uint32_t a) { return (a >> 29) == 4 ? 1 : 0; };
    EXPECT_EQ(psx_segment_miss_note(0x00012340u, cached_only, 0, 0, 0), 0x80012340u);
    // The address is already in the one accepted segment, so there is no other to offer: 0 comes
    // back and nothing is recorded.
    EXPECT_EQ(psx_segment_miss_note(0x80012340u, cached_only, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_total(), 1u);
}

TEST(EventRing, DumpFileKeepsTheLast65536) {
    event_ring_clear();
    for (int i = 0; i < 70000; i++) event_ring_record(EVENT_DMA_KICK, 1);
    PsxTempDir dir;
    std::string path = dir.path() / "ring.json";
    EXPECT_EQ(event_ring_dump_file(path.c_str()), 65536);
    std::string text = psx_test_read_file(path);
    // 70000 - 65536 = 4464 is the oldest sequence number still held.
    EXPECT_EQ(text.find("{\"seq\":4464,"), 1u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\"kind\":\"DMA_KICK\",\"mode\":\"STATIC\""), std::string::npos);
}

TEST(EventRing, JsonDumpStopsEarlyAndStillCloses) {
    event_ring_clear();
    for (int i = 0; i < 100; i++) event_ring_record_aux(EVENT_IRQ_GATE, 2, 7);
    char buf[2000];
    // The list is cut before an event that would not fit, keeping room for the closing brackets,
    // while total still says 100.
    size_t len = event_ring_dump_json(buf, sizeof buf, 100);
    ASSERT_GE(len, 2u);
    EXPECT_EQ(std::string(buf + len - 2), "]}");
    EXPECT_LT(len, sizeof buf);
    EXPECT_EQ(std::string(buf).rfind("{\"total\":100,\"events\":[", 0), 0u);
}

TEST(EventRing, UnknownKindAndModeNames) {
    EXPECT_STREQ(event_ring_kind_name(77), "NONE");
    EXPECT_STREQ(event_ring_mode_name(9), "UNKNOWN");
}
}  // namespace
