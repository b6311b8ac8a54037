// The netplay guest's VBlank wait (a loop that reads I_STAT until the VBlank bit is set), run
// once with the status poll's passes taken at once and once with a hook on every I/O read, which
// makes each pass run: the same core digest at every VBlank, and the same clock, instruction,
// I/O and safe-point counts at the end; alone and with netplay active, where every pass's safe
// point takes its netplay part and the present waits for the check after the VBlank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "gpu.h"
#include "guest_paths.h"
#include "netplay_digests.h"
#include "psx_core_hooks.h"
#include "psx_hot_flags.h"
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
    uint64_t cycles = 0, insns = 0, mmio = 0, fast_none = 0, skip_none = 0, taken = 0;
    uint64_t maintenance_runs = 0;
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

uint64_t skip_none_count(void) {
    uint64_t n = 0;
    psx_interrupt_delivery_diag(nullptr, nullptr, &n, nullptr, nullptr, nullptr);
    return n;
}

// Restores the I/O read hook and ends netplay however the run ends; under netplay the run ends
// inside the present, which a session's reset drops.
struct RunGuard {
    void (*saved)(uint32_t, uint32_t, int) = g_psx_hooks.trace.mmio_read;
    ~RunGuard() {
        g_psx_hooks.trace.mmio_read = saved;
        psx_set_netplay_active(0);
        gpu_vblank_clear_deferred_present();
    }
};

void run_guest(PollRun &r, bool hooked, bool netplay) {
    static const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/netplay.rom");
    ASSERT_TRUE(psx_test_boot_kit_rom(&r.cpu, rom));
    RunGuard guard;
    if (hooked) g_psx_hooks.trace.mmio_read = count_read;
    psx_set_netplay_active(netplay ? 1 : 0);
    s_run = &r;
    const uint64_t taken = interp_blocks_poll_passes(), insns = g_dirty_ram_insns_run;
    const uint64_t mmio = g_bus_counts.mmio_accesses, fast_none = g_irq_fast.fast_none, skip_none = skip_none_count();
    const uint32_t maintenance = (uint32_t)g_irq_fast.maintenance;
    const uint64_t maintenance_runs = psx_interrupt_maintenance_runs();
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
    r.skip_none = skip_none_count() - skip_none;
    r.maintenance = (uint32_t)g_irq_fast.maintenance - maintenance;
    r.maintenance_runs = psx_interrupt_maintenance_runs() - maintenance_runs;
}

class InterpPoll : public testing::TestWithParam<bool> {};

TEST_P(InterpPoll, PassesTakenAtOnceEndAsPassesRunOneByOne) {
    const bool netplay = GetParam();
    PollRun skipped, stepped;
    run_guest(skipped, false, netplay);
    run_guest(stepped, true, netplay);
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
    EXPECT_EQ(skipped.skip_none, stepped.skip_none);
    if (netplay) {
        EXPECT_GT(stepped.skip_none, 100000u) << "each pass's check takes its netplay part";
    }
    EXPECT_EQ(skipped.maintenance, stepped.maintenance);
    EXPECT_EQ(skipped.maintenance_runs, stepped.maintenance_runs);
    EXPECT_EQ(std::memcmp(skipped.cpu.gpr, stepped.cpu.gpr, sizeof skipped.cpu.gpr), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, InterpPoll, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Netplay" : "Alone"; });

}  // namespace
