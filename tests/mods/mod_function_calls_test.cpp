// Function overrides of plug-ins (their names, arming into the core's override table with its
// codes, the call through the table with the plug-in's context) and function replacements (the
// 64-entry table by physical address, the nesting count, the entry check after the hooks).
#include <string>
#include <vector>

#include "func_override.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_fixture.h"
#include "mod_runtime_session.h"
#include "overlay_module_services.h"
#include "psx_dispatch.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_mod_points.h"

using namespace PSXZorvekV4;

namespace {

// Goes into r31 before a call, so that a pc equal to this value afterwards shows that the function
// was finished and resumes at its caller.
constexpr uint32_t kCaller = 0x80020000u;
// Two MIPS instruction words, a stack frame of 24 bytes and the save of r31. They serve
// registration only; the test that passes them arms nothing.
const uint32_t kGuards[2] = {0x27BDFFE8u, 0xAFBF0010u};

// Shared by take and decline and kept from one test to the next, so a test that reads it sets it
// to 0 first.
int s_calls;
// take fills these while it runs, because the context is already restored when the caller of the
// table gets control back.
const ModResolution::Plugin *s_current;
CPUState *s_current_cpu;
int s_active_inside;
// Answers 1, the function is handled, after noting the call context seen from inside.
int take(CPUState *cpu) {
    s_calls++;
    const ModCallContext c = mod_runtime_call_context();
    s_current = c.plugin;
    s_current_cpu = c.cpu;
    s_active_inside = psx_mod_function_entry_active();
    cpu->gpr[R_V0] = 1234;
    return 1;
}
// Answers 0 and leaves the registers alone, so the entry check treats the guest function as still
// to be run.
int decline(CPUState *) {
    s_calls++;
    return 0;
}

using FunctionCalls = ModRuntimeTest;

// The rows build on each other: what one row registers is still there for the next. The third row
// fails only because the second took the same name at the same address.
TEST_F(FunctionCalls, OverrideNamesTieThemToThePlugInBeforeTheFirstColon) {
    struct Case {
        const char *name;
        uint32_t address;
        int (*fn)(CPUState *);
        // A count without words is refused, as is a count of 5; null with 0 and two words with 2
        // are accepted.
        const void *guards;
        unsigned guard_count;
        // The rows place the lower limit: -1 is accepted and -2 refused.
        int charge;
        int want;
    };
    // The refused rows at 0x80010040 share an address that no row manages to take, so each fails
    // for its own name, function, guard or charge and not because of an earlier row.
    const Case cases[] = {
        {"plain", 0x80010000u, take, nullptr, 0, 0, 1},
        {"tool:fast", 0x80010010u, take, kGuards, 2, 8, 1},
        {"tool:fast", 0x80010010u, take, nullptr, 0, 0, 0},     // the same name at the same address
        {"tool:fast", 0x80010020u, take, nullptr, 0, -1, 1},    // at another
        {"tool:with:colons", 0x80010030u, take, nullptr, 0, 0, 1},
        {":fast", 0x80010040u, take, nullptr, 0, 0, 0},
        {"tool:", 0x80010040u, take, nullptr, 0, 0, 0},
        {"", 0x80010040u, take, nullptr, 0, 0, 0},
        {nullptr, 0x80010040u, take, nullptr, 0, 0, 0},
        {"tool:zero", 0x80000000u, take, nullptr, 0, 0, 0},     // low 29 bits 0
        {"tool:odd", 0x80010042u, take, nullptr, 0, 0, 0},
        {"tool:none", 0x80010040u, nullptr, nullptr, 0, 0, 0},
        {"tool:five", 0x80010040u, take, kGuards, 5, 0, 0},
        {"tool:lost", 0x80010040u, take, nullptr, 2, 0, 0},
        {"tool:cheap", 0x80010040u, take, nullptr, 0, -2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_mod_register_function_override(c.name, c.address, c.fn, c.guards, c.guard_count, c.charge), c.want)
            << (c.name ? c.name : "(null)") << " at 0x" << std::hex << c.address;
    // A name without a colon is the plug-in id itself. "tool:fast" and "tool:with:colons" both
    // give "tool", since the cut is at the first colon.
    EXPECT_TRUE(mod_plugin_registered("plain"));
    EXPECT_TRUE(mod_plugin_registered("tool"));
    EXPECT_FALSE(mod_plugin_registered("tool:fast"));
    EXPECT_TRUE(mod_registered_plugin_ids().empty()) << "an override alone lists no id";
}

TEST_F(FunctionCalls, ArmedOverridesRunAsCallsIntoTheirPlugIn) {
    ASSERT_EQ(psx_mod_register_function_override("tool:fast", 0x80010010u, take, nullptr, 0, 0), 1);
    // Registration accepts a name whose plug-in is in no plan; the plan is consulted only when the
    // overrides are armed.
    ASSERT_EQ(psx_mod_register_function_override("absent:fast", 0x80010020u, take, nullptr, 0, 0), 1);
    // "tool" stands second, so a context that simply pointed at the first plug-in would fail the
    // comparison with plan[1].
    const auto &plan = mod_test_install({mod_test_plugin("other"), mod_test_plugin("tool")});
    std::string failed;
    ASSERT_EQ(mod_function_overrides_arm(&failed), 0);
    ASSERT_EQ(func_override_count(), 1u) << "only the plan's plug-ins arm";
    func_override_install();
    cpu.gpr[R_RA] = kCaller;
    s_calls = 0;
    ASSERT_TRUE(g_psx_func_override_hook);
    // The hook is asked with the physical form: 0x80010010 without its upper three bits is
    // 0x00010010.
    EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00010010u), 1);
    EXPECT_EQ(s_calls, 1);
    // Compares pointers, so the context has to name the plan's own element and not an equal copy.
    EXPECT_EQ(s_current, &plan[1]);
    EXPECT_EQ(s_current_cpu, &cpu);
    // An override counts as an active function entry although no entry hook is involved.
    EXPECT_EQ(s_active_inside, 1);
    EXPECT_EQ(mod_runtime_call_context().plugin, nullptr) << "restored after the call";
    mod_function_overrides_disarm();
    EXPECT_EQ(func_override_count(), 0u);
}

