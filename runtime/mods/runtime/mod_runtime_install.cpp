// The mod runtime's install step: the core's mod hooks point at the guest hooks, the sites and
// the plug-in call context, compiled modules' service table gets the same targets, and the
// drive's image reader asks the mods' view of the disc.
#include "game_config.h"
#include "gpu_mod_hooks.h"
#include "mod_disc_view.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_gpu.h"
#include "mod_runtime_internal.h"
#include "overlay_module_services.h"
#include "psx_install.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_mod_sites.h"
#include "ws_engine.h"
#include "text_xlate.h"

namespace {
int clamp_site(uint32_t pc, uint32_t instruction, uint32_t *reg, int32_t *max) {
    const DrawDistanceClampSite *site = psx_draw_distance_clamp_find(pc, instruction);
    if (!site) return 0;
    *reg = site->reg;
    *max = site->max;
    return 1;
}

uint32_t module_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address) {
    return PSXZorvekV4::mod_hooks_memory_address(cpu, pc, word, address);
}
uint8_t module_immediate_select(uint32_t group) { return (uint8_t)psx_mod_immediate_select(group); }
}  // namespace

// The dispatch watch costs every dispatch its trace step: it is on only while the boot check waits.
void PSXZorvekV4::mod_runtime_watch_dispatch(bool on) {
    PsxModHooks h = g_psx_hooks.mods;
    h.dispatched = on ? mod_runtime_on_dispatch : nullptr;
    psx_set_mod_hooks(&h);
}

void psx_mods_install(void) {
    using namespace PSXZorvekV4;
    // Named here so that a program keeps the built-in plug-ins, which register before main.
    void (*volatile builtins)(void) = psx_register_builtin_plugins;
    (void)builtins;
    PsxModHooks h;
    h.dispatched = mod_hooks_entry_watched() ? mod_runtime_on_dispatch : nullptr;
    h.guest_function = mod_hooks_guest_function;
    h.function_entry = mod_hooks_function_entry;
    h.instruction = mod_hooks_instruction;
    h.memory_address = mod_hooks_memory_address;
    h.immediate_patch = psx_mod_immediate_patch;
    h.clamp = clamp_site;
    h.entry_context_save = mod_runtime_function_entry_context_save;
    h.entry_context_restore = mod_runtime_function_entry_context_restore;
    h.function_entry_active = psx_mod_function_entry_active;
    h.host_output_scope = psx_mod_host_output_scope;
    h.text_dispatched = text_xlate_dispatch_hook();
    psx_set_mod_hooks(&h);
    mod_hooks_read_offline_probe();
    text_xlate_hooks_installed();
    const OverlayModServices modules = {mod_hooks_function_entry_only, mod_hooks_instruction, module_memory_address,
                                        module_immediate_select, psx_mod_try_function_replacement};
    overlay_services_set_mods(&modules);
    GpuModHooks gpu{};
    gpu.vblank = mod_runtime_vblank_hook();
    gpu.texture_bank = mod_texture_packet_bank;
    gpu.texture_precision = mod_texture_packet_precision;
    gpu.vram_upload = text_xlate_vram_upload;
    gpu_set_mod_hooks(&gpu);
    gpu_ws_set_counter_sink(psx_mod_counter_add);
    const PsxModDiscView disc = {mod_runtime_disc_sector_count, mod_runtime_disc_extent_start,
                                 mod_runtime_read_disc_extent,  mod_runtime_patch_disc_sector,
                                 mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
                                 mod_runtime_read_cdda_sector};
    psx_set_mod_disc_view(&disc);
}
