/*
 * Builds plug-in plans for the mod runtime's tests and puts the runtime's process-wide tables back
 * to empty around a test. A plan goes in through mod_runtime_install_plan_for_tests and is read
 * back from mod_runtime_plan, so a test looks at what the runtime holds and not at its own input.
 * The reset runs in SetUp as well as TearDown, so what a test outside the fixture left behind does
 * not leak in.
 */
#include "mod_runtime_fixture.h"

#include "func_override.h"
#include "mod_plugin_registry.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_mod_sites.h"
#include "psx_test_machine.h"

using namespace PSXZorvekV4;

ModResolution::Plugin mod_test_plugin(const std::string &id, bool host_output) {
    ModResolution::Plugin p;
    p.id = id;
    p.package = id + ".pkg";
    p.feature = "main";
    p.netplay_host_output = host_output;
    return p;
}

ModResolution mod_test_plan(std::vector<ModResolution::Plugin> plugins) {
    ModResolution plan;
    plan.ok = true;
    plan.plugins = std::move(plugins);
    return plan;
}

const std::vector<ModResolution::Plugin> &mod_test_install(std::vector<ModResolution::Plugin> plugins, bool netplay_view) {
    mod_runtime_install_plan_for_tests(mod_test_plan(std::move(plugins)), netplay_view);
    return mod_runtime_plan().plugins;
}

void mod_runtime_test_reset() {
    mod_runtime_install_plan_for_tests(ModResolution{}, false);
    mod_clear_function_overrides_for_tests();
    mod_clear_game_netplay_hooks_for_tests();
    mod_clear_plugins_for_tests();
    mod_snapshot_registry_clear_for_tests();
    mod_netplay_profile_clear_for_tests();
    func_override_reset();
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_immediate_reset();
    psx_mod_set_draw_distance_clamp(0);
}

uint64_t mod_test_disc_hashes() {
    const char *names[128] = {};
    uint64_t counts[128] = {}, frames[128] = {}, overflow = 0;
    const uint32_t n = psx_mod_counters_snapshot(names, counts, frames, 128, &overflow);
    // The snapshot's count is bounded by 128 again here, so the arrays are not overrun whatever it
    // returns; a counter that is not listed reads as 0.
    for (uint32_t i = 0; i < n && i < 128; i++)
        if (std::string(names[i]) == "startup.disc_hash") return counts[i];
    return 0;
}

void ModRuntimeTest::SetUp() {
    psx_test_boot(&cpu);
    mod_runtime_test_reset();
}

void ModRuntimeTest::TearDown() { mod_runtime_test_reset(); }