// Goes through the three refusals that arming reports: 3 for an address already taken, 2 for
// netplay view mode, 1 for a full table.
TEST_F(FunctionCalls, ArmingStopsAtTheFirstOverrideTheTableRefuses) {
    ASSERT_EQ(psx_mod_register_function_override("tool:one", 0x80010010u, take, nullptr, 0, 0), 1);
    // Registration accepts this because the name differs; the clash over the address shows only
    // when both are armed.
    ASSERT_EQ(psx_mod_register_function_override("tool:two", 0x80010010u, take, nullptr, 0, 0), 1);
    mod_test_install({mod_test_plugin("tool")});
    std::string failed;
    EXPECT_EQ(mod_function_overrides_arm(&failed), 3) << "an override already stands there";
    EXPECT_EQ(failed, "tool:two");
    // Arming does not take back what it armed before a refusal, so tool:one has to be removed here
    // for the count of 0 below to mean anything.
    mod_function_overrides_disarm();

    // The registrations outlive the disarming. This time the very first one is refused, hence
    // tool:one and not tool:two.
    mod_test_install({mod_test_plugin("tool")}, true);
    EXPECT_EQ(mod_function_overrides_arm(&failed), 2) << "netplay view mode";
    EXPECT_EQ(failed, "tool:one");
    EXPECT_EQ(func_override_count(), 0u);

    mod_runtime_test_reset();
    // The <= registers one override more than the table holds, each 4 bytes after the last, so
    // that only the final one finds no room.
    for (uint32_t i = 0; i <= FUNC_OVERRIDE_MAX; i++)
        ASSERT_EQ(psx_mod_register_function_override("tool:many", 0x80100000u + 4 * i, take, nullptr, 0, 0), 1);
    mod_test_install({mod_test_plugin("tool")});
    EXPECT_EQ(mod_function_overrides_arm(&failed), 1) << "the table is full";
    // The overrides armed before the refusal stay in the table; emptying it is up to the caller.
    EXPECT_EQ(func_override_count(), (uint32_t)FUNC_OVERRIDE_MAX);
}

