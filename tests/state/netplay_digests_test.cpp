// Machine-state digests: which changes move which digest, the fixed inputs of each, and the
// hold that takes the RAM's digest once for one machine state.
#include <cstdlib>

#include "boot_state.h"
#include "crc32.h"
#include "gpu.h"
#include "netplay_digests.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_machine_snapshot.h"
#include "psx_memory.h"
#include "state_test_util.h"

namespace {

class Digests : public StateTest {};

// A digest hold for the scope, ended even when an assertion fails.
struct Hold {
    Hold() { netplay_digest_hold_begin(); }
    ~Hold() { netplay_digest_hold_end(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

void expect_parts_eq(const NetplayCoreDigestParts &a, const NetplayCoreDigestParts &b, const char *what) {
    EXPECT_EQ(a.cpu, b.cpu) << what;
    EXPECT_EQ(a.clk, b.clk) << what;
    EXPECT_EQ(a.tim, b.tim) << what;
    EXPECT_EQ(a.ram, b.ram) << what;
    EXPECT_EQ(a.dirty, b.dirty) << what;
    EXPECT_EQ(a.mod, b.mod) << what;
    EXPECT_EQ(a.core, b.core) << what;
}

// The digests a replayed tick's end takes of one state (the audit's copy with another PC, the
// POST's copy with none, the commit's own record) are under a hold what they are apart.
TEST_F(Digests, HeldDigestsOfOneStateEqualThoseTakenApart) {
    psx_host_write_word(0x80120000, 0x5A5A1234);
    CPUState audit = cpu, post = cpu;
    audit.pc = 0x80010040;
    post.pc = 0;
    NetplayCoreDigestParts apart[3], held[3];
    netplay_core_digest_parts(&audit, &apart[0]);
    netplay_core_digest_parts(&post, &apart[1]);
    netplay_core_digest_parts(&cpu, &apart[2]);
    const uint32_t master = netplay_master_digest(&post);
    {
        Hold hold;
        netplay_core_digest_parts(&audit, &held[0]);
        netplay_core_digest_parts(&post, &held[1]);
        EXPECT_EQ(netplay_master_digest(&post), master);
        Hold inner;
        netplay_core_digest_parts(&cpu, &held[2]);
    }
    expect_parts_eq(held[0], apart[0], "audit");
    expect_parts_eq(held[1], apart[1], "post");
    expect_parts_eq(held[2], apart[2], "commit");
    EXPECT_NE(apart[0].core, apart[1].core) << "the records differ in their PC";
}

// A change of the machine between two held digests: the second is the changed state's.
struct HeldChange {
    const char *name;
    void (*change)(CPUState *cpu, const std::vector<uint8_t> &earlier);
};

void PrintTo(const HeldChange &c, std::ostream *os) { *os << c.name; }

class HeldDigestChange : public StateTest, public ::testing::WithParamInterface<HeldChange> {};

TEST_P(HeldDigestChange, IsSeenByTheNextDigest) {
    const std::vector<uint8_t> earlier = capture_raw();
    psx_host_write_word(0x80120000, 0x11111111);
    psx_cycle_count += 640;   // the devices behind the clock, as at a VBlank
    Hold hold;
    const uint32_t before = netplay_core_digest(&cpu);
    GetParam().change(&cpu, earlier);
    const uint32_t after = netplay_core_digest(&cpu);
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(&cpu, &p);
    EXPECT_EQ(p.ram, crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes()));
    EXPECT_EQ(after, p.core);
    EXPECT_NE(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HeldDigestChange,
    ::testing::Values(
        HeldChange{"state_loaded",
                   [](CPUState *cpu, const std::vector<uint8_t> &earlier) {
                       ASSERT_EQ(boot_state_load_buffer(earlier.data(), earlier.size(), kTestBios, kTestEntry, cpu), 1);
                   }},
        HeldChange{"guest_ran",
                   [](CPUState *, const std::vector<uint8_t> &) {
                       psx_host_write_word(0x80120000, 0x22222222);
                       psx_cycle_count += 64;
                   }},
        HeldChange{"devices_caught_up",   // a DMA that lands as a snapshot brings the devices to now
                   [](CPUState *, const std::vector<uint8_t> &) {
                       psx_host_write_word(0x80120000, 0x44444444);
                       psx_devices_service_to_now();
                   }}),
    [](const ::testing::TestParamInfo<HeldChange> &i) { return std::string(i.param.name); });

TEST_F(Digests, RamWrittenAfterTheHoldEndsIsSeen) {
    uint32_t held;
    {
        Hold hold;
        held = netplay_core_digest(&cpu);
    }
    psx_host_write_word(0x80120000, 0x33333333);
    Hold next;
    EXPECT_NE(netplay_core_digest(&cpu), held);
}

TEST_F(Digests, CoreFollowsRamAndRegistersOnly) {
    uint32_t base = netplay_core_digest(&cpu);
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(&cpu, &p);
    EXPECT_EQ(p.core, base);
    EXPECT_EQ(p.mod, 0u) << "no title profile";
    EXPECT_EQ(p.ram, crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes()));
    cpu.cop0[8] ^= 1;   // BadVaddr does not enter
    EXPECT_EQ(netplay_core_digest(&cpu), base);
    cpu.cop0[12] ^= 1;
    EXPECT_NE(netplay_core_digest(&cpu), base);
    cpu.cop0[12] ^= 1;
    psx_host_write_word(0x80120000, 0x99);
    NetplayCoreDigestParts q;
    netplay_core_digest_parts(&cpu, &q);
    EXPECT_EQ(q.cpu, p.cpu);
    EXPECT_NE(q.ram, p.ram);
    EXPECT_NE(q.core, p.core);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    netplay_core_digest_parts(nullptr, &q);
    EXPECT_EQ(q.core, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST_F(Digests, AvIgnoresTheGpuSnapshotsLastTwelveBytes) {
    const PsxDevice *gpu = psx_machine_device("gpu");
    ASSERT_GT(gpu->snapshot.size(), 12u);
    uint32_t a = netplay_av_digest();
    gpu_get_vram()[1000] ^= 0x1F;
    EXPECT_NE(netplay_av_digest(), a) << "VRAM enters";
    gpu_get_vram()[1000] ^= 0x1F;
    EXPECT_EQ(netplay_av_digest(), a);
}

TEST_F(Digests, SpuRegsOnlySwitchTakesExactlyOne) {
    for (const char *v : {"1 ", "true", "1"}) {
        setenv("PSX_RB_SPU_DIG_REGS_ONLY", v, 1);
        psx_env_forget_all();
        netplay_digests_test_reset();
        testing::internal::CaptureStderr();
        netplay_spu_digest();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("REGS-ONLY") != std::string::npos, std::string(v) == "1") << v;
    }
    unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
    psx_env_forget_all();
    netplay_digests_test_reset();
}

TEST_F(Digests, BaselineChainsItsFiveParts) {
    uint32_t parts[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                         netplay_sio_digest()};
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t v : parts) crc = crc32_update(crc, &v, 4);
    EXPECT_EQ(netplay_baseline_ext_digest(), ~crc);
    memory_get_scratchpad_ptr()[5] ^= 1;
    EXPECT_NE(netplay_baseline_ext_digest(), ~crc);
}

}  // namespace
