// The RAM read watch on the interpreter's paths: while it is armed, every word load of main RAM
// reaches the bus's read hook, whether the decoded runs (their local path and the steady passes
// of a polling loop), the reference step or the single step ran it; and a watched run gives the
// registers, cycles and load-delay fields of the same run unwatched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp_test_machine.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_dirty_dispatch.h"
#include "psx_page_maps.h"

namespace {

constexpr uint32_t kCode = 0x80100000, kData = 0x80102000;

// A polling loop: a word load, a word merged by LWL and LWR and a half load each pass.
const char *kPoll = R"(
loop:
    lw    $t2, 0($s0)
    lwl   $t4, 7($s0)
    lwr   $t4, 4($s0)
    lhu   $t5, 8($s0)
    addu  $t3, $t3, $t2
    addu  $t6, $t6, $t4
    addiu $t0, $t0, -1
    bne   $t0, $zero, loop
    addu  $t7, $t7, $t5
)";

std::vector<uint32_t> s_reads;
void note_read(uint32_t offset, uint32_t) { s_reads.push_back(offset); }

enum class Path { DecodedBus, DecodedRecording, Reference, SingleStep };

struct WatchCase {
    const char *name;
    Path path;
};

struct Result {
    uint32_t gpr[32];
    uint64_t cycles;
    uint8_t load_delay[33];
    uint8_t index, last, pending;
    uint32_t latency;
    std::vector<uint32_t> reads;
};

Result run_poll(Path path, bool watched, uint32_t passes) {
    dirty_ram_dispatch_use_reference(path == Path::Reference);
    const PsxTraceHooks saved = g_psx_hooks.trace;
    PsxTraceHooks trace = saved;
    trace.ram_read_watch = note_read;
    psx_set_trace_hooks(&trace);
    s_reads.clear();
    Result r{};
    {
        InterpMachine m;
        const uint32_t exit = m.load(kCode, interp_assemble(kPoll, kCode));
        for (uint32_t k = 0; k < 3; k++) m.poke(kData + 4 * k, 0x01020304u * (k + 1));
        if (path != Path::DecodedRecording) interp_use_bus_callbacks(m.cpu);
        m.cpu.gpr[8] = passes;   // t0
        m.cpu.gpr[16] = kData;   // s0
        psx_set_ram_read_watch_active(watched);
        const uint64_t c0 = psx_get_cycle_count();
        if (path == Path::SingleStep) {
            m.run(kCode, kCode, exit, 100000);
        } else {
            uint32_t pc = kCode;
            for (int guard = 0; pc != exit && guard < 100000; guard++) {
                if (!dirty_ram_dispatch(&m.cpu, pc, exit)) break;
                pc = m.cpu.pc;
            }
        }
        psx_set_ram_read_watch_active(0);
        EXPECT_EQ(m.cpu.pc, exit);
        std::memcpy(r.gpr, m.cpu.gpr, sizeof r.gpr);
        r.cycles = psx_get_cycle_count() - c0;
        std::memcpy(r.load_delay, m.cpu.load_delay, sizeof r.load_delay);
        r.index = m.cpu.load_delay_index;
        r.last = m.cpu.last_load_reg;
        r.pending = m.cpu.pending_load_reg;
        r.latency = m.cpu.pending_load_latency;
    }
    r.reads = s_reads;
    psx_set_trace_hooks(&saved);
    dirty_ram_dispatch_use_reference(0);
    return r;
}

class InterpReadWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(InterpReadWatch, EveryWordLoadReachesTheHookAndNothingElseChanges) {
    constexpr uint32_t kPasses = 3000;
    const Result plain = run_poll(GetParam().path, false, kPasses);
    const Result watched = run_poll(GetParam().path, true, kPasses);
    EXPECT_TRUE(plain.reads.empty()) << "the hook is asked only while the watch is armed";
    const uint32_t off = kData & 0x1FFFFFu;
    ASSERT_EQ(watched.reads.size(), 3u * kPasses) << "the word load, and LWL and LWR each read their word";
    for (uint32_t i = 0; i < kPasses; i++) {
        ASSERT_EQ(watched.reads[3 * i], off) << "pass " << i;
        ASSERT_EQ(watched.reads[3 * i + 1], off + 4) << "pass " << i;
        ASSERT_EQ(watched.reads[3 * i + 2], off + 4) << "pass " << i;
    }
    for (int k = 0; k < 32; k++) EXPECT_EQ(watched.gpr[k], plain.gpr[k]) << "register " << k;
    EXPECT_EQ(watched.gpr[11], 0x01020304u * kPasses);
    EXPECT_EQ(watched.cycles, plain.cycles);
    EXPECT_EQ(std::memcmp(watched.load_delay, plain.load_delay, sizeof plain.load_delay), 0);
    EXPECT_EQ(watched.index, plain.index);
    EXPECT_EQ(watched.last, plain.last);
    EXPECT_EQ(watched.pending, plain.pending);
    EXPECT_EQ(watched.latency, plain.latency);
}

INSTANTIATE_TEST_SUITE_P(Paths, InterpReadWatch,
                         ::testing::Values(WatchCase{"DecodedRunsBusCallbacks", Path::DecodedBus},
                                           WatchCase{"DecodedRunsRecordingFront", Path::DecodedRecording},
                                           WatchCase{"ReferenceStep", Path::Reference},
                                           WatchCase{"SingleStep", Path::SingleStep}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
