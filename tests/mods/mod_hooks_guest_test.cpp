// The mods_hooks guest program (tests/guest/mods) booted on the machine with the good plug-in
// module, the title's sites from its game.toml through the title setters, and a plan naming the
// module installed through the runtime's seam: every hook kind, the guest function, the
// immediate selectors and the clamp show in its result block, alike when the test game's
// tg_probe runs translated and when everything is interpreted.
#include <array>
#include <cstring>
#include <string>

#include "dirty_ram.h"
#include "game_config.h"
#include "guest_paths.h"
#include "host_title_setters.h"
#include "kit_abi.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_fixture.h"
#include "mod_runtime_session.h"
#include "mods_hooks.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_plugin_loader.h"
#include "psx_mod_sites.h"
#include "psx_native_guard.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "psx_translated_shape.h"
#include "testgame.h"

using namespace PSXZorvekV4;

namespace {

using Results = std::array<uint32_t, MODS_RESULTS>;

bool s_exited;
void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = value == 0;
        psx_request_return_to_lobby();
    }
}

class ModHooksGuest : public ::testing::Test {
protected:
    void SetUp() override {
        mod_runtime_test_reset();
        rom = psx_test_read_file(PSX_GUEST_DIR "/mods_hooks.rom");
        char why[512] = "";
        ASSERT_EQ(psx_mod_plugin_module_load(PSX_TEST_PLUGINS "/good/zorvek_probe.so", why, sizeof why), 1) << why;
        char err[1024];
        ASSERT_EQ(config_load_game(PSX_GUEST_DIR "/mods_hooks.toml", &game, err, sizeof err), 1) << err;
        const HostTitleSetters &s = host_title_setters_default();
        ASSERT_EQ(s.psx_mod_immediate_set_sites(game.mod_immediate_sites.data(), game.mod_immediate_sites.size()), 2);
        ASSERT_EQ(s.psx_draw_distance_set_clamp_sites(game.draw_distance_clamps.data(), game.draw_distance_clamps.size()), 1);
        // The program's whole text is the game's; the interpreted run has the same text without
        // any translation.
        compiled = psx_testgame_tables;
        compiled.game_text_hi = (game.load_address & 0x1FFFFFFFu) + game.text_size;
        interpreted = compiled;
        interpreted.game = nullptr;
        interpreted.game_count = 0;
        interpreted.game_index = nullptr;
        interpreted.game_index_count = 0;
        const std::string tg = psx_test_read_file(PSX_TESTGAME_BIN);
        text.assign(tg.begin(), tg.end());
    }
    void TearDown() override {
        dirty_ram_register_text_image(0, nullptr, 0);
        psx_dispatch_set_tables(nullptr);
        mod_runtime_test_reset();
    }

    // Boots the program, commits the plan, activates the module as a session start does, runs to
    // the exit; the result block.
    Results run(bool translated) {
        static CPUState cpu;
        s_exited = false;
        Results out{};
        if (!psx_test_boot_kit_rom(&cpu, rom)) return out;
        psx_dispatch_set_tables(translated ? &compiled : &interpreted);
        g_overlay_region_floor = compiled.game_text_hi;
        dirty_ram_text_bounds_moved();
        dirty_ram_register_text_image(TG_TEXT_LO & 0x1FFFFFFFu, text.data(), (uint32_t)text.size());
        mod_runtime_install_plan_for_tests(mod_test_plan({mod_test_plugin("zorvek-probe")}), false);
        psx_mod_immediate_reset();
        psx_mod_immediate_begin_session(0);
        mod_runtime_activate_plugins();
        EXPECT_EQ(mod_runtime_activation_error(), nullptr);
        g_psx_last_fn_entry = 0;
        memory_set_exp2_write_hook(on_exp2);
        psx_scheduler_run(&cpu);
        memory_set_exp2_write_hook(nullptr);
        EXPECT_TRUE(s_exited) << "the program ran to its exit";
        EXPECT_EQ(g_psx_last_fn_entry, translated ? (uint32_t)TG_PROBE : 0u) << "tg_probe ran translated only when asked";
        EXPECT_EQ(psx_read_word_raw(KIT_RESULT_ADDR + 8), (uint32_t)MODS_RESULTS);
        for (uint32_t i = 0; i < MODS_RESULTS; i++) out[i] = psx_read_word_raw(KIT_RESULT_ADDR + 12 + 4 * i);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_reset();
        return out;
    }

    std::string rom;
    GameConfig game;
    PsxGeneratedTables compiled{}, interpreted{};
    std::vector<uint8_t> text;
};

TEST_F(ModHooksGuest, EveryHookAndSiteActsAlikeTranslatedAndInterpreted) {
    Results want{};
    want[MODS_R_PROBE] = 42;
    want[MODS_R_KSEG1] = 42;
    want[MODS_R_FINISHED] = MODS_UNTOUCHED;
    want[MODS_R_MOVED] = 100;
    want[MODS_R_ENTRIES] = 4;
    want[MODS_R_FILTERED] = MODS_UNTOUCHED;
    want[MODS_R_FILTERED_MARK] = 0;
    want[MODS_R_UNFILTERED] = 0xBAD;
    want[MODS_R_INSN_HOOKS] = 1;
    want[MODS_R_INSN_REWRITTEN] = 8;
    want[MODS_R_IMM_SELECTED] = 30;
    want[MODS_R_IMM_BEYOND] = 10;
    want[MODS_R_CLAMP_HIGH] = 100;
    want[MODS_R_CLAMP_LOW] = (uint32_t)-5;
    const Results translated = run(true);
    EXPECT_EQ(translated, want);
    const Results interpreted_run = run(false);
    EXPECT_EQ(interpreted_run, want);
}

}  // namespace
