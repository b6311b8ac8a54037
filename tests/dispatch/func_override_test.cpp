// Function overrides: registration codes, the hook's guards, bypass and credit, package removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu_state.h"
#include "func_override.h"
#include "psx_bios_backend.h"
#include "psx_bios_dispatch.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_loadstore.h"
#include "psx_test_machine.h"

namespace {

// Registers host functions in place of a small guest function and checks when they run, what they
// cost and how they are removed. FuncOverrideTest boots a machine, activates a back end whose
// calls reach the dispatcher and writes the guest code to kFunc; call() then enters it and returns
// v0, which tells who ran: 7 for the guest, 99 for ov_handled, 107 for an override that also ran
// the original. Registration alone intercepts nothing: func_override_install has to follow it
// before the call.
constexpr uint32_t kFunc = 0x80100000;   // guest function: v0 = 7; return
constexpr uint32_t kReturn = 0x80101000;
// Loads 7 into v0 and returns, with a nop in the delay slot.
constexpr uint32_t kCode[] = {0x24020007, 0x03E00008, 0x00000000};
const uint32_t kGuards[4] = {0x24020007, 0x03E00008, 0x00000000, 0};

int s_calls, s_wrapped, s_original_v0;
int ov_handled(CPUState *cpu) {
    s_calls++;
    cpu->gpr[R_V0] = 99;
    return 1;
}
// Returning 0 hands the call back to the guest code, but it still counts as a call of the
// override.
int ov_declines(CPUState *) {
    s_calls++;
    return 0;
}
int ov_calls_original(CPUState *cpu) {
    s_calls++;
    EXPECT_EQ(func_override_active(), 1);
    // Cleared so that the 7 read below can only come from the original function.
    cpu->gpr[R_V0] = 0;
    func_override_call_original(cpu);
    s_original_v0 = (int)cpu->gpr[R_V0];
    // Works on the original's result: 7 + 100 gives the 107 the caller sees.
    cpu->gpr[R_V0] += 100;
    return 1;
}
int wrap(CPUState *cpu, FuncOverrideFn fn, void *ctx) {
    // Adds the context's value, so the total shows both that the wrapper ran and that it received
    // its own context.
    s_wrapped += *static_cast<int *>(ctx);
    return fn(cpu);
}

// The built-in back end's dispatch slots, so that psx_dispatch_call reaches the dispatcher.
PsxBiosImage s_image{0, 0, 0, 0, 0, 524288, 1, 0, "", "OVTEST", 0};
PsxBiosBackend s_backend{&s_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, nullptr, 0};

class FuncOverrideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on a
        // half-built machine.
        ASSERT_TRUE(psx_test_boot(&cpu));
        ASSERT_EQ(psx_bios_activate(&s_backend), 1);
        for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kFunc + 4 * i, kCode[i]);
        s_calls = s_wrapped = s_original_v0 = 0;
    }
    void TearDown() override { psx_machine_reset(); }
    // Calls the guest function at kFunc (any segment) and returns v0.
    uint32_t call(uint32_t address = kFunc) {
        // Cleared so that a result from an earlier call cannot pass for this one.
        cpu.gpr[R_V0] = 0;
        // The guest returns through ra, which must equal the address the dispatch call waits for.
        cpu.gpr[R_RA] = kReturn;
        psx_dispatch_call(&cpu, address, kReturn);
        return cpu.gpr[R_V0];
    }
    CPUState cpu;
};

TEST_F(FuncOverrideTest, WithoutOverrideTheGuestFunctionRuns) { EXPECT_EQ(call(), 7u); }

struct AddCase {
    const char *name;
    uint32_t address;
    bool fn;
    const uint32_t *guards;
    uint32_t guard_type;
    int32_t credit;
    int kind;   // 0 plain, 1 guarded, 2 package, 3 scoped
    int want;
};
class FuncOverrideAdd : public FuncOverrideTest, public ::testing::WithParamInterface<AddCase> {};

