// The netplay guest's VBlank wait (a loop that reads I_STAT until the VBlank bit is set), run
// once with the status poll's passes taken at once and once with a hook on every I/O read, which
// makes each pass run: the same core digest at every VBlank, and the same clock, instruction,
// I/O and safe-point counts at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "gpu.h"
#include "guest_paths.h"
#include "netplay_digests.h"
#include "psx_core_hooks.h"
#include "psx_interp.h"
#include "psx_interp_blocks.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"

namespace {

constexpr uint32_t kTicks = 150;

struct PollRun {
    CPUState cpu;
    uint32_t tick = 0;
    uint64_t reads = 0;
    std::vector<NetplayCoreDigestParts> digests;
    uint64_t cycles = 0, insns = 0, mmio = 0, fast_none = 0, taken = 0;
    uint32_t maintenance = 0, hilo_offset = 0;
};
PollRun *s_run;

void on_vblank(void) {
    PollRun &r = *s_run;
    ++r.tick;
    netplay_core_digest_parts(&r.cpu, &r.digests.emplace_back());
    if (r.tick >= kTicks) psx_request_return_to_lobby();
}

void count_read(uint32_t, uint32_t, int) { s_run->reads++; }

// Restores the I/O read hook however the run ends.
struct ReadHookGuard {
    void (*saved)(uint32_t, uint32_t, int) = g_psx_hooks.trace.mmio_read;
    ~ReadHookGuard() { g_psx_hooks.trace.mmio_read = saved; }
};

void run_guest(PollRun &r, bool hooked) {
    static const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/netplay.rom");
    ASSERT_TRUE(psx_test_boot_kit_rom(&r.cpu, rom));
    ReadHookGuard guard;
    if (hooked) g_psx_hooks.trace.mmio_read = count_read;
    s_run = &r;
    const uint64_t taken = interp_blocks_poll_passes(), insns = g_dirty_ram_insns_run;
    const uint64_t mmio = g_bus_counts.mmio_accesses, fast_none = g_irq_fast.fast_none;
    const uint32_t maintenance = (uint32_t)g_irq_fast.maintenance;
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&r.cpu);
    psx_clear_return_to_lobby();
    gpu_set_vblank_callback(nullptr);
    s_run = nullptr;
    r.taken = interp_blocks_poll_passes() - taken;
    r.cycles = psx_cycle_count;
    r.hilo_offset = (uint32_t)(r.cpu.hilo_ready_cycle - psx_cycle_count);
    r.insns = g_dirty_ram_insns_run - insns;
    r.mmio = g_bus_counts.mmio_accesses - mmio;
    r.fast_none = g_irq_fast.fast_none - fast_none;
    r.maintenance = (uint32_t)g_irq_fast.maintenance - maintenance;
}

TEST(InterpPoll, PassesTakenAtOnceEndAsPassesRunOneByOne) {
    PollRun skipped, stepped;
    run_guest(skipped, false);
    run_guest(stepped, true);
    ASSERT_EQ(skipped.digests.size(), kTicks);
    ASSERT_EQ(stepped.digests.size(), kTicks);
    EXPECT_GT(skipped.taken, 100000u) << "the VBlank wait's passes are taken at once";
    EXPECT_EQ(stepped.taken, 0u) << "a hook on the reads sees every pass";
    EXPECT_GT(stepped.reads, stepped.taken + 100000u);
    for (uint32_t t = 0; t < kTicks; ++t) {
        const NetplayCoreDigestParts &a = skipped.digests[t], &b = stepped.digests[t];
        ASSERT_EQ(a.cpu, b.cpu) << "tick " << t + 1;
        ASSERT_EQ(a.clk, b.clk) << "tick " << t + 1;
        ASSERT_EQ(a.tim, b.tim) << "tick " << t + 1;
        ASSERT_EQ(a.ram, b.ram) << "tick " << t + 1;
        ASSERT_EQ(a.dirty, b.dirty) << "tick " << t + 1;
        ASSERT_EQ(a.core, b.core) << "tick " << t + 1;
    }
    EXPECT_EQ(skipped.cycles, stepped.cycles);
    EXPECT_EQ(skipped.hilo_offset, stepped.hilo_offset);
    EXPECT_EQ(skipped.insns, stepped.insns);
    EXPECT_EQ(skipped.mmio, stepped.mmio);
    EXPECT_EQ(skipped.fast_none, stepped.fast_none);
    EXPECT_EQ(skipped.maintenance, stepped.maintenance);
    EXPECT_EQ(std::memcmp(skipped.cpu.gpr, stepped.cpu.gpr, sizeof skipped.cpu.gpr), 0);
}

}  // namespace
