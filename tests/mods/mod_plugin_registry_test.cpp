// The plug-in registry: callback slots where the first registration stays, the address rules of
// each hook kind on physical addresses, duplicates per plug-in or over all plug-ins, the flat
// forms, the queries and calls, and the built-in resolver map. Each test starts from empty
// registries.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "mod_builtin_resolvers.h"
#include "mod_plugin_registry.h"

using namespace PSXZorvekV4;

namespace {

int g_calls = 0;
void first() { g_calls += 1; }
void second() { g_calls += 100; }
void pcm(int16_t *, uint32_t) {}
void entry(CPUState *, uint32_t) {}
int filter(CPUState *, uint32_t) { return 0; }
void on_instruction(CPUState *, uint32_t) {}
uint32_t on_memory(const CPUState *, uint32_t, uint32_t, uint32_t address) { return address; }

class PluginRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        g_calls = 0;
    }
    void TearDown() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }
};

TEST_F(PluginRegistry, TheFirstCallbackOfASlotStaysWhileOtherSlotsStillFill) {
    EXPECT_TRUE(mod_register_activation_plugin("speed.tweak", first));
    EXPECT_FALSE(mod_register_activation_plugin("speed.tweak", second));
    EXPECT_TRUE(mod_register_session_reset_plugin("speed.tweak", second));
    EXPECT_TRUE(mod_register_vblank_plugin("speed.tweak", first));
    EXPECT_TRUE(mod_register_savestate_plugin("speed.tweak", second));
    EXPECT_TRUE(mod_register_pcm_plugin("speed.tweak", pcm));
    EXPECT_FALSE(mod_register_pcm_plugin("speed.tweak", pcm));
    mod_invoke_activation_plugin("speed.tweak");
    EXPECT_EQ(g_calls, 1);
    mod_invoke_vblank_plugin("speed.tweak");
    mod_invoke_savestate_plugin("speed.tweak");
    EXPECT_EQ(g_calls, 102);
    mod_invoke_activation_plugin("absent");
    mod_invoke_savestate_plugin("absent");
    EXPECT_EQ(g_calls, 102);
    EXPECT_EQ(mod_pcm_callback("speed.tweak"), &pcm);
    EXPECT_EQ(mod_pcm_callback("absent"), nullptr);
}

TEST_F(PluginRegistry, RefusalsLeaveNoEntryBehind) {
    EXPECT_FALSE(mod_register_activation_plugin("", first));
    EXPECT_FALSE(mod_register_activation_plugin("Upper", first));
    EXPECT_FALSE(mod_register_vblank_plugin("ok.id", nullptr));
    EXPECT_FALSE(mod_register_function_entry_plugin("ok.id", 0, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("ok.id", 0x80010000, entry));
    EXPECT_FALSE(mod_register_instruction_plugin("ok.id", 0x80800000, 0, on_instruction));
    EXPECT_FALSE(mod_register_function_override_marker(".bad"));
    EXPECT_FALSE(mod_plugin_registered("ok.id"));
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
}

TEST_F(PluginRegistry, AnOverrideMarkerAloneIsRegisteredButNotListed) {
    ASSERT_TRUE(mod_register_function_override_marker("override.only"));
    EXPECT_FALSE(mod_register_function_override_marker("override.only"));
    ASSERT_TRUE(mod_register_instruction_plugin("hooked", 0x80010000, 0x24020001, on_instruction));
    ASSERT_TRUE(mod_register_vblank_plugin("a.first", first));
    EXPECT_TRUE(mod_plugin_registered("override.only"));
    EXPECT_TRUE(mod_plugin_registered("hooked"));
    EXPECT_FALSE(mod_plugin_registered("absent"));
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"a.first", "hooked"}));
}

struct HookCase {
    const char *name;
    bool (*register_hook)();  // registers under "plug.a" or "plug.b" after the setup below
    bool accepted;
};

void PrintTo(const HookCase &c, std::ostream *os) { *os << c.name; }

// Every case starts from: plug.a with a guest function at 0x8F000000, a function-entry hook at
// 0x80020000, an instruction hook at 0x80010000 and a memory-address hook for an SB word at
// 0x80010100.
constexpr uint32_t kSbWord = 0xA0A20000;   // sb v0, 0(a1)
constexpr uint32_t kLuiWord = 0x3C020000;  // lui v0, 0
constexpr uint32_t kLbWord = 0x80A20000;   // lb v0, 0(a1)

