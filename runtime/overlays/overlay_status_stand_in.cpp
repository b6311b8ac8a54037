// Stand-in for the loader's reload, range-index and warm-image diagnostics until the loader
// keeps them: every counter is 0.
#include <initializer_list>

#include "overlay_debug_services.h"

extern "C" {

// Each output is optional: a null pointer is skipped, so a caller can ask for one count alone.
void overlay_image_warm_counts(int *loaded, int *pending) {
    if (loaded) *loaded = 0;
    if (pending) *pending = 0;
}

// Every output may be null on its own, and those given are overwritten, so no caller reads an
// uninitialised value back.
void overlay_loader_get_reload_debug(int *valid, uint32_t *writes_since_invalid, uint32_t *fn_lo, uint32_t *fn_hi,
                                     uint32_t *crc_live, uint32_t *reval_attempts, uint32_t *reval_crc_miss,
                                     uint32_t *last_reval_crc) {
    if (valid) *valid = 0;
    // The seven uint32_t outputs share one type and fit a single list of pointers; valid is an int
    // and has to be cleared apart from them.
    for (uint32_t *p : {writes_since_invalid, fn_lo, fn_hi, crc_live, reval_attempts, reval_crc_miss, last_reval_crc})
        if (p) *p = 0;
}

uint64_t overlay_loader_gen_fastpath(void) { return 0; }
int overlay_loader_range_link_count(void) { return 0; }
int overlay_loader_range_index_overflow(void) { return 0; }
int overlay_loader_lazy_manifest_count(void) { return 0; }
int overlay_loader_lazy_manifest_overflow(void) { return 0; }
uint64_t overlay_loader_candidate_overflow(void) { return 0; }
uint64_t overlay_loader_pair_aliases(void) { return 0; }
uint64_t overlay_loader_segment_alias_interp(void) { return 0; }
uint64_t overlay_loader_segment_native(void) { return 0; }

}  // extern "C"
