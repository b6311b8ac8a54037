// BIOS call emulation on a RAM-backed event table, the boot skip, the plan and the call ring.
#include <gtest/gtest.h>

#include <vector>

#include "bios_hle.h"
#include "bios_hle_plan.h"
#include "bios_test_util.h"
#include "dirty_ram.h"
#include "fntrace.h"
#include "psx_bios_backend.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace {

constexpr uint32_t kTable = 0x80001000u;
constexpr uint32_t kAnchor = 0xBFC00400u;
constexpr uint32_t kShell = 0x1FC00500u;

struct HandlerCall {
    uint32_t target, ret, ra, phase;
};
std::vector<HandlerCall> s_handler_calls;
uint32_t s_handler_clears = 0;   // block the handler frees (0: none)

void no_dispatch(CPUState *, uint32_t) {}
void record_call(CPUState *cpu, uint32_t target, uint32_t ret) {
    s_handler_calls.push_back({target, ret, cpu->gpr[R_RA], g_exec_phase});
    if (s_handler_clears) BiosTestBus::poke(kTable + s_handler_clears * 28 + 4, 0);
    for (int r = R_A0; r <= R_A3; r++) cpu->gpr[r] = 0xBAD00000u + r;   // a handler clobbers its arguments
}

PsxBiosImage s_image{0, 0, 0, kShell, kAnchor, 524288, 1, 0, "", "HLETEST", 0};
PsxBiosBackend s_backend{&s_image, no_dispatch, record_call, nullptr, 0, nullptr, 0};

struct Block {
    uint32_t cls, status, spec, mode, handler;
};

class BiosHle : public ::testing::Test {
protected:
    CPUState cpu;
    uint32_t s_ram_size = 0;
    void SetUp() override {
        BiosTestBus::attach(&cpu);
        psx_bios_registry_test_reset(nullptr, 0);
        s_image.deliver_event_ret = kAnchor;
        s_image.shell_entry_phys = kShell;
        ASSERT_EQ(psx_bios_activate(&s_backend), 1);
        psx_hle_ring_reset();
        fntrace_set_game_started(0);
        psx_cycle_count = 1000;
        psx_next_service_cycle = ~0ull;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_scale_set_recip_q16(0x10000);
        g_psx_gcs_frac = 0;
        s_handler_calls.clear();
        s_handler_clears = 0;
        s_ram_size = g_psx_ram_size;
        g_psx_ram_size = 0x200000;
        dirty_ram_text_bounds_moved();
    }
    void TearDown() override {
        g_psx_ram_size = s_ram_size;
        dirty_ram_text_bounds_moved();
        psx_cycle_scale_set_recip_q16(0x10000);
        psx_bios_registry_test_reset(nullptr, 0);
    }
    void table(const std::vector<Block> &blocks, uint32_t size_bytes = 0) {
        BiosTestBus::poke(0xA0000120u, kTable);
        BiosTestBus::poke(0xA0000124u, size_bytes ? size_bytes : (uint32_t)blocks.size() * 28);
        for (size_t i = 0; i < blocks.size(); i++) {
            uint32_t at = kTable + (uint32_t)i * 28;
            BiosTestBus::poke(at, blocks[i].cls);
            BiosTestBus::poke(at + 4, blocks[i].status);
            BiosTestBus::poke(at + 8, blocks[i].spec);
            BiosTestBus::poke(at + 12, blocks[i].mode);
            BiosTestBus::poke(at + 16, blocks[i].handler);
        }
    }
    uint32_t status(uint32_t i) { return BiosTestBus::peek(kTable + i * 28 + 4); }
    int call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[R_T1] = fn;
        cpu.gpr[R_A0] = a0;
        cpu.gpr[R_A1] = a1;
        cpu.gpr[R_A2] = a2;
        cpu.gpr[R_A3] = a3;
        cpu.gpr[R_RA] = 0x80010040u;
        cpu.gpr[R_V0] = 0xDEADBEEFu;
        return bios_hle_dispatch(&cpu, 0xB0);
    }
};