const HookCase kHookCases[] = {
    {"GuestFunctionOnAnotherAddress", [] { return mod_register_guest_function_plugin("plug.a", 0x8F000100, entry); },
     true},
    {"GuestFunctionUnaligned", [] { return mod_register_guest_function_plugin("plug.a", 0x8F000102, entry); }, false},
    {"GuestFunctionBelowTheSyntheticRange",
     [] { return mod_register_guest_function_plugin("plug.a", 0x8EFFFFFC, entry); }, false},
    {"GuestFunctionInKseg2", [] { return mod_register_guest_function_plugin("plug.a", 0xC0000000, entry); }, false},
    {"GuestFunctionOfAnotherPluginAtTheSamePhysicalAddress",
     [] { return mod_register_guest_function_plugin("plug.b", 0x0F000000, entry); }, false},
    {"GuestFunctionTopOfTheRangeInKseg1",
     [] { return mod_register_guest_function_plugin("plug.b", 0xAFFFFFFC, entry); }, true},
    {"InstructionBeyondEightMiB",
     [] { return mod_register_instruction_plugin("plug.b", 0x80800000, 0, on_instruction); }, false},
    {"InstructionUnaligned", [] { return mod_register_instruction_plugin("plug.b", 0x80010002, 0, on_instruction); },
     false},
    {"InstructionInKseg2", [] { return mod_register_instruction_plugin("plug.b", 0xC0010000, 0, on_instruction); },
     false},
    {"InstructionAtTheSameAddressInKseg1",
     [] { return mod_register_instruction_plugin("plug.a", 0xA0010000, 0, on_instruction); }, false},
    {"InstructionOfAnotherPluginAtTheSameAddress",
     [] { return mod_register_instruction_plugin("plug.b", 0x80010000, 0, on_instruction); }, true},
    {"InstructionWhereTheMemoryHookStands",
     [] { return mod_register_instruction_plugin("plug.a", 0x80010100, kLbWord, on_instruction); }, false},
    {"MemoryHookForALui", [] { return mod_register_memory_address_plugin("plug.b", 0x80010100, kLuiWord, on_memory); },
     false},
    {"MemoryHookForAnotherWordAtItsAddress",
     [] { return mod_register_memory_address_plugin("plug.a", 0x80010100, kLbWord, on_memory); }, true},
    {"MemoryHookForTheSameWordAgain",
     [] { return mod_register_memory_address_plugin("plug.a", 0x00010100, kSbWord, on_memory); }, false},
    {"MemoryHookWhereTheInstructionHookStands",
     [] { return mod_register_memory_address_plugin("plug.a", 0x80010000, kSbWord, on_memory); }, true},
    {"FunctionEntryAtTheSamePhysicalAddress",
     [] { return mod_register_function_entry_plugin("plug.a", 0x00020000, entry); }, false},
    {"FunctionFilterAtTheSamePhysicalAddress",
     [] { return mod_register_function_filter_plugin("plug.a", 0xA0020000, filter); }, false},
    {"FunctionEntryOfAnotherPluginThere",
     [] { return mod_register_function_entry_plugin("plug.b", 0x80020000, entry); }, true},
};

size_t hook_count(const std::string &id) {
    return mod_function_entry_hooks(id).size() + mod_guest_functions(id).size() + mod_instruction_hooks(id).size();
}

class PluginHookRules : public PluginRegistry, public ::testing::WithParamInterface<HookCase> {};

TEST_P(PluginHookRules, AddressRulesAndDuplicates) {
    ASSERT_TRUE(mod_register_guest_function_plugin("plug.a", 0x8F000000, entry));
    ASSERT_TRUE(mod_register_function_entry_plugin("plug.a", 0x80020000, entry));
    ASSERT_TRUE(mod_register_instruction_plugin("plug.a", 0x80010000, 0x24020001, on_instruction));
    ASSERT_TRUE(mod_register_memory_address_plugin("plug.a", 0x80010100, kSbWord, on_memory));
    const size_t before = hook_count("plug.a") + hook_count("plug.b");
    const bool accepted = GetParam().register_hook();
    EXPECT_EQ(accepted, GetParam().accepted);
    EXPECT_EQ(hook_count("plug.a") + hook_count("plug.b"), before + (accepted ? 1 : 0));
    EXPECT_EQ(mod_plugin_registered("plug.b"), hook_count("plug.b") > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginHookRules, ::testing::ValuesIn(kHookCases),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(PluginRegistry, HooksKeepTheirKindAndThePhysicalAddressWhereTheRulesSaySo) {
    ASSERT_TRUE(mod_register_function_entry_plugin("plug", 0x80030000, entry));
    ASSERT_TRUE(mod_register_function_filter_plugin("plug", 0x80030010, filter));
    ASSERT_TRUE(mod_register_guest_function_plugin("plug", 0xAF000040, entry));
    ASSERT_TRUE(mod_register_instruction_plugin("plug", 0x80010000, 0x24020001, on_instruction));
    ASSERT_TRUE(mod_register_memory_address_plugin("plug", 0xA0010000, kSbWord, on_memory));
    const std::vector<ModFunctionEntryHook> entries = mod_function_entry_hooks("plug");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, 0x80030000u);  // kept as given
    EXPECT_EQ(entries[0].entry, &entry);
    EXPECT_EQ(entries[0].filter, nullptr);
    EXPECT_EQ(entries[1].entry, nullptr);
    EXPECT_EQ(entries[1].filter, &filter);
    const std::vector<ModFunctionEntryHook> guests = mod_guest_functions("plug");
    ASSERT_EQ(guests.size(), 1u);
    EXPECT_EQ(guests[0].address, 0x0F000040u);
    const std::vector<ModInstructionHook> hooks = mod_instruction_hooks("plug");
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].address, 0x00010000u);
    EXPECT_EQ(hooks[0].on_instruction, &on_instruction);
    EXPECT_EQ(hooks[1].address, 0x00010000u);
    EXPECT_EQ(hooks[1].instruction, kSbWord);
    EXPECT_EQ(hooks[1].on_memory_address, &on_memory);
    EXPECT_TRUE(mod_function_entry_hooks("absent").empty());
}

