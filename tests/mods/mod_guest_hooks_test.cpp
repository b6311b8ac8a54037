// The guest hooks as the execution engine calls them: function-entry hooks and filters in plan
// order on physical addresses, finishing a function, host-output hooks in netplay view mode,
// memory-address and instruction hooks against the word in memory, the title's netplay hooks
// and their offline probe, guest functions, the counts the core reads, the call context after
// a throwing callback, and the stop of an instruction hook that moves the resume address.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "mod_plugin_registry.h"
#include "mod_runtime_fixture.h"
#include "psx_env.h"
#include "psx_hot_flags.h"
#include "psx_loadstore.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_mod_points.h"

using namespace PSXZorvekV4;

namespace {

// The address most tests hook; neighbours are written as kFunction + 4 or + 8.
constexpr uint32_t kFunction = 0x80015000u;
constexpr uint32_t kCaller = 0x80020000u;

// The callbacks add a word when they run, so one comparison checks both which ran and in what
// order.
std::vector<std::string> s_order;
std::vector<uint32_t> s_given;   // the addresses the memory-address hooks were handed
// What first_filter answers: 0 lets the function run, 1 skips it.
int s_first_skips;
void *s_finish_with;   // the pointer the entry hook hands psx_mod_finish_function
// The answer of psx_mod_finish_function. SetUp puts -1 here, which tells a hook that did not run
// from one that was refused with 0.
int s_finish_answer;

int first_filter(CPUState *, uint32_t) {
    s_order.push_back("first");
    return s_first_skips;
}
void second_entry(CPUState *, uint32_t) { s_order.push_back("second"); }
void count_entry(CPUState *, uint32_t) { s_order.push_back("entry"); }
// Asks to finish the function first and then logs whether the entry still counts as active, which
// it does until the hook returns.
void finishing_entry(CPUState *cpu, uint32_t) {
    // Without a pointer set by the test, the hook passes the context it was handed.
    s_finish_answer = psx_mod_finish_function(s_finish_with ? s_finish_with : cpu);
    s_order.push_back(psx_mod_function_entry_active() ? "active" : "idle");
}

// Clears the file's shared records before each test, as they outlive the fixture object.
class GuestHooks : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        s_order.clear();
        s_given.clear();
        s_first_skips = 0;
        s_finish_with = nullptr;
        s_finish_answer = -1;
        // With r31 at the caller and pc at 0, pc tells the outcomes apart: kCaller when the
        // function was finished, 0 when it is to run.
        cpu.gpr[R_RA] = kCaller;
        cpu.pc = 0;
    }
    void TearDown() override {
        // Ends a session that a failed assertion may have left on, before the base class takes its
        // own state down.
        psx_set_netplay_active(0);
        ModRuntimeTest::TearDown();
    }
};

