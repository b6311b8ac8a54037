// The loader's reload, index and dispatch counters as the debug server reads them. Main thread.
#include "overlay_cache.h"
#include "overlay_candidates.h"
#include "overlay_debug_services.h"
#include "overlay_dispatch_internal.h"
#include "overlay_loader.h"
#include "overlay_modules.h"

extern "C" {

void overlay_loader_get_reload_debug(int *valid, uint32_t *writes_since_invalid, uint32_t *fn_lo, uint32_t *fn_hi,
                                     uint32_t *crc_live, uint32_t *reval_attempts, uint32_t *reval_crc_miss,
                                     uint32_t *last_reval_crc) {
    const OverlayDispatchCounters &c = overlay_counters();
    const uint32_t crc = *overlay_loader_resident_crc_word();
    if (valid) *valid = overlay_valid_candidate_count();
    if (writes_since_invalid) *writes_since_invalid = (uint32_t)c.self_mod;
    if (fn_lo) *fn_lo = (uint32_t)overlay_candidate_count();
    if (fn_hi) *fn_hi = (uint32_t)overlay_module_count();
    if (crc_live) *crc_live = crc;
    if (reval_attempts) *reval_attempts = (uint32_t)c.rehash;
    if (reval_crc_miss) *reval_crc_miss = (uint32_t)c.rehash_miss;
    if (last_reval_crc) *last_reval_crc = crc;
}

uint64_t overlay_loader_gen_fastpath(void) { return overlay_counters().gen_fastpath; }
int overlay_loader_range_link_count(void) { return overlay_range_link_count(); }
int overlay_loader_range_index_overflow(void) { return overlay_range_index_overflow(); }
int overlay_loader_lazy_manifest_count(void) { return overlay_lazy_row_count(); }
int overlay_loader_lazy_manifest_overflow(void) { return overlay_lazy_overflow(); }
uint64_t overlay_loader_candidate_overflow(void) { return overlay_dropped_candidate_count(); }
uint64_t overlay_loader_pair_aliases(void) { return overlay_pair_alias_count(); }
uint64_t overlay_loader_segment_alias_interp(void) { return overlay_counters().segment_alias_interp; }
uint64_t overlay_loader_segment_native(void) { return overlay_counters().segment_native; }

}  // extern "C"
