// BIOS-resident modules, loaded eagerly after every scan: those marked resident whose manifest
// was indexed whole and that are neither suppressed nor loaded yet. Their functions are still
// checked against guest memory before every use.
#include "host_span.h"
#include "overlay_cache.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"

void load_bios_resident_shards(void) {
    int modules = 0, candidates = 0;
    for (int i = 0; i < overlay_cache_count(); i++) {
        const OverlayCacheEntry &e = *overlay_cache_entry(i);
        if (!e.bios_resident || e.function_count <= 0 || e.function_count != e.indexed_count || e.suppressed ||
            overlay_cache_entry_loaded(i))
            continue;
        const uint64_t span = host_span_begin();
        const int r = load_one_dll_impl(e.path, nullptr);
        host_span_end(HOST_SPAN_DLL_REGISTER, span, r);
        if (r > 0) {
            modules++;
            candidates += r;
        }
    }
    if (modules) overlay_loader_note("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", modules, candidates);
}