TEST_F(GuestHooks, HooksAtOneFunctionRunInPlanOrderUntilOneSkipsIt) {
    ASSERT_TRUE(mod_register_function_filter_plugin("first", kFunction, first_filter));
    ASSERT_TRUE(mod_register_function_entry_plugin("second", kFunction, second_entry));
    mod_test_install({mod_test_plugin("first"), mod_test_plugin("second")});
    // Both hooks run, since the filter answers 0, and the result 0 tells the engine to run the
    // function.
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    EXPECT_EQ(s_order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(cpu.pc, 0u) << "the function runs";

    s_order.clear();
    s_first_skips = 1;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 1);
    EXPECT_EQ(s_order, (std::vector<std::string>{"first"}));
    EXPECT_EQ(cpu.pc, kCaller) << "resumes at r31";

    s_order.clear();
    s_first_skips = 0;
    // The registrations are unchanged and only the plan is turned round, so the new order must
    // come from the plan.
    mod_test_install({mod_test_plugin("second"), mod_test_plugin("first")});
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    EXPECT_EQ(s_order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(GuestHooks, OnlyTheLowTwentyNineBitsOfTheAddressCount) {
    ASSERT_TRUE(mod_register_function_entry_plugin("aliases", 0x800151E0u, count_entry));
    mod_test_install({mod_test_plugin("aliases")});
    // All three forms have the low 29 bits 0x000151E0. The address 4 bytes on adds nothing, which
    // leaves three entries in the log.
    for (uint32_t form : {0x800151E0u, 0xA00151E0u, 0x000151E0u}) EXPECT_EQ(psx_mod_function_entry(&cpu, form), 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x800151E4u), 0);
    EXPECT_EQ(s_order.size(), 3u);
}

TEST_F(GuestHooks, OnlyItsOwnContextLetsAHookFinishTheFunction) {
    ASSERT_TRUE(mod_register_function_entry_plugin("finisher", kFunction, finishing_entry));
    mod_test_install({mod_test_plugin("finisher")});
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 1);
    EXPECT_EQ(s_finish_answer, 1);
    EXPECT_EQ(cpu.pc, kCaller);
    EXPECT_EQ(s_order, (std::vector<std::string>{"active"}));

    // A context the hook was not handed: the request is refused with 0, pc stays put and the
    // function runs.
    CPUState other{};
    cpu.pc = 0;
    s_finish_with = &other;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    EXPECT_EQ(s_finish_answer, 0);
    EXPECT_EQ(cpu.pc, 0u);
    // The pointer is the right one, but no hook is running, so there is no function to finish.
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0) << "outside a hook";
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

// The host-output hook's view: what it read through its context, whether the scope was on.
uint32_t s_peeked_word, s_peeked_byte, s_peeked_half;
int s_scope_inside;
// Tries everything a hook could do to the game: reading memory, writing memory, changing a
// register and finishing the function. The test then checks that only the reads worked.
void host_output_entry(CPUState *cpu, uint32_t) {
    s_peeked_word = cpu->read_word(0x80030000u);
    s_peeked_byte = cpu->read_byte(0x80030001u);
    s_peeked_half = cpu->read_half(0x80030002u);
    cpu->write_word(0x80030000u, 0xDEADBEEFu);
    cpu->gpr[R_V0] = 99;
    s_scope_inside = psx_mod_host_output_scope();
    // Refused even though the hook passes the very context it was handed, unlike in an ordinary
    // entry hook.
    s_finish_answer = psx_mod_finish_function(cpu);
    s_order.push_back("host output");
}

TEST_F(GuestHooks, HostOutputHooksSeeACopyThatReadsAndCannotWrite) {
    // Memory is little endian, so the word 0x11223344 lies as 44 33 22 11: the byte at +1 is 0x33
    // and the halfword at +2 is 0x1122.
    psx_host_write_word(0x80030000u, 0x11223344u);
    ASSERT_TRUE(mod_register_function_entry_plugin("viewer", kFunction, host_output_entry));
    ASSERT_TRUE(mod_register_function_filter_plugin("first", kFunction, first_filter));
    s_first_skips = 1;
    // The true inside the list belongs to viewer alone, while the last one puts the plan into
    // netplay view mode.
    mod_test_install({mod_test_plugin("viewer", true), mod_test_plugin("first")}, true);
    // Differs from the 99 the hook writes, so a register write that got through would show.
    cpu.gpr[R_V0] = 5;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0) << "the hooked function always runs";
    EXPECT_EQ(s_order, (std::vector<std::string>{"host output"})) << "filters never run there";
    EXPECT_EQ(s_peeked_word, 0x11223344u);
    EXPECT_EQ(s_peeked_byte, 0x33u);
    EXPECT_EQ(s_peeked_half, 0x1122u);
    EXPECT_EQ(psx_read_word(0x80030000u), 0x11223344u) << "the write was dropped";
    EXPECT_EQ(cpu.gpr[R_V0], 5u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(s_scope_inside, 1);
    EXPECT_EQ(s_finish_answer, 0);
    // The scope lasts only as long as the hook.
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
}

