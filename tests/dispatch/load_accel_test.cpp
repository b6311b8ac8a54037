// VSync-query emulation: the modelled query leaves what the guest function leaves; the
// fallbacks, sites and statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "load_accel.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_test_machine.h"

namespace {

// Compares a modelled shortcut for one guest function with the guest function itself. The fixture
// writes the function's machine code, the words it reads and a distinctive register set into a
// booted machine, then tells the model the addresses. The main test runs the guest code first,
// puts registers and RAM back, runs the model and demands equal results. The others check when the
// model hands the call back, how it stores horizon sites and how its statistics are printed.
constexpr uint32_t kFunc = 0x80100000;
constexpr uint32_t kReturn = 0x80101000;
// The machine code reaches these words as 0x80090000 plus 0x10, 0x14, 0x18 and 0x1C, so moving one
// means changing its load instruction too.
constexpr uint32_t kGpustatPtr = 0x80090010, kTimer1Ptr = 0x80090014, kTimer1Cache = 0x80090018, kCounter = 0x8009001C;
constexpr uint32_t kSp = 0x801FFF00;

// The query form of the function, as the model's rows describe it.
std::vector<uint32_t> query_function() {
    std::vector<uint32_t> w = {
        0x3C028009, 0x8C420010,   // lui v0, 0x8009; lw v0, 0x10(v0)     gpustat pointer
        0x3C038009, 0x8C630014,   // lui v1, 0x8009; lw v1, 0x14(v1)     timer 1 pointer
        0x27BDFFE0, 0xAFBF0018,   // addiu sp, sp, -32; sw ra, 24(sp)
        0xAFB10014, 0xAFB00010,   // sw s1, 20(sp); sw s0, 16(sp)
        0x8C500000, 0x8C620000,   // lw s0, 0(v0); lw v0, 0(v1)          GPUSTAT, timer 1 count
        0x3C038009, 0x8C630018,   // lui v1, 0x8009; lw v1, 0x18(v1)     cached timer 1
        0x00000000, 0x00431023,   // nop; subu v0, v0, v1
        0x00000000, 0x3051FFFF,   // nop; andi s1, v0, 0xFFFF
        0x3C028009, 0x8C42001C,   // lui v0, 0x8009; lw v0, 0x1C(v0)     the VBlank counter
        0x0804004C, 0x00000000,   // j 0x80100130; nop
    };
    // Padding to 0x130 bytes puts the epilogue exactly at 0x80100130, where the jump above lands.
    w.resize(0x130 / 4, 0x0000000D);   // the rest of the body (break: never reached)
    for (uint32_t x : {0x8FBF0018u, 0x8FB10014u, 0x8FB00010u, 0x27BD0020u,   // lw ra/s1/s0; addiu sp, sp, 32
                       0x03E00008u, 0x00000000u})                              // jr ra; nop
        w.push_back(x);
    return w;
}

class LoadAccelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        std::vector<uint32_t> code = query_function();
        for (size_t i = 0; i < code.size(); i++) psx_host_write_word(kFunc + 4 * (uint32_t)i, code[i]);
        psx_host_write_word(kGpustatPtr, 0x1F801814);
        psx_host_write_word(kTimer1Ptr, 0x1F801110);
        psx_host_write_word(kTimer1Cache, 0x1234);
        psx_host_write_word(kCounter, 42);
        // Each register gets its own value, such as 0x02020202 for register 2, so a lost or
        // swapped one shows. Register 0 is left out because it is always zero.
        for (int r = 1; r < 32; r++) cpu.gpr[r] = 0x01010101u * (uint32_t)r;
        // -1 selects the query form; with 0 the model hands the call back.
        cpu.gpr[R_A0] = 0xFFFFFFFFu;
        cpu.gpr[R_SP] = kSp;
        cpu.gpr[R_RA] = kReturn;
        psx_vsync_query_hle_configure(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
    }
    void TearDown() override { psx_machine_reset(); }
    CPUState cpu;
};

