// The phase sampler (buckets, hot tables and its two commands), the BIOS-call recorder with
// bioscall_dump, the unknown-dispatch recorder with unknown_dispatch_log, and the profile commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bios_call_recorder.h"
#include "debug_command_run.h"
#include "debug_server.h"
#include "debug_server_reply.h"
#include "phase_sampler.h"
#include "psx_machine.h"
#include "unknown_dispatch_recorder.h"
#include "debug_crash_trace.h"

namespace {

// The number after "key": in a reply (-1 when absent).
double field(const std::string &reply, const std::string &key) {
    size_t at = reply.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    const char *p = reply.c_str() + at + key.size() + 3;
    if (*p == '"') p++;
    return strtod(p, nullptr);
}

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

struct Sampler {
    std::unique_ptr<PhaseSampler> s{new PhaseSampler};
    Sampler() { phase_sampler_clear(s.get()); }
    void at(uint64_t ms, int phase, uint32_t fn = 0, int exc = 0) {
        PhaseObservation o{phase, phase == 2 ? fn : 0, phase == 3 ? fn : 0, exc};
        phase_sampler_record(s.get(), ms, o);
    }
    uint32_t total(uint64_t sec) const { return s->sec[sec % 64] == sec ? s->total[sec % 64].load() : 0; }
};

struct Sample {
    uint64_t ms;
    int phase;
    uint32_t fn;
    int exc;
};
struct BucketCase {
    const char *name;
    std::vector<Sample> samples;
    uint64_t sec;
    uint32_t total, interp, native, static_code, gpu, exc;
    uint64_t hot_native, hot_static;   // addresses counted in each table
};

class PhaseBuckets : public ::testing::TestWithParam<BucketCase> {};

TEST_P(PhaseBuckets, CountPhasesPerSecond) {
    const BucketCase &c = GetParam();
    Sampler t;
    for (const Sample &s : c.samples) t.at(s.ms, s.phase, s.fn, s.exc);
    const uint32_t b = c.sec % 64;
    ASSERT_EQ(t.s->sec[b].load(), c.sec);
    EXPECT_EQ(t.s->total[b].load(), c.total);
    EXPECT_EQ(t.s->interp[b].load(), c.interp);
    EXPECT_EQ(t.s->native[b].load(), c.native);
    EXPECT_EQ(t.s->static_code[b].load(), c.static_code);
    EXPECT_EQ(t.s->gpu[b].load(), c.gpu);
    EXPECT_EQ(t.s->exc[b].load(), c.exc);
    uint64_t native = 0, compiled = 0;
    for (uint32_t i = 0; i < PHASE_HOT_SLOTS; i++) {
        native += t.s->hot_native.addr[i] != 0;
        compiled += t.s->hot_static.addr[i] != 0;
    }
    EXPECT_EQ(native, c.hot_native);
    EXPECT_EQ(compiled, c.hot_static);
    EXPECT_EQ(t.s->samples_all.load(), c.samples.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, PhaseBuckets, ::testing::Values(
    BucketCase{"every_phase", {{5000, 1, 0, 0}, {5001, 2, 0, 0}, {5002, 3, 0x80010000, 0}, {5003, 4, 0, 1}, {5004, 0, 0, 1}},
               5, 5, 1, 1, 1, 1, 2, 0, 1},
    BucketCase{"same_second_twice_keeps_counting", {{7000, 1, 0, 0}, {7999, 1, 0, 0}}, 7, 2, 2, 0, 0, 0, 0, 0, 0},
    BucketCase{"wrap_after_64_seconds_resets", {{3000, 1, 0, 0}, {3001, 1, 0, 0}, {67000, 4, 0, 0}}, 67, 1, 0, 0, 0, 1, 0, 0, 0},
    BucketCase{"native_without_a_function_counts_only_the_phase", {{9000, 2, 0, 0}, {9001, 2, 0, 0}}, 9, 2, 0, 2, 0, 0, 0, 0, 0},
    BucketCase{"native_function_in_its_table", {{9000, 2, 0x80200000, 0}, {9001, 2, 0x80200000, 0}}, 9, 2, 0, 2, 0, 0, 0, 1, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(PhaseHotTable, SeventeenthCollidingAddressIsDropped) {
    std::unique_ptr<PhaseHotTable> t(new PhaseHotTable{});
    // (a >> 2) equal modulo 4096: every address starts at the same slot.
    for (uint32_t j = 0; j < 17; j++) phase_hot_count(t.get(), 4u * (1u + 4096u * j));
    phase_hot_count(t.get(), 4u);   // the first one again: counted, not dropped
    uint64_t held = 0, counted = 0;
    for (uint32_t i = 0; i < PHASE_HOT_SLOTS; i++) {
        held += t->addr[i] != 0;
        counted += t->count[i];
    }
    EXPECT_EQ(held, 16u);
    EXPECT_EQ(counted, 17u);
    EXPECT_EQ(t->drops.load(), 1u);
}

TEST(PhaseProfile, SumsWholeSecondsBeforeNow) {
    Sampler t;
    t.at(99000, 1);                    // outside a window of 2 at second 102
    t.at(100000, 1);
    t.at(100500, 3, 0x80010000);
    t.at(101000, 4, 0, 1);
    t.at(101200, 0);
    t.at(102000, 1);                   // the current second: left out
    std::string r = debug_capture_reply([&] { phase_profile_reply(4, t.s.get(), 102, 2); });
    EXPECT_EQ(r.rfind("{\"id\":4,\"ok\":true,\"window_s\":2,", 0), 0u) << r;
    EXPECT_EQ(field(r, "samples"), 4);
    EXPECT_EQ(field(r, "interp_samples"), 1);
    EXPECT_EQ(field(r, "static_samples"), 1);
    EXPECT_EQ(field(r, "gpu_samples"), 1);
    EXPECT_EQ(field(r, "other_samples"), 1);
    EXPECT_EQ(field(r, "exc_samples"), 1);
    EXPECT_DOUBLE_EQ(field(r, "interp_share"), 0.25);
    EXPECT_EQ(field(r, "samples_total"), 6);
    EXPECT_EQ(field(r, "interp_total"), 3);
}

TEST(PhaseProfile, WindowClampedAndStaleBucketsSkipped) {
    Sampler t;
    t.at(40000, 1);   // second 40 shares its bucket with 104, which the window asks for
    std::string r = debug_capture_reply([&] { phase_profile_reply(1, t.s.get(), 105, 100); });
    EXPECT_EQ(field(r, "window_s"), 62);
    EXPECT_EQ(field(r, "samples"), 0);
    EXPECT_EQ(field(r, "interp_share"), 0);
    r = debug_capture_reply([&] { phase_profile_reply(1, t.s.get(), 41, 0); });
    EXPECT_EQ(field(r, "window_s"), 1);
    EXPECT_EQ(field(r, "samples"), 1);
}

TEST(PhaseHot, RanksByCountKeepingTableOrderOnTies) {
    Sampler t;
    const uint32_t a = 0x80010000, b = 0x80020000, c = 0x80030000;
    for (int i = 0; i < 3; i++) t.at(1000 + i, 3, b);
    for (int i = 0; i < 5; i++) t.at(2000 + i, 3, a);
    for (int i = 0; i < 3; i++) t.at(3000 + i, 3, c);
    // b and c tie at 3: whichever sits first in the table comes first.
    uint32_t first_tie = 0;
    for (uint32_t i = 0; i < PHASE_HOT_SLOTS && !first_tie; i++)
        if (t.s->hot_static.addr[i] == b || t.s->hot_static.addr[i] == c) first_tie = t.s->hot_static.addr[i];
    char want[128];
    snprintf(want, sizeof want, "\"top\":[{\"addr\":\"0x%08X\",\"samples\":5,\"share\":0.4545},{\"addr\":\"0x%08X\",\"samples\":3",
             a, first_tie);
    std::string r = debug_capture_reply([&] { phase_hot_reply(2, t.s.get(), 20, "static"); });
    EXPECT_NE(r.find("\"set\":\"static\",\"phase_samples_total\":11,\"hash_drops\":0"), std::string::npos) << r;
    EXPECT_NE(r.find(want), std::string::npos) << r;
    EXPECT_EQ(occurrences(r, "\"addr\""), 3u);
    r = debug_capture_reply([&] { phase_hot_reply(2, t.s.get(), 0, "s"); });
    EXPECT_EQ(occurrences(r, "\"addr\""), 1u) << r;
    r = debug_capture_reply([&] { phase_hot_reply(2, t.s.get(), 20, "n"); });
    EXPECT_NE(r.find("\"set\":\"native\",\"phase_samples_total\":0,\"hash_drops\":0,\"top\":[]}"), std::string::npos) << r;
}

TEST(PhaseSamplerThread, SamplesAtMostOnceAMillisecond) {
    phase_sampler_start();
    phase_sampler_start();   // one thread per process
    PhaseSampler *g = phase_sampler_global();
    const uint64_t before = g->samples_all.load(), t0 = phase_sampler_now_ms();
    // Twenty samples, for at most 60 s.
    for (int i = 0; i < 6000 && g->samples_all.load() - before < 20; i++) usleep(10 * 1000);
    const uint64_t got = g->samples_all.load() - before, elapsed = phase_sampler_now_ms() - t0;
    EXPECT_GE(got, 20u);
    EXPECT_LE(got, elapsed + 2);       // at most one sample a millisecond: one thread
}

class BiosCalls : public ::testing::Test {
  protected:
    void SetUp() override { bioscall_reset(); }
    void TearDown() override { bioscall_reset(); }
};

TEST_F(BiosCalls, EmptyRecorderAnswersZeroCountsAndEmptyLists) {
    EXPECT_EQ(debug_run_line("bioscall_dump", "{\"id\":3}"), "{\"id\":3,\"ok\":true,\"total\":0,\"unique\":0,\"counts\":[]}");
    EXPECT_EQ(debug_run_line("bioscall_dump", "{\"id\":3,\"tail\":5}"),
              "{\"id\":3,\"ok\":true,\"total\":0,\"tail\":0,\"entries\":[]}");
}

TEST_F(BiosCalls, CountsPairsAndListsTheTailWithFilters) {
    psx_bioscall_record(0xA0, 0x3F, 0x1FC01000, 1, 2, 3, 4, 0x80010010);
    psx_bioscall_record(0xB0, 0x3F, 0x1FC02000, 5, 6, 7, 8, 0x80010020);
    psx_bioscall_record(0xA0, 0x3F, 0x1FC01000, 9, 0, 0, 0, 0x80010030);
    EXPECT_EQ(bioscall_unique_count(), 2u);
    EXPECT_EQ(bioscall_count_of(0xA0, 0x3F), 2u);
    EXPECT_EQ(bioscall_count_of(0xC0, 0x3F), 0u);
    std::string r = debug_run_line("bioscall_dump", "{\"id\":1,\"table\":\"A0\"}");
    EXPECT_EQ(r, "{\"id\":1,\"ok\":true,\"total\":3,\"unique\":2,\"counts\":[{\"table\":\"0x000000A0\",\"index\":63,\"count\":2}]}");
    r = debug_run_line("bioscall_dump", "{\"id\":1,\"tail\":2,\"index\":63,\"table\":176}");
    EXPECT_EQ(r, "{\"id\":1,\"ok\":true,\"total\":3,\"tail\":2,\"entries\":[{\"seq\":1,\"table\":\"0x000000B0\",\"index\":63,"
                 "\"func\":\"0x1FC02000\",\"a0\":\"0x00000005\",\"a1\":\"0x00000006\",\"a2\":\"0x00000007\","
                 "\"a3\":\"0x00000008\",\"ra\":\"0x80010020\",\"current_func\":\"0x00000000\",\"in_exc\":0,\"frame\":" +
                     std::to_string((uint32_t)psx_frame_count()) + "}]}");
    r = debug_run_line("bioscall_dump", "{\"id\":1,\"tail\":2,\"index\":7}");
    EXPECT_EQ(occurrences(r, "\"seq\""), 0u);
}

TEST_F(BiosCalls, RingKeepsTheLast65536) {
    for (uint32_t i = 0; i < 65537; i++) psx_bioscall_record(0xA0, i & 7, 0, i, 0, 0, 0, 0);
    EXPECT_EQ(bioscall_seq_get(), 65537u);
    EXPECT_EQ(bioscall_get(0).seq, 65536u);
    EXPECT_EQ(bioscall_get(0).a0, 65536u);
    std::string r = debug_run_line("bioscall_dump", "{\"id\":1,\"tail\":100000}");
    EXPECT_NE(r.find("\"total\":65537,\"tail\":65536,\"entries\":[{\"seq\":1,"), std::string::npos) << r.substr(0, 120);
    EXPECT_LE(r.size(), (size_t)(2u << 20));
}

class UnknownDispatches : public ::testing::Test {
  protected:
    void SetUp() override { unknown_dispatch_reset(); }
    void TearDown() override { unknown_dispatch_reset(); }
    static std::string log(const char *line) { return debug_run_line("unknown_dispatch_log", line); }
};

TEST_F(UnknownDispatches, EmptyRecorderAnswersZeroCountsAndEmptyLists) {
    EXPECT_EQ(log("{\"id\":5}"), "{\"id\":5,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}");
    EXPECT_EQ(log("{\"id\":5,\"tail\":10}"), "{\"id\":5,\"ok\":true,\"total\":0,\"unique\":0,\"tail\":0,\"entries\":[]}");
}

TEST_F(UnknownDispatches, TailListsTheNewestOldestFirst) {
    psx_unknown_dispatch_record(0x80012000, 0x12000, 0x80010008, 1, 2);
    psx_unknown_dispatch_record(0x80013000, 0x13000, 0x80010010, 3, 4);
    psx_unknown_dispatch_record(0xA0012000, 0x12000, 0x80010018, 5, 6);
    const std::string f = std::to_string((uint32_t)psx_frame_count());
    EXPECT_EQ(log("{\"id\":2,\"tail\":2}"),
              "{\"id\":2,\"ok\":true,\"total\":3,\"unique\":2,\"tail\":2,\"entries\":["
              "{\"seq\":1,\"addr\":\"0x80013000\",\"phys\":\"0x00013000\",\"ra\":\"0x80010010\",\"a0\":\"0x00000003\","
              "\"a1\":\"0x00000004\",\"frame\":" + f + "},"
              "{\"seq\":2,\"addr\":\"0xA0012000\",\"phys\":\"0x00012000\",\"ra\":\"0x80010018\",\"a0\":\"0x00000005\","
              "\"a1\":\"0x00000006\",\"frame\":" + f + "}]}");
    EXPECT_EQ(unknown_dispatch_count_of(0x12000), 2u) << "the tail leaves the counts alone";
}

TEST_F(UnknownDispatches, RingKeepsTheLast65536) {
    for (uint32_t i = 0; i < 65537; i++) psx_unknown_dispatch_record(0x80100000 + 4 * (i & 15), 0x100000 + 4 * (i & 15), i, 0, 0);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 65537u);
    UnknownDispatchEvent e;
    crash_trace_unknown_get(&e, 0);
    EXPECT_EQ(e.seq, 65536u);
    EXPECT_EQ(e.ra, 65536u);
    const std::string r = log("{\"id\":1,\"tail\":100000}");
    EXPECT_NE(r.find("\"total\":65537,\"unique\":16,\"tail\":65536,\"entries\":[{\"seq\":1,"), std::string::npos)
        << r.substr(0, 120);
    // The 2 MiB reply holds the oldest of them and closes its list.
    EXPECT_GT(occurrences(r, "\"seq\""), 10000u);
    EXPECT_LE(r.size(), (size_t)(2u << 20));
    EXPECT_EQ(r.substr(r.size() - 3), "}]}");
}

TEST_F(UnknownDispatches, SharedHomeSlotsTakeNeighbours) {
    // (phys >> 2) mod 1024 equal: 0x1000 and 0x2000 start at slot 0.
    psx_unknown_dispatch_record(0x80001000, 0x1000, 0, 0, 0);
    psx_unknown_dispatch_record(0x80002000, 0x2000, 0, 0, 0);
    psx_unknown_dispatch_record(0x80002000, 0x2000, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 2u);
    EXPECT_EQ(unknown_dispatch_count_of(0x1000), 1u);
    EXPECT_EQ(unknown_dispatch_count_of(0x2000), 2u);
    EXPECT_EQ(unknown_dispatch_count_of(0x3000), 0u);
}

TEST_F(UnknownDispatches, FullTableCountsNothingMore) {
    for (uint32_t i = 0; i < 1025; i++) psx_unknown_dispatch_record(0x80100000 + 4 * i, 0x100000 + 4 * i, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 1024u);
    EXPECT_EQ(unknown_dispatch_count_of(0x100000 + 4 * 1024), 0u);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 1025u) << "the ring still records it";
}

TEST_F(UnknownDispatches, SummaryRanksThenRebuildsFromTheRing) {
    // 0x3000 three times, 0x1000 and 0x2000 twice each (a tie: the lower slot first), 0x4000 once.
    for (uint32_t phys : {0x2000u, 0x3000u, 0x1000u, 0x3000u, 0x4000u, 0x2000u, 0x3000u, 0x1000u})
        psx_unknown_dispatch_record(0x80000000 | phys, phys, 0, 0, 0);
    // 0x1000 and 0x2000 share home slot 0: 0x2000 came first and holds it.
    const std::string want = "{\"id\":9,\"ok\":true,\"total\":8,\"unique\":4,\"summary\":["
                             "{\"phys\":\"0x00003000\",\"count\":3},{\"phys\":\"0x00002000\",\"count\":2},"
                             "{\"phys\":\"0x00001000\",\"count\":2},{\"phys\":\"0x00004000\",\"count\":1}]}";
    EXPECT_EQ(log("{\"id\":9}"), want);
    EXPECT_EQ(log("{\"id\":9}"), want) << "rebuilt from the same ring entries";
    EXPECT_EQ(crash_trace_unknown_unique_count(), 4u);
}

TEST_F(UnknownDispatches, SecondSummaryCountsOnlyWhatTheRingHolds) {
    for (uint32_t i = 0; i < 70000; i++) psx_unknown_dispatch_record(0x80012000, 0x12000, 0, 0, 0);
    EXPECT_NE(log("{\"id\":1}").find("{\"phys\":\"0x00012000\",\"count\":70000}"), std::string::npos);
    EXPECT_NE(log("{\"id\":1}").find("{\"phys\":\"0x00012000\",\"count\":65536}"), std::string::npos);
    EXPECT_EQ(unknown_dispatch_count_of(0x12000), 65536u);
}

TEST_F(UnknownDispatches, SummaryListsAtMost200) {
    for (uint32_t i = 0; i < 300; i++) psx_unknown_dispatch_record(0x80100000 + 4 * i, 0x100000 + 4 * i, 0, 0, 0);
    const std::string r = log("{\"id\":1,\"tail\":0}");
    EXPECT_EQ(occurrences(r, "\"phys\""), 200u);
    EXPECT_EQ(crash_trace_unknown_unique_count(), 300u) << "every held address comes back";
}

TEST_F(UnknownDispatches, PingAndDispatchStatsReadTheRecorder) {
    psx_unknown_dispatch_record(0x80012000, 0x12000, 0, 0, 0);
    psx_unknown_dispatch_record(0x80013000, 0x13000, 0, 0, 0);
    const std::string r = debug_run_line("ping", "{\"id\":4}");
    EXPECT_EQ(r.rfind("{\"id\":4,\"ok\":true,\"frame\":" + std::to_string(psx_frame_count()) +
                          ",\"dispatch_miss_total\":2,\"dispatch_miss_unique\":2,\"segment_miss_total\":",
                      0),
              0u)
        << r;
    EXPECT_EQ(debug_run_line("frame", "{\"id\":4}"), "{\"id\":4,\"ok\":true,\"frame\":" + std::to_string(psx_frame_count()) + "}");
}

TEST(ProfileCommands, CallEntryProfileIsTheEmptyProfile) {
    EXPECT_EQ(debug_run_line("ce_profile", "{\"id\":6}"),
              "{\"id\":6,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,"
              "\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}");
}

TEST(ProfileCommands, StackProfileCarriesTheHostProfile) {
    const std::string r = debug_run_line("stack_profile", "{\"id\":7}");
    EXPECT_EQ(r.rfind("{\"id\":7,\"ok\":true,\"sp\":{\"now\":{\"f\":", 0), 0u) << r;
    EXPECT_NE(r.find(",\"stride\":128,\"count\":"), std::string::npos) << r;
    EXPECT_EQ(r.substr(r.size() - 3), "]}}");
}

TEST(HostAnswers, DisplayTimingAndMenuHostFollowTheOk) {
    const std::string timing = debug_run_line("display_timing", "{\"id\":8}");
    EXPECT_EQ(timing.rfind("{\"id\":8,\"ok\":true,\"pal\":", 0), 0u) << timing;
    // The OpenGL swap-gap histogram: the switch, then 64 buckets.
    EXPECT_NE(timing.find(",\"swaps\":{\"measured\":"), std::string::npos) << timing;
    EXPECT_EQ(timing.substr(timing.size() - 3), "]}}") << timing;
    const std::string menu = debug_run_line("menu_host", "{\"id\":9}");
    EXPECT_EQ(menu.rfind("{\"id\":9,\"ok\":true,\"provider\":\"", 0), 0u) << menu;
    EXPECT_NE(menu.find(",\"disc_count\":"), std::string::npos) << menu;
}

}  // namespace