// Its answer can't serve a word load, which needs an address divisible by 4.
uint32_t misaligning(const CPUState *, uint32_t, uint32_t, uint32_t address) {
    s_given.push_back(address);
    return address + 1;
}
uint32_t moving(const CPUState *, uint32_t, uint32_t, uint32_t address) {
    s_given.push_back(address);
    return address + 8;
}

TEST_F(GuestHooks, MemoryAddressHooksChainAndAMisalignedAnswerIsIgnored) {
    constexpr uint32_t kPc = 0x80012000u, kLoad = 0x8C820008u;   // lw $v0, 8($a0)
    // The hooks act only while memory holds the word they were registered for, so it has to be
    // written first.
    psx_host_write_word(kPc, kLoad);
    ASSERT_TRUE(mod_register_memory_address_plugin("misalign", kPc, kLoad, misaligning));
    ASSERT_TRUE(mod_register_memory_address_plugin("move", kPc, kLoad, moving));
    mod_test_install({mod_test_plugin("misalign"), mod_test_plugin("move")});
    // misalign turns 0x80040000 into 0x80040001, which is dropped. move is then handed 0x80040000
    // again and its 0x80040008 is the result.
    EXPECT_EQ(psx_mod_memory_address(&cpu, kPc, kLoad, 0x80040000u), 0x80040008u);
    EXPECT_EQ(s_given, (std::vector<uint32_t>{0x80040000u, 0x80040000u})) << "the misaligned answer was not passed on";

    s_given.clear();
    EXPECT_EQ(psx_mod_memory_address(&cpu, kPc | 0x20000000u, kLoad, 0x80040000u), 0x80040008u) << "through KSEG1";
    // The engine reports a load into another register than the one registered, so the address
    // comes back as given.
    EXPECT_EQ(psx_mod_memory_address(&cpu, kPc, 0x8C830008u, 0x80040000u), 0x80040000u) << "another word";
    psx_host_write_word(kPc, 0x8C830008u);
    EXPECT_EQ(psx_mod_memory_address(&cpu, kPc, kLoad, 0x80040000u), 0x80040000u) << "memory holds another word";
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0xC0012000u, kLoad, 0x80040000u), 0x80040000u);
    // Both entries come from the KSEG1 call; the calls after it reached neither hook.
    EXPECT_EQ(s_given.size(), 2u);
}

int s_instruction_calls;
// Writes to r0, which always reads 0 on a MIPS processor, so the runtime has to undo it after the
// hook.
void instruction_hook(CPUState *cpu, uint32_t) {
    s_instruction_calls++;
    cpu->gpr[0] = 5;
}
// Moves pc from the 0 that SetUp left, which an instruction hook may not do.
void resume_moving_hook(CPUState *cpu, uint32_t) { cpu->pc = 0x80010040u; }

TEST_F(GuestHooks, AnInstructionHookRunsOnlyWhileItsWordStandsInMemory) {
    constexpr uint32_t kPc = 0x80012000u, kWord = 0x24020001u;   // addiu $v0, $zero, 1
    psx_host_write_word(kPc, kWord);
    s_instruction_calls = 0;
    ASSERT_TRUE(mod_register_instruction_plugin("watch", kPc, kWord, instruction_hook));
    mod_test_install({mod_test_plugin("watch")});
    psx_mod_instruction(&cpu, kPc, kWord);
    EXPECT_EQ(s_instruction_calls, 1);
    EXPECT_EQ(cpu.gpr[0], 0u) << "r0 forced back to 0";
    // Here the word passed in differs while memory still matches; in the last call it is the other
    // way round. Either mismatch keeps the hook from running, so the count stays at 1.
    psx_mod_instruction(&cpu, kPc, 0x24020002u);
    psx_host_write_word(kPc, 0x24020002u);   // the game loaded other code there
    psx_mod_instruction(&cpu, kPc, kWord);
    EXPECT_EQ(s_instruction_calls, 1);
}