int scoped_ctx = 1;
TEST_P(FuncOverrideAdd, ReturnsItsCode) {
    const AddCase &c = GetParam();
    // Occupies one slot, so a refused second registration leaves a count of 1 and an accepted one
    // makes it 2. This relies on the table being empty at the start of each test.
    ASSERT_EQ(func_override_add("first", 0x80012345, ov_handled, 0), 0);
    FuncOverrideFn fn = c.fn ? ov_handled : nullptr;
    int got = -1;
    switch (c.kind) {
    case 0: got = func_override_add("x", c.address, fn, c.credit); break;
    case 1: got = func_override_add_guarded("x", c.address, fn, c.guards, c.guard_type, c.credit); break;
    case 2: got = func_override_add_package("x", c.address, fn, c.guards, c.guard_type, c.credit); break;
    default: got = func_override_add_package_scoped("x", c.address, fn, c.guards, c.guard_type, c.credit, wrap, &scoped_ctx);
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(func_override_count(), c.want == 0 ? 2u : 1u);
}

// The codes are 0 for accepted, 2 for a bad argument and 3 for a duplicate. Addresses are compared
// in physical form, so 0x00012345 collides with 0x80012345. A credit of -1 is valid and -2 is not;
// guard type 0 is refused by the guarded call but accepted for a package.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuncOverrideAdd,
    ::testing::Values(AddCase{"plain", kFunc, true, nullptr, 0, 0, 0, 0},
                      AddCase{"no_fn", kFunc, false, nullptr, 0, 0, 0, 2},
                      AddCase{"credit_below_self", kFunc, true, nullptr, 0, -2, 0, 2},
                      AddCase{"physical_zero", 0x80000000, true, nullptr, 0, 0, 0, 2},
                      AddCase{"duplicate_other_segment", 0x00012345, true, nullptr, 0, 0, 0, 3},
                      AddCase{"guarded", kFunc, true, kGuards, 3, 5, 1, 0},
                      AddCase{"guarded_type_zero", kFunc, true, kGuards, 0, 0, 1, 2},
                      AddCase{"guarded_no_words", kFunc, true, nullptr, 2, 0, 1, 2},
                      AddCase{"package_type_zero_no_words", kFunc, true, nullptr, 0, -1, 2, 0},
                      AddCase{"package_type_five", kFunc, true, kGuards, 5, 0, 2, 2},
                      AddCase{"scoped", kFunc, true, kGuards, 4, 0, 3, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(FuncOverrideTest, TableIsFullAt128) {
    // The addresses are distinct, 4 bytes apart, because a repeated one would be refused as a
    // duplicate before the table fills.
    for (uint32_t i = 0; i < FUNC_OVERRIDE_MAX; i++) ASSERT_EQ(func_override_add("n", 0x80140000 + 4 * i, ov_handled, 0), 0);
    EXPECT_EQ(func_override_add("n", 0x80150000, ov_handled, 0), 1);
    EXPECT_EQ(func_override_add("n", 0x80000000, ov_handled, 0), 1) << "table full is checked before the address";
}

struct HookCase {
    const char *name;
    FuncOverrideFn fn;
    int32_t credit;
    bool overwrite_code;
    uint32_t want_v0;
    uint64_t want_calls, want_misses;
    uint64_t want_credit;
};
class FuncOverrideHook : public FuncOverrideTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(FuncOverrideHook, GuardsCreditAndDecline) {
    const HookCase &c = GetParam();
    ASSERT_EQ(func_override_add_guarded("g", kFunc, c.fn, kGuards, 3, c.credit), 0);
    func_override_install();
    // Changes the first guarded word after registration: the guards are compared at the time of
    // the call, so this is a miss and the guest's new code returns 8.
    if (c.overwrite_code) psx_host_write_word(kFunc, 0x24020008);   // v0 = 8 now
    // The same call without the override gives the cycles the guest code costs.
    uint64_t c0 = psx_get_cycle_count();
    // Enters through 0xA0100000 although the override was registered at 0x80100000; it has to be
    // found from any segment.
    EXPECT_EQ(call(0xA0000000 | kFunc), c.want_v0);
    uint64_t spent = psx_get_cycle_count() - c0;
    uint64_t calls = 0, misses = 0;
    ASSERT_EQ(func_override_get_ex(0, nullptr, 0, nullptr, &calls, &misses, nullptr, nullptr), 1);
    EXPECT_EQ(calls, c.want_calls);
    EXPECT_EQ(misses, c.want_misses);
    // Only a handled call has a known cost. With a credit of -1 the override accounts for its own
    // cycles, and ov_handled charges none, so 0 is expected.
    if (c.want_v0 == 99) {
        EXPECT_EQ(spent, c.want_credit);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FuncOverrideHook,
                         ::testing::Values(HookCase{"handled_credit_40", ov_handled, 40, false, 99, 1, 0, 40},
                                           HookCase{"handled_credit_zero", ov_handled, 0, false, 99, 1, 0, 0},
                                           HookCase{"handled_credit_self", ov_handled, -1, false, 99, 1, 0, 0},
                                           HookCase{"declines_guest_runs", ov_declines, 40, false, 7, 1, 0, 0},
                                           HookCase{"guard_miss_guest_runs", ov_handled, 40, true, 8, 0, 1, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// The bypass holds for one run of the original: without it the override would enter itself again,
// and if it lasted, the second call would return 7 instead of 107.
TEST_F(FuncOverrideTest, CallOriginalRunsTheGuestOnceThenInterceptsAgain) {
    ASSERT_EQ(func_override_add("orig", kFunc, ov_calls_original, 0), 0);
    func_override_install();
    EXPECT_EQ(call(), 107u);
    EXPECT_EQ(s_original_v0, 7);
    EXPECT_EQ(cpu.gpr[R_RA], kReturn);
    EXPECT_EQ(func_override_active(), 0);
    EXPECT_EQ(call(), 107u);
    EXPECT_EQ(s_calls, 2);
}

TEST_F(FuncOverrideTest, WrapperRunsAroundThePackageOverride) {
    int ctx = 5;
    ASSERT_EQ(func_override_add_package_scoped("w", kFunc, ov_handled, nullptr, 0, 0, wrap, &ctx), 0);
    func_override_install();
    EXPECT_EQ(call(), 99u);
    EXPECT_EQ(s_wrapped, 5);
}

TEST_F(FuncOverrideTest, RemovingPackagesKeepsOthersAndTheirCounters) {
    ASSERT_EQ(func_override_add_package("p1", 0x80040000, ov_handled, nullptr, 0, 0), 0);
    ASSERT_EQ(func_override_add("keep-this-one-with-a-long-name", kFunc, ov_handled, 0), 0);
    ASSERT_EQ(func_override_add_package("p2", 0x80040010, ov_handled, nullptr, 0, 0), 0);
    // Has to be checked before the install below, and relies on no earlier test leaving the hook
    // set.
    EXPECT_EQ(g_psx_func_override_hook, nullptr) << "registration alone installs nothing";
    func_override_install();
    // The result does not matter; the call gives the kept override a count of 1 that must survive
    // the removal.
    call();
    // Two of the three entries are packages. The one between them moves from index 1 to index 0.
    EXPECT_EQ(func_override_reset_package_armed(), 2u);
    ASSERT_EQ(func_override_count(), 1u);
    char name[8];
    uint32_t addr = 0;
    uint64_t calls = 0;
    ASSERT_EQ(func_override_get(0, name, sizeof name, &addr, &calls), 1);
    // The buffer of 8 takes seven characters and the terminator, so the long name is cut rather
    // than refused.
    EXPECT_STREQ(name, "keep-th");
    EXPECT_EQ(addr, kFunc & 0x1FFFFFFFu);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(func_override_get(1, name, sizeof name, &addr, &calls), 0);
    // Removing the packages leaves the hook installed, since the remaining override still needs
    // it.
    EXPECT_NE(g_psx_func_override_hook, nullptr);
}

}  // namespace