TEST_F(PluginRegistry, FlatFormsRefuseNullsAndForward) {
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, 0x80010000, entry), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("flat", 0, entry), 0);
    EXPECT_EQ(psx_mod_register_function_filter_plugin("flat", 0x80010000, nullptr), 0);
    EXPECT_FALSE(mod_plugin_registered("flat"));
    EXPECT_EQ(psx_mod_register_activation_plugin("flat", first), 1);
    EXPECT_EQ(psx_mod_register_activation_plugin("flat", second), 0);
    EXPECT_EQ(psx_mod_register_session_reset_plugin("flat", second), 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin("flat", first), 1);
    EXPECT_EQ(psx_mod_register_pcm_plugin("flat", pcm), 1);
    EXPECT_EQ(psx_mod_register_savestate_plugin("flat", first), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("flat", 0x80010000, entry), 1);
    EXPECT_EQ(psx_mod_register_function_filter_plugin("flat", 0x80010000, filter), 0);
    EXPECT_EQ(psx_mod_register_guest_function_plugin("flat", 0x8F000000, entry), 1);
    EXPECT_EQ(psx_mod_register_instruction_plugin("flat", 0x80010000, 0, on_instruction), 1);
    EXPECT_EQ(psx_mod_register_memory_address_plugin("flat", 0x80010004, kLuiWord, on_memory), 0);
    EXPECT_EQ(psx_mod_register_memory_address_plugin("flat", 0x80010004, kSbWord, on_memory), 1);
    EXPECT_EQ(mod_instruction_hooks("flat").size(), 2u);
}

TEST_F(PluginRegistry, SessionResetsRunForEveryRegisteredPluginInIdOrder) {
    static std::string order;
    order.clear();
    ASSERT_TRUE(mod_register_session_reset_plugin("zeta", [] { order += "z"; }));
    ASSERT_TRUE(mod_register_session_reset_plugin("alpha", [] { order += "a"; }));
    ASSERT_TRUE(mod_register_vblank_plugin("middle", first));
    mod_reset_plugin_sessions();
    EXPECT_EQ(order, "az");
    EXPECT_EQ(g_calls, 0);
}

TEST_F(PluginRegistry, BuiltInResolversRegisterOncePerValidId) {
    EXPECT_TRUE(builtin_resolvers().empty());
    const auto none = [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                         std::vector<ModResolution::Write> &, std::vector<std::string> &errors) {
        errors.push_back("first");
        return false;
    };
    EXPECT_TRUE(mod_register_builtin_resolver("title.rules", none));
    EXPECT_FALSE(mod_register_builtin_resolver("title.rules", [](auto &&...) { return true; }));
    EXPECT_FALSE(mod_register_builtin_resolver("", none));
    EXPECT_FALSE(mod_register_builtin_resolver("other", ModBuiltinResolver()));
    ASSERT_EQ(builtin_resolvers().size(), 1u);
    std::vector<ModResolution::Write> writes;
    std::vector<std::string> errors;
    EXPECT_FALSE(builtin_resolvers().at("title.rules")(ModPackage(), ModSelection(), ModBuiltinResolverContext(),
                                                       writes, errors));
    EXPECT_EQ(errors, std::vector<std::string>{"first"});
}

}  // namespace