TEST_F(GuestHooks, AnInstructionHookThatMovesTheResumeAddressStopsTheEmulation) {
    constexpr uint32_t kPc = 0x80012000u, kWord = 0x24020001u;
    psx_host_write_word(kPc, kWord);
    ASSERT_TRUE(mod_register_instruction_plugin("jumper", kPc, kWord, resume_moving_hook));
    mod_test_install({mod_test_plugin("jumper")});
    // The call runs in a child process, so its exit doesn't end the test program. The child must
    // leave with code 1 and print the message, which names the plug-in and the pc.
    EXPECT_EXIT(psx_mod_instruction(&cpu, kPc, kWord), ::testing::ExitedWithCode(1),
                "FATAL: mod plug-in jumper changed the resume address in its instruction hook at pc 0x80012000");
}

int title_filter(CPUState *, uint32_t) {
    s_order.push_back("title");
    return 1;
}

// Turns the probe to a value for the length of a scope. The destructor removes the variable and
// reads again, so that a failed assertion can't leave it on for later tests.
struct OfflineProbe {
    explicit OfflineProbe(const char *value) {
        // The order counts: set the variable, forget the values read earlier, then let the hooks
        // read the probe.
        setenv("PSX_GAME_FILTER_OFFLINE_PROBE", value, 1);
        psx_env_forget_all();
        mod_hooks_read_offline_probe();
    }
    ~OfflineProbe() {
        unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        psx_env_forget_all();
        mod_hooks_read_offline_probe();
    }
};

TEST_F(GuestHooks, TitleNetplayFiltersActOutsideNetplayOnlyUnderTheProbeOne) {
    ASSERT_EQ(psx_game_register_netplay_function_filter(kFunction, title_filter), 1);
    // The repeat is answered with 1 as well but adds no second hook.
    ASSERT_EQ(psx_game_register_netplay_function_filter(kFunction, title_filter), 1);
    // The title's hooks are counted only while they act, so the session has to be on for the count
    // to show 1.
    psx_set_netplay_active(1);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1) << "the same hook stands once";
    psx_set_netplay_active(0);
    EXPECT_EQ(psx_game_register_netplay_function_filter(0, title_filter), 0);
    EXPECT_EQ(psx_game_register_netplay_function_entry(kFunction, nullptr), 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    // Only the exact text "1" turns the probe on; "11" shows that a matching first character isn't
    // enough.
    for (const char *off : {"11", "yes", "0"}) {
        OfflineProbe probe(off);
        EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0) << off;
    }
    EXPECT_TRUE(s_order.empty());
    // Stays on to the end of the test, so the title's hook is still counted after the plan change
    // below.
    OfflineProbe probe("1");
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 1);
    EXPECT_EQ(cpu.pc, kCaller);
    EXPECT_EQ(s_order, (std::vector<std::string>{"title"}));
    mod_test_install({});
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1) << "a plan change keeps the title's hooks";
}