int s_activations;
void count_activation() { s_activations++; }
// Does nothing: its registration only gives the entry hook count something to show.
void register_entry(CPUState *, uint32_t) {}

// A session start's activation: an override the table refuses leaves the plan inactive with
// nothing running and the tables empty; with the override gone the next activation arms the
// rest, runs the callback and builds the tables.
TEST_F(FunctionCalls, ActivationStopsAtAnOverrideThatCannotBeArmed) {
    ASSERT_TRUE(mod_register_activation_plugin("tool", count_activation));
    ASSERT_TRUE(mod_register_function_entry_plugin("tool", 0x80010100u, register_entry));
    ASSERT_EQ(psx_mod_register_function_override("tool:one", 0x80010010u, take, nullptr, 0, 0), 1);
    ASSERT_EQ(psx_mod_register_function_override("tool:two", 0x80010010u, take, nullptr, 0, 0), 1);
    mod_test_install({mod_test_plugin("tool")});
    // Set after the plan went in, because installing a plan removes the replacements too. Only
    // then does the check below speak for the activation.
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010200u, take), 1);
    s_activations = 0;
    mod_runtime_activate_plugins();
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override tool:two (registration error 3)");
    // The overrides are armed before the activation callbacks run, so a refusal keeps the
    // plug-in's own code from starting.
    EXPECT_EQ(s_activations, 0);
    EXPECT_FALSE(mod_runtime_plan_active());
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0);
    EXPECT_EQ(func_override_count(), 0u);
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010200u), 0) << "activation removed the replacements";

    // Removes the overrides alone. The callback and the entry hook stay registered, which is why
    // the second activation counts one of each.
    mod_clear_function_overrides_for_tests();
    ASSERT_EQ(psx_mod_register_function_override("tool:one", 0x80010010u, take, nullptr, 0, 0), 1);
    mod_test_install({mod_test_plugin("tool")});
    mod_runtime_activate_plugins();
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    EXPECT_EQ(s_activations, 1);
    EXPECT_EQ(func_override_count(), 1u);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1);
    EXPECT_EQ(mod_runtime_call_context().plugin, nullptr);
}

// The nesting count as the outer and the nested replacement see it.
int s_depth_inside, s_depth_nested;
int nested_replacement(CPUState *) {
    s_depth_nested = psx_mod_function_replacement_depth();
    return 1;
}
int outer_replacement(CPUState *cpu) {
    s_depth_inside = psx_mod_function_replacement_depth();
    // A finished replacement resumes at r31, so the outer one keeps its return address across the
    // nested call and puts it back.
    const uint32_t ra = cpu->gpr[R_RA];
    psx_mod_try_function_replacement(cpu, 0x80011000u);
    cpu->gpr[R_RA] = ra;
    return 1;
}

TEST_F(FunctionCalls, ReplacementsStandByPhysicalAddressSixtyFourAtMost) {
    EXPECT_EQ(psx_mod_set_function_replacement(0x80010002u, take), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(0, take), 0);
    // Null removes, and removing is answered with 1 even when nothing was there.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80010000u, nullptr), 1) << "removing what does not stand";
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, take), 1);
    EXPECT_NE(g_psx_hooks.mod_watch & PSX_MOD_WATCH_REPLACEMENT, 0u);
    // Both forms come down to physical 0x00010000, the address under which 0x80010000 was stored.
    for (uint32_t form : {0xA0010000u, 0x00010000u}) {
        cpu.gpr[R_RA] = kCaller;
        cpu.pc = 0;
        EXPECT_EQ(psx_mod_try_function_replacement(&cpu, form), 1);
        EXPECT_EQ(cpu.pc, kCaller);
    }
    // Adds 63 addresses, 0x80200004 to 0x802000FC, to the one that stands, which fills the 64
    // entries.
    for (uint32_t i = 1; i < 64; i++) ASSERT_EQ(psx_mod_set_function_replacement(0x80200000u + 4 * i, take), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80300000u, take), 0) << "the 65th address";
    // Works with the table full, because an address that already stands keeps its entry and only
    // the function changes.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80010000u, decline), 1) << "a new function for one that stands";
    cpu.pc = 0;
    cpu.gpr[R_RA] = kCaller;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010000u), 0) << "declined: the guest function runs";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[R_RA], kCaller);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80010000u, nullptr), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80300000u, take), 1) << "removing made room";
    psx_mod_clear_function_replacements();
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80300000u), 0);
    // The watch bit goes out with the replacements, so function entries stop asking for them.
    EXPECT_EQ(g_psx_hooks.mod_watch & PSX_MOD_WATCH_REPLACEMENT, 0u);
}