struct EventCase {
    const char *name;
    std::vector<Block> blocks;
    uint32_t fn, a0, a1, a2, a3;
    uint32_t want_v0, want_cost;
    std::vector<uint32_t> want_status;
};

class BiosHleEvents : public BiosHle, public ::testing::WithParamInterface<EventCase> {};

TEST_P(BiosHleEvents, AnswersOnTheGuestTable) {
    const EventCase &c = GetParam();
    psx_bios_hle_configure(1, 0);
    table(c.blocks);
    ASSERT_EQ(call(c.fn, c.a0, c.a1, c.a2, c.a3), 1);
    EXPECT_EQ(cpu.gpr[R_V0], c.want_v0);
    EXPECT_EQ(psx_cycle_count - 1000, c.want_cost);
    for (uint32_t i = 0; i < c.want_status.size(); i++) EXPECT_EQ(status(i), c.want_status[i]) << "block " << i;
    const PsxHleCall *e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->vec, 0xB0u);
    EXPECT_EQ(e->fn, c.fn);
    EXPECT_EQ(e->v0, c.want_v0);
    EXPECT_EQ(e->route, PSX_HLE_ROUTE_ANSWERED);
}

const Block kFree{0, 0, 0, 0, 0};
const Block kDis{1, 0x1000, 1, 0x2000, 0};
const Block kEn{1, 0x2000, 1, 0x2000, 0};
const Block kReady{1, 0x4000, 1, 0x2000, 0};

