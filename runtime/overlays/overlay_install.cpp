// The overlay loader's install: its entries of the compiled modules' service table, the mod
// runtime's entries as neutral targets until the mod runtime offers its own, and what the core
// asks of it through PsxOverlayHooks.
#include "overlay_debug_services.h"
#include "overlay_loader.h"
#include "overlay_module_services.h"
#include "overlay_modules.h"
#include "psx_core_hooks.h"
#include "psx_install.h"

namespace {

uint32_t loading(void) { return overlay_loader_native_inprogress(); }

}  // namespace

extern "C" void psx_overlays_install(void) {
    static const OverlayLoaderServices kLoader = {overlay_dispatch_call_probed, overlay_ci_wrapper, overlay_ci_at_wrapper,
                                                  overlay_cpu_charge, psx_native_bad_entry};
    overlay_services_set_loader(&kLoader);
    if (!overlay_services_mods_offered()) overlay_services_set_mods(overlay_mod_targets_neutral());
    PsxOverlayHooks hooks = g_psx_hooks.overlays;
    hooks.loading = loading;
    hooks.is_candidate = overlay_loader_is_candidate_entry;
    psx_set_overlay_hooks(&hooks);
}