// Outside a session the title's hooks leave the core's entry watch off, so that function entries
// call nothing; a session or the probe turns it on, and the end of the session off again.
TEST_F(GuestHooks, TheTitleHooksWatchEntriesOnlyInASessionOrUnderTheProbe) {
    // Reads the watch word anew at each call, because sessions, the probe and plan changes all
    // alter it.
    const auto watched = [] { return (g_psx_hooks.mod_watch & PSX_MOD_WATCH_ENTRY) != 0; };
    ASSERT_EQ(psx_game_register_netplay_function_filter(kFunction, title_filter), 1);
    // A second title hook at another address, so the counts below show that both come and go
    // together.
    ASSERT_EQ(psx_game_register_netplay_function_entry(kFunction + 8, count_entry), 1);
    EXPECT_FALSE(watched());
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    psx_set_netplay_active(1);
    EXPECT_TRUE(watched());
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 1) << "the session's filter acts at once";
    psx_set_netplay_active(0);
    EXPECT_FALSE(watched());
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    {
        // The inner block ends the probe before the next check, which needs it read off again.
        OfflineProbe probe("1");
        EXPECT_TRUE(watched());
        EXPECT_EQ(g_psx_mod_function_entry_hooks, 2);
        // A session begins and ends inside the probe; its end must not switch off what the probe
        // still asks for.
        psx_set_netplay_active(1);
        psx_set_netplay_active(0);
        EXPECT_TRUE(watched()) << "the probe outlasts a session";
        EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 1);
    }
    EXPECT_FALSE(watched()) << "the probe read off again";
    ASSERT_TRUE(mod_register_function_entry_plugin("a", kFunction + 4, count_entry));
    mod_test_install({mod_test_plugin("a")});
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1) << "the plan's hook alone";
    psx_set_netplay_active(1);
    // The plan's one hook and the title's two.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 3);
    psx_set_netplay_active(0);
    mod_test_install({});
    EXPECT_FALSE(watched());
    // One entry from the call in the first session and one from the call under the probe. The
    // calls outside them logged nothing.
    EXPECT_EQ(s_order, (std::vector<std::string>{"title", "title"}));
}

void answer_seven(CPUState *cpu, uint32_t) { cpu->gpr[R_V0] = 7; }

TEST_F(GuestHooks, AGuestFunctionAnswersAtItsPhysicalAddressOnly) {
    ASSERT_TRUE(mod_register_guest_function_plugin("host.fn", 0x8F000000u, answer_seven));
    mod_test_install({mod_test_plugin("host.fn")});
    // All three forms stand for physical 0x0F000000, where the function was registered through its
    // KSEG0 address.
    for (uint32_t form : {0x8F000000u, 0x0F000000u, 0xAF000000u}) {
        // Cleared in each round, so that the 7 can't be left over from the form before.
        cpu.gpr[R_V0] = 0;
        cpu.pc = 0;
        EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, form), 1);
        EXPECT_EQ(cpu.gpr[R_V0], 7u);
        EXPECT_EQ(cpu.pc, kCaller);
    }
    // The low 29 bits are the same 0x0F000000, but KSEG2 is no view of that physical address, so
    // the segment is checked as well.
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0xCF000000u), 0);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000004u), 0);
    EXPECT_EQ(psx_mod_dispatch_guest_function(nullptr, 0x8F000000u), 0);
}

TEST_F(GuestHooks, TheCountsFollowTheTablesAndOnlyPlugInsOfThePlanContribute) {
    ASSERT_TRUE(mod_register_function_entry_plugin("a", kFunction, count_entry));
    ASSERT_TRUE(mod_register_function_filter_plugin("a", kFunction + 4, first_filter));
    ASSERT_TRUE(mod_register_guest_function_plugin("a", 0x8F000000u, answer_seven));
    // The word 0 is a valid instruction, the MIPS nop, and is accepted like another word.
    ASSERT_TRUE(mod_register_instruction_plugin("a", 0x80012000u, 0, instruction_hook));
    ASSERT_TRUE(mod_register_memory_address_plugin("a", 0x80012004u, 0x8C820008u, moving));
    ASSERT_TRUE(mod_register_function_entry_plugin("b", kFunction, count_entry));
    EXPECT_EQ(g_psx_hooks.mod_watch, 0u) << "registration alone arms nothing";
    mod_test_install({mod_test_plugin("a"), mod_test_plugin("a")});
    // One entry hook and one filter, both counted here, times two mentions of the plug-in gives 4.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 4) << "an id named twice contributes twice";
    EXPECT_EQ(g_psx_mod_guest_functions, 2);
    // Memory-address hooks count as instruction hooks: one of each kind, times two.
    EXPECT_EQ(g_psx_mod_instruction_hooks, 4);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFunction), 0);
    // The two entries are a's hook run twice; b's hook at the same address would have made a
    // third.
    EXPECT_EQ(s_order.size(), 2u) << "b is not in the plan";
    mod_test_install({});
    EXPECT_EQ(g_psx_mod_function_entry_hooks + g_psx_mod_guest_functions + g_psx_mod_instruction_hooks, 0);
    EXPECT_EQ(g_psx_hooks.mod_watch, 0u);
    // An empty result that isn't ok must leave the tables as empty as a plan without plug-ins.
    mod_runtime_install_plan_for_tests(ModResolution{}, false);   // a plan that is not ok
    EXPECT_EQ(g_psx_hooks.mod_watch, 0u);
}