INSTANTIATE_TEST_SUITE_P(Calls, BiosHleEvents, ::testing::Values(
    EventCase{"OpenTakesFirstFree", {kEn, kFree, kFree, kFree}, 0x08, 0xF0000003, 0x20, 0x2000, 0x80020000,
              0xF1000001, 46 + 6, {0x2000, 0x1000, 0, 0}},
    EventCase{"OpenWithAllInUse", {kDis, kDis, kDis, kDis}, 0x08, 1, 1, 0x2000, 0, 0xFFFFFFFF, 40 + 6 * 4,
              {0x1000, 0x1000, 0x1000, 0x1000}},
    EventCase{"Close", {kFree, kFree, kEn, kFree}, 0x09, 0xF1000002, 0, 0, 0, 1, 36, {0, 0, 0, 0}},
    EventCase{"TestReady", {kFree, kReady}, 0x0B, 0xF1000001, 0, 0, 0, 1, 40, {0, 0x2000}},
    EventCase{"TestNotReady", {kFree, kEn}, 0x0B, 0xF1000001, 0, 0, 0, 0, 40, {0, 0x2000}},
    EventCase{"EnableFreeStaysFree", {kFree, kFree}, 0x0C, 0xF1000001, 0, 0, 0, 1, 40, {0, 0}},
    EventCase{"EnableDisabled", {kFree, kDis}, 0x0C, 0xF1000001, 0, 0, 0, 1, 40, {0, 0x2000}},
    EventCase{"DisableEnabled", {kEn}, 0x0D, 0xF1000000, 0, 0, 0, 1, 40, {0x1000}},
    EventCase{"DeliverMarksMatchingEnabledReady",
              {kEn, Block{1, 0x2000, 2, 0x2000, 0}, kDis, Block{3, 0x2000, 1, 0x2000, 0}}, 0x07, 1, 1, 0, 0, 0,
              36 + 12 * 4, {0x4000, 0x2000, 0x1000, 0x2000}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(BiosHle, DeliverThenTestOnceReady) {
    psx_bios_hle_configure(1, 0);
    table({kEn, kFree});
    ASSERT_EQ(call(0x07, 1, 1), 1);
    ASSERT_EQ(call(0x0B, 0xF1000000), 1);
    EXPECT_EQ(cpu.gpr[R_V0], 1u);
    ASSERT_EQ(call(0x0B, 0xF1000000), 1);
    EXPECT_EQ(cpu.gpr[R_V0], 0u);
}

TEST_F(BiosHle, DeliverRunsHandlersInTableOrder) {
    psx_bios_hle_configure(1, 0);
    Block h1{1, 0x2000, 1, 0x1000, 0x80020000};
    Block h2{1, 0x2000, 1, 0x1000, 0x80021000};
    Block no_handler{1, 0x2000, 1, 0x1000, 0};
    table({h1, no_handler, h2});
    s_handler_clears = 2;   // the first handler frees the third block before it is examined
    g_exec_phase = 1;
    ASSERT_EQ(call(0x07, 1, 1), 1);
    ASSERT_EQ(s_handler_calls.size(), 1u);
    EXPECT_EQ(s_handler_calls[0].target, 0x80020000u);
    EXPECT_EQ(s_handler_calls[0].ret, kAnchor);
    EXPECT_EQ(s_handler_calls[0].ra, kAnchor);
    EXPECT_EQ(s_handler_calls[0].phase, 3u);
    EXPECT_EQ(cpu.gpr[R_RA], 0x80010040u);
    EXPECT_EQ(g_exec_phase, 1u);
    EXPECT_EQ(status(0), 0x2000u) << "a handler delivery leaves the block waiting";
    const PsxHleCall *e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->a0, 1u) << "the ring keeps the arguments of the call, not what the handler left";
    EXPECT_EQ(e->a1, 1u);
    EXPECT_EQ(e->a2, 0u);
    EXPECT_EQ(e->a3, 0u);
    EXPECT_EQ(e->ra, 0x80010040u);
}

TEST_F(BiosHle, CallsItDoesNotAnswerGoOnToTheBios) {
    struct Case {
        const char *name;
        uint32_t fn;
        uint32_t table_addr;
        uint32_t size;
    };
    const Case cases[] = {{"WaitEvent", 0x0A, kTable, 4 * 28},
                          {"OtherNumber", 0x3D, kTable, 4 * 28},
                          {"NoTable", 0x08, 0, 4 * 28},
                          {"EmptyTable", 0x08, kTable, 27},
                          {"HugeTable", 0x08, kTable, 4097 * 28}};
    psx_bios_hle_configure(1, 0);
    for (const Case &c : cases) {
        table({kFree, kFree, kFree, kFree});
        BiosTestBus::poke(0xA0000120u, c.table_addr);
        BiosTestBus::poke(0xA0000124u, c.size);
        EXPECT_EQ(call(c.fn), 0) << c.name;
        EXPECT_EQ(cpu.gpr[R_V0], 0xDEADBEEFu) << c.name;
        EXPECT_EQ(status(0), 0u) << c.name;
        EXPECT_EQ(psx_cycle_count, 1000u) << c.name;
        const PsxHleCall *e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->fn, c.fn) << c.name;
        EXPECT_EQ(e->route, PSX_HLE_ROUTE_PASSED) << c.name;
    }
    cpu.gpr[R_T1] = 0x3C;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->vec, 0xA0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x80010000u), 0);
}

TEST_F(BiosHle, ChargeFollowsScaleAndFoldsTheBatch) {
    psx_bios_hle_configure(1, 0);
    table({kEn});
    psx_cycle_scale_set_recip_q16(0x8000);   // half speed
    ASSERT_EQ(call(0x09, 0xF1000000), 1);
    EXPECT_EQ(psx_cycle_count, 1000u + 18);
    psx_cycle_scale_set_recip_q16(0x10000);
    g_psx_cyc_batch = 5;
    g_psx_cyc_batch_limit = 99;
    ASSERT_EQ(call(0x09, 0xF1000000), 1);
    EXPECT_EQ(psx_cycle_count, 1000u + 18 + 36 + 5);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

TEST_F(BiosHle, ShellIsSkippedOncePerConfiguration) {
    psx_bios_hle_configure(0, 1);
    ASSERT_EQ(g_psx_bios_hle_hook, bios_hle_dispatch);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    cpu.gpr[R_V0] = 7;
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 1);
    EXPECT_EQ(cpu.gpr[R_V0], 0u);
    const PsxHleCall *e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->vec, kShell);
    EXPECT_EQ(e->route, PSX_HLE_ROUTE_SHELL_SKIP);
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 0) << "the second call runs the real shell";
    psx_bios_hle_configure(0, 1);
    fntrace_set_game_started(1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 0) << "not once the game has started";
}