TEST_F(FunctionCalls, TheNestingCountComesBackAfterNestedReplacements) {
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, outer_replacement), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80011000u, nested_replacement), 1);
    // Starts from 3 so that a count put back to its former value differs from one reset to 0: the
    // calls see 4 and 5, then 3 again.
    psx_mod_function_replacement_restore_depth(3);
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010000u), 1);
    EXPECT_EQ(s_depth_inside, 4);
    EXPECT_EQ(s_depth_nested, 5);
    EXPECT_EQ(psx_mod_function_replacement_depth(), 3);
    // The count is shared state, so the test leaves it at 0.
    psx_mod_function_replacement_restore_depth(0);
}

// A filter that answers 1 finishes the function, so nothing after it is asked.
int skip_filter(CPUState *, uint32_t) { return 1; }

TEST_F(FunctionCalls, AFunctionEntryAsksTheHooksFirstAndThenTheReplacements) {
    s_calls = 0;
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, decline), 1);
    cpu.gpr[R_RA] = kCaller;
    // No entry hook is registered yet, and still decline is reached; its 0 becomes the answer of
    // the whole check.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000u), 0);
    EXPECT_EQ(s_calls, 1) << "a replacement alone opens the entry check";
    ASSERT_TRUE(mod_register_function_filter_plugin("skipper", 0x80010000u, skip_filter));
    mod_test_install({mod_test_plugin("skipper")});   // the plan's installation removed every replacement
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, decline), 1);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000u), 1);
    EXPECT_EQ(s_calls, 1) << "the filter finished the function first";
}

// Compiled modules reach the runtime through their service table: the entry slot asks the hooks
// alone, the replacement slot the replacements, as translated code asks them one after the other.
TEST_F(FunctionCalls, CompiledModulesAskTheHooksAndTheReplacementsThroughTheirSlots) {
    // Has to hold before the slots are used, since they are cast and called below without a
    // further check.
    ASSERT_EQ(overlay_services_mods_offered(), 1);
    const OverlayServiceTable *t = overlay_loader_callbacks();
    // The table stores its slots without their types. The cast must match the real signature
    // exactly, as a call through another function type is undefined.
    auto entry = reinterpret_cast<int (*)(CPUState *, uint32_t)>(t->slot[OVERLAY_SLOT_MOD_FUNCTION_ENTRY]);
    auto replacement = reinterpret_cast<int (*)(CPUState *, uint32_t)>(t->slot[OVERLAY_SLOT_MOD_FUNCTION_REPLACEMENT]);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000u, decline), 1);
    s_calls = 0;
    cpu.gpr[R_RA] = kCaller;
    EXPECT_EQ(entry(&cpu, 0x80010000u), 0);
    EXPECT_EQ(s_calls, 0) << "the entry slot leaves the replacement to its own slot";
    EXPECT_EQ(replacement(&cpu, 0x80010000u), 0);
    EXPECT_EQ(s_calls, 1);
    ASSERT_TRUE(mod_register_function_filter_plugin("skipper", 0x80010000u, skip_filter));
    mod_test_install({mod_test_plugin("skipper")});
    cpu.pc = 0;
    // The entry slot finishes the function completely: besides the answer 1 it moves pc to r31, so
    // the module has only to return.
    EXPECT_EQ(entry(&cpu, 0x80010000u), 1);
    EXPECT_EQ(cpu.pc, kCaller);
}

}  // namespace