TEST_F(LoadAccelTest, ModelLeavesTheRegistersStackAndMemoryTheGuestLeaves) {
    const size_t ram_bytes = memory_get_ram_bytes();
    std::vector<uint8_t> ram0(memory_get_ram_ptr(), memory_get_ram_ptr() + ram_bytes);
    CPUState start = cpu;
    uint64_t c0 = psx_get_cycle_count();

    psx_dispatch_impl(&cpu, kFunc, kReturn);
    CPUState interpreted = cpu;
    std::vector<uint8_t> ram_interp(memory_get_ram_ptr(), memory_get_ram_ptr() + ram_bytes);

    // Only RAM and registers are put back; the clock runs on from the first run. The timer count
    // and GPUSTAT may therefore differ, but they end up in s0 and s1, which the epilogue reloads,
    // so no compared register depends on them.
    std::memcpy(memory_get_ram_ptr(), ram0.data(), ram_bytes);
    cpu = start;
    uint64_t c1 = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    uint64_t hle_cycles = psx_get_cycle_count() - c1;
    EXPECT_EQ(cpu.pc, kReturn);
    EXPECT_EQ(cpu.gpr[R_V0], 42u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x1234u);
    for (int r = 1; r < 32; r++) EXPECT_EQ(cpu.gpr[r], interpreted.gpr[r]) << "register " << r;
    EXPECT_EQ(cpu.hi, interpreted.hi);
    EXPECT_EQ(cpu.lo, interpreted.lo);
    const uint8_t *ram = memory_get_ram_ptr();
    for (size_t i = 0; i < ram_bytes; i++)
        if (ram[i] != ram_interp[i]) {
            ADD_FAILURE() << "RAM differs at 0x" << std::hex << i;
            // Stops at the first difference, since a failure per RAM byte would flood the log.
            break;
        }
    // The frame is 32 bytes, so ra saved at 24(sp) lies at kSp - 8, s1 at kSp - 12 and s0 at kSp -
    // 16; the values stay there after the frame is released.
    EXPECT_EQ(psx_read_word(kSp - 8), start.gpr[R_RA]);
    EXPECT_EQ(psx_read_word(kSp - 12), start.gpr[R_S1]);
    EXPECT_EQ(psx_read_word(kSp - 16), start.gpr[R_S0]);
    // 30 instruction steps and fetches; the timed loads and cache refills on top.
    EXPECT_GT(hle_cycles, 30u);
    RecordProperty("interpreted_cycles", std::to_string(c1 - c0));
    RecordProperty("hle_cycles", std::to_string(hle_cycles));
}

struct FallbackCase {
    const char *name;
    uint32_t address;
    uint32_t a0;
    bool enabled;
    bool bad_layout;
    const char *want;   // the counters that moved
};
class LoadAccelFallback : public LoadAccelTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LoadAccelFallback, HandsTheCallBackAndCountsWhy) {
    const FallbackCase &c = GetParam();
    psx_vsync_query_hle_set_enabled(c.enabled);
    cpu.gpr[R_A0] = c.a0;
    // Points the timer word at 0x1F801120, timer 2, so the check of the pointer words fails.
    if (c.bad_layout) psx_host_write_word(kTimer1Ptr, 0x1F801120);
    CPUState before = cpu;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, c.address), 0);
    EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0) << "nothing modelled";
    char json[512];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find(c.want), std::string::npos) << json;
}

// A foreign address is not even counted as a call. A wrong a0 and a disabled model share the mode
// counter, while a wrong pointer has the layout counter.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadAccelFallback,
    ::testing::Values(
        FallbackCase{"other_function", kFunc + 4, 0xFFFFFFFFu, true, false, "\"calls\":0,\"handled\":0,\"fallback_mode\":0"},
        FallbackCase{"not_query_form", kFunc, 0, true, false, "\"calls\":1,\"handled\":0,\"fallback_mode\":1"},
        FallbackCase{"switched_off", kFunc, 0xFFFFFFFFu, false, false, "\"calls\":1,\"handled\":0,\"fallback_mode\":1"},
        FallbackCase{"layout", kFunc, 0xFFFFFFFFu, true, true, "\"fallback_diagnostic\":0,\"fallback_layout\":1"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(LoadAccelTest, SitesIgnoreZeroDuplicatesAndTheFortyNinth) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    // The sites run from 0x80020000 to 0x800200C0; 48 fit and the last is dropped.
    for (uint32_t i = 0; i < 49; i++) psx_vsync_query_hle_add_event_horizon_site(0x80020000 + 4 * i);
    psx_vsync_query_hle_add_event_horizon_site(0x80020000);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000);
    char json[512];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    // The quote before the name keeps this from matching extra_horizon_sites, and the comma keeps
    // 48 from matching a longer number.
    EXPECT_NE(std::string(json).find("\"horizon_sites\":48,"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"extra_horizon_sites\":1,"), std::string::npos) << json;
}

TEST_F(LoadAccelTest, NoHorizonSkipWhileNothingLoads) {
    psx_vsync_query_hle_set_horizon_any(1);
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kFunc), 1);
    uint64_t hits = 1, cycles = 1;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(cycles, 0u);
}

TEST_F(LoadAccelTest, StatsJsonNeverWritesPastItsSize) {
    char full[512];
    int n = psx_vsync_query_hle_stats_json(full, sizeof full);
    ASSERT_GT(n, 0);
    ASSERT_EQ((size_t)n, std::strlen(full));
    // Size n is one byte short because of the terminator, and n + 1 just fits. The return value
    // stays the full length in each case, as with snprintf.
    for (size_t size : {(size_t)0, (size_t)1, (size_t)10, (size_t)n, (size_t)n + 1}) {
        // Eight guard bytes past the stated size show a write beyond it.
        std::vector<char> buf(size + 8, '#');
        EXPECT_EQ(psx_vsync_query_hle_stats_json(buf.data(), size), n);
        for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "size " << size << " byte " << i;
        if (size) {
            EXPECT_EQ(std::string(buf.data()), std::string(full, std::min(size - 1, (size_t)n)));
        }
    }
}

}  // namespace
