// Loader initialisation and rescans: the tables reset, the identity taken, the data-shard folder
// prepared, the service table filled, the cache scanned, BIOS-resident modules loaded and the
// boot-text warm-up started; then the loader is active.
#include "data_shards.h"
#include "overlay_cache.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_module_services.h"
#include "overlay_modules.h"

extern "C" {

void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t config_hash) {
    overlay_modules_reset();
    overlay_cache_reset();
    if (!overlay_loader_set_identity(cache_dir, game_id, config_hash)) return;
    ds_init(cache_dir, game_id);
    overlay_loader_callbacks();
    overlay_irq_policy_init();
    overlay_dispatch_init();
    overlay_cache_scan();
    load_bios_resident_shards();
    overlay_image_warm_seed_boot_text();
    overlay_loader_set_active();
}

// Kept for the autocompile, which rescans after a compile run.
void overlay_loader_rescan(void) {
    if (!overlay_loader_is_active() || overlay_loader_loads_held()) return;
    overlay_cache_scan();
    load_bios_resident_shards();
    overlay_loader_clear_lazy_miss();
}

}  // extern "C"
