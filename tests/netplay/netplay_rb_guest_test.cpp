// The netplay guest in one process with the rollback glue bound to a session of the test's own:
// a snapshot of tick 96 taken at the VBlank (at the point the check goes on from, with a stale
// latch of an earlier resume left behind), the guest run on to 120, the snapshot loaded at the
// next safe point and the guest resumed at the snapshot's PC; ticks 97..120 run again give the
// same core digests and the same registers (the GTE's leading-zero result compared as the digest
// reads it: a restored context holds it in its read form, 32, where the booted one still holds
// the raw 0), and the host's snapshot-loaded hook runs once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "cpu_state.h"
#include "gpu.h"
#include "guest_paths.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "znet_session_harness.h"

namespace {

const uint32_t kSnapTick = 96, kLastTick = 120;
const uint32_t kStaleResumePc = 0xBFC00000u;   // the reset vector: a resume there boots again

struct GuestRun {
    CPUState cpu;
    CPUState *cpu_var = &cpu;
    ZNetSession *session = nullptr;
    ZNetInputHistory history{};
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;
    uint32_t tick = 0;
    int loads = 0;
    bool replaying = false;
    std::map<uint32_t, NetplayCoreDigestParts> first, second;   // tick -> core digest parts at its VBlank
    std::map<uint32_t, CPUState> first_cpu;
    uint32_t regs_differ = 0, regs_differ_at = 0;
};
GuestRun *s_run;

void compare_registers(GuestRun &r, CPUState want) {
    const uint32_t lzcr = 31;
    want.gte_data[lzcr] = r.cpu.gte_data[lzcr];
    if (std::memcmp(&want, &r.cpu, offsetof(CPUState, read_word)) == 0) return;
    if (!r.regs_differ++) r.regs_differ_at = r.tick;
}

int on_snap_loaded(void) {
    s_run->loads++;
    s_run->tick = kSnapTick;
    s_run->replaying = true;
    return 1;
}

void on_vblank(void) {
    GuestRun &r = *s_run;
    ++r.tick;
    znet_session_set_sim_tick(r.session, r.tick);
    netplay_core_digest_parts(&r.cpu, &(r.replaying ? r.second : r.first)[r.tick]);
    if (!r.replaying) r.first_cpu[r.tick] = r.cpu;
    else if (r.first_cpu.count(r.tick)) compare_registers(r, r.first_cpu[r.tick]);
    if (!r.replaying && r.tick == kSnapTick) {
        // A resume's compiled latch outlives it: the snapshot resumes where this check goes on.
        psx_irq_arm_compiled_resume_pc(kStaleResumePc);
        psx_netplay_rb_request_snap(kSnapTick);
        psx_netplay_rb_poll(&r.cpu, psx_netplay_rb_tick_resume_pc(&r.cpu));
    }
    if (r.tick < kLastTick) return;
    if (!r.replaying) {
        // The load waits for the next safe point, as a realign's does.
        rb_glue().pending_load_tick = kSnapTick;
        rb_glue().pending_load_valid = 1;
        rb_glue().live_realign_pending = 1;
        return;
    }
    psx_request_return_to_lobby();
}

TEST(NetplayRbGuest, LoadAtTheSafePointReplaysTheSameTicks) {
    GuestRun run;
    s_run = &run;
    const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/netplay.rom");
    ASSERT_TRUE(psx_test_boot_kit_rom(&run.cpu, rom));
    ZNetTestSeat seat;
    ASSERT_TRUE(seat.create(2, 0, 5));
    run.session = seat.session;
    znet_ih_reset(&run.history, 2);
    const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = nullptr, .force_sw_gpu = nullptr,
                                       .rb_snap_loaded = on_snap_loaded, .build_identity = nullptr};
    psx_netplay_set_host_hooks(&hooks);
    const PsxNetplayRbBinding b = {&run.session, &run.cpu_var, &run.history, nullptr, &run.bios, &run.entry,
                                   &run.seats, &run.local, &run.delay, nullptr, nullptr};
    psx_netplay_rb_bind(&b);
    testing::internal::CaptureStderr();
    psx_netplay_rb_start();
    gpu_set_vblank_callback(on_vblank);
    psx_set_netplay_active(1);   // the VBlank's callback waits for the next safe point, as in a match
    psx_scheduler_run(&run.cpu);
    psx_set_netplay_active(0);
    psx_clear_return_to_lobby();
    gpu_set_vblank_callback(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    psx_netplay_rb_shutdown();
    psx_netplay_rb_bind(nullptr);
    psx_netplay_set_host_hooks(nullptr);
    s_run = nullptr;

    EXPECT_NE(err.find("psxzorvek: rb snap save ok tick=96"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb realign applied tick=96"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb flush_resume pc=0x"), std::string::npos) << err;
    EXPECT_EQ(run.loads, 1) << "the host's hook once per load";
    ASSERT_EQ(run.second.size(), kLastTick - kSnapTick) << err;
    for (uint32_t t = kSnapTick + 1; t <= kLastTick; ++t) {
        const NetplayCoreDigestParts &a = run.first[t], &b = run.second[t];
        EXPECT_EQ(a.ram, b.ram) << "tick " << t << " after the load";
        EXPECT_EQ(a.clk, b.clk) << "tick " << t;
        EXPECT_EQ(a.tim, b.tim) << "tick " << t;
        EXPECT_EQ(a.dirty, b.dirty) << "tick " << t;
        EXPECT_EQ(a.cpu, b.cpu) << "tick " << t;
        EXPECT_EQ(a.core, b.core) << "tick " << t;
    }
    EXPECT_EQ(run.regs_differ, 0u) << "registers differ after the load at " << run.regs_differ_at;
}

}  // namespace