TEST_F(BiosHle, ImageWithoutAnchorGetsOnlyTheBootSkip) {
    s_image.deliver_event_ret = 0;
    s_image.shell_entry_phys = 0x30000;
    ASSERT_EQ(psx_bios_activate(&s_backend), 1);
    PsxBiosHlePlanInput in{1, 0, 0, psx_bios_image.deliver_event_ret != 0, psx_bios_image.shell_entry_phys != 0, 1};
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, &in);
    EXPECT_EQ(plan.call_hle, 0);
    EXPECT_EQ(plan.call_hle_unavailable, 1);
    EXPECT_EQ(plan.boot_skip, 1);
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    ASSERT_NE(g_psx_bios_hle_hook, nullptr);
    table({kFree});
    EXPECT_EQ(call(0x08, 1, 1, 0x2000, 0), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->route, PSX_HLE_ROUTE_PASSED);
    EXPECT_EQ(status(0), 0u);
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(BiosHle, BackendNameFollowsCallEmulation) {
    psx_bios_hle_configure(1, 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
}

struct PlanCase {
    const char *name;
    PsxBiosHlePlanInput in;
    PsxBiosHlePlan want;
};

TEST(BiosHlePlan, Table) {
    const PlanCase cases[] = {
        {"OpenBiosRequested", {1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        {"KeepIntro", {1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        {"KeepIntroFastBoot", {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},
        {"FastBootNoShell", {0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},
        {"EntryUnknown", {1, 0, 1, 1, 1, 0}, {1, 0, 0, 0}},
        {"NothingRequested", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const PlanCase &c : cases) {
        PsxBiosHlePlan p{9, 9, 9, 9};
        EXPECT_EQ(psx_bios_hle_plan(&p, &c.in), &p);
        EXPECT_EQ(p.call_hle, c.want.call_hle) << c.name;
        EXPECT_EQ(p.boot_skip, c.want.boot_skip) << c.name;
        EXPECT_EQ(p.call_hle_unavailable, c.want.call_hle_unavailable) << c.name;
        EXPECT_EQ(p.boot_skip_unavailable, c.want.boot_skip_unavailable) << c.name;
    }
}

TEST_F(BiosHle, RingFoldsRepeatsAndForgetsTheOldest) {
    psx_bios_hle_configure(1, 0);
    table({kEn});
    for (int i = 0; i < 10; i++) {
        psx_cycle_count = 5000 + i;
        call(0x0B, 0xF1000000);
    }
    ASSERT_EQ(psx_hle_ring_seq(), 1u);
    const PsxHleCall *e = psx_hle_ring_entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->repeat, 10u);
    EXPECT_EQ(e->cycle, 5000u + 40) << "stamped after the charge";
    EXPECT_EQ(e->cycle_last, 5009u + 40);
    EXPECT_EQ(psx_hle_ring_entry(1), nullptr) << "not written yet";

    psx_hle_ring_reset();
    psx_bios_hle_configure(0, 0);
    for (uint32_t i = 0; i < PSX_HLE_RING_SIZE + 1; i++) call(0x0B, i);
    EXPECT_EQ(psx_hle_ring_seq(), PSX_HLE_RING_SIZE + 1u);
    EXPECT_EQ(psx_hle_ring_entry(0), nullptr) << "overwritten";
    ASSERT_NE(psx_hle_ring_entry(1), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(1)->a0, 1u);
    EXPECT_EQ(psx_hle_ring_entry(PSX_HLE_RING_SIZE)->seq, (uint64_t)PSX_HLE_RING_SIZE);
}

TEST_F(BiosHle, RingRecordsTheCurrentThreadWord) {
    psx_bios_hle_configure(0, 0);
    BiosTestBus::poke(0xA0000108u, 0x80000200u);
    BiosTestBus::poke(0x80000200u, 0x1234u);
    call(0x0A);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->tcb, 0x1234u);
    BiosTestBus::poke(0xA0000108u, 0x9F000000u);   // outside RAM
    call(0x0A);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->tcb, 0u);
}

}  // namespace