// The exception has to pass through the runtime to the caller, which is where the test catches it.
void throwing_entry(CPUState *, uint32_t) { throw std::runtime_error("plug-in fault"); }

TEST_F(GuestHooks, TheCallContextIsRestoredWhenACallbackThrows) {
    ASSERT_TRUE(mod_register_function_entry_plugin("thrower", kFunction, throwing_entry));
    mod_test_install({mod_test_plugin("thrower")});
    EXPECT_THROW(psx_mod_function_entry(&cpu, kFunction), std::runtime_error);
    ModFunctionEntryContext c;
    // Copies the runtime's context out so that each part can be checked: depth, plug-in, cpu and
    // the request to finish. Something left over would be taken for a running hook by the next
    // call.
    mod_runtime_function_entry_context_save(&c);
    EXPECT_EQ(c.function_entry_depth, 0);
    EXPECT_EQ(c.current_plugin, nullptr);
    EXPECT_EQ(c.current_cpu, nullptr);
    EXPECT_EQ(c.finish_requested, 0);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

// The search against a plain scan: tables of every size up to a few powers of two, rows in
// pairs at some addresses, addresses 256 KiB apart (which share the quick test's bit), the top of
// the physical range, and each address asked in three segment forms and beside its neighbours.
TEST(ModHookTable, FindsExactlyTheRowsAtEachAddress) {
    for (uint32_t size = 0; size <= 70; size++) {
        ModHookTable<ActiveFunctionEntryHook> table;
        std::vector<uint32_t> addresses;
        for (uint32_t i = 0; i < size; i++) {
            // Every fifth row counts down from the top, for example 0x1FFFFFDC for i = 4. The
            // others step through three blocks: 0x10000 for i = 0, 0x50000 for i = 1, 0x90008 for
            // i = 2.
            const uint32_t a = i % 5 == 4 ? 0x1FFFFFFCu - 8 * i : 0x10000u + 8 * (i / 2) + 0x40000u * (i % 3);
            addresses.push_back(a);
            table.add({a, nullptr, nullptr, nullptr});
        }
        // The rows went in unordered, so the table is sorted before it is asked.
        table.sort();
        for (uint32_t a : addresses)
            for (uint32_t ask : {a - 4, a, a + 4})
                for (uint32_t segment : {0u, 0x80000000u, 0xA0000000u}) {
                    // The segment bits are put on top of the physical address, and the table has
                    // to strip them before it searches.
                    const ModRowsAt<ActiveFunctionEntryHook> rows = table.at(ask | segment);
                    size_t want = 0;
                    // The comparison adds 1 for each match, a plain count that shares no logic
                    // with the search it checks.
                    for (uint32_t b : addresses) want += b == ask;
                    ASSERT_EQ((size_t)(rows.last - rows.first), want) << size << " rows, at 0x" << std::hex << ask;
                    for (const ActiveFunctionEntryHook &h : rows) EXPECT_EQ(h.address, ask);
                }
        // No row is at 0. For size 0 the loops above ask nothing, so this is the one check of an
        // empty table.
        EXPECT_TRUE(table.at(0).empty());
    }
}

}  // namespace
