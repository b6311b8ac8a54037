// Stand-in for the loader's status, counters and dumps until compiled overlay functions run in
// place of the interpreter: the cache identity, activity and registered count are the loader's
// own; every native-run counter is 0 and every dump is empty in its form.
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "overlay_debug_services.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"

namespace {

// Text into a buffer of size (cut, terminated); nothing for a null buffer.
void copy_text(char *out, size_t size, const char *text) {
    if (out && size) std::snprintf(out, size, "%s", text);
}

// Writes text and returns its length as written (cut at size - 1).
int put(char *buffer, size_t size, const char *text) {
    if (!buffer || !size) return 0;
    const int n = std::snprintf(buffer, size, "%s", text);
    return n < 0 ? 0 : (size_t)n >= size ? (int)size - 1 : n;
}

}  // namespace

extern "C" {

void overlay_image_warm_counts(int *loaded, int *pending) {
    if (loaded) *loaded = 0;
    if (pending) *pending = 0;
}

void overlay_loader_get_status(int *active, int *valid_count, int *regions_checked, char *cache_dir,
                               size_t cache_dir_size, char *game_id, size_t game_id_size, uint32_t *, int,
                               int *region_count, uint32_t *last_crc, int *file_found) {
    if (active) *active = overlay_loader_is_active();
    if (valid_count) *valid_count = overlay_loader_registered_count();
    if (regions_checked) *regions_checked = 0;
    copy_text(cache_dir, cache_dir_size, overlay_loader_cache_dir());
    copy_text(game_id, game_id_size, overlay_loader_game_id());
    if (region_count) *region_count = 0;
    if (last_crc) *last_crc = 0;
    if (file_found) *file_found = 0;
}

void overlay_loader_get_counters(int *loads, int *invalidations, int *unregistered, uint64_t *native,
                                 uint64_t *interp_fallback, uint64_t *stale_blocked, uint32_t *last_write_pc,
                                 uint32_t *last_write_addr, uint32_t *last_write_size, int *regions,
                                 int *revalidations) {
    for (int *p : {loads, invalidations, unregistered, revalidations})
        if (p) *p = 0;
    for (uint64_t *p : {native, interp_fallback, stale_blocked})
        if (p) *p = 0;
    for (uint32_t *p : {last_write_pc, last_write_addr, last_write_size})
        if (p) *p = 0;
    if (regions) *regions = overlay_loader_registered_count();
}

void overlay_loader_get_reload_debug(int *valid, uint32_t *writes_since_invalid, uint32_t *fn_lo, uint32_t *fn_hi,
                                     uint32_t *crc_live, uint32_t *reval_attempts, uint32_t *reval_crc_miss,
                                     uint32_t *last_reval_crc) {
    if (valid) *valid = 0;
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
int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

int overlay_loader_dump_shadow(char *buffer, size_t size) {
    const int diff = overlay_loader_diff_mode(), native = overlay_loader_native_exec();
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"diff_mode\":%d,\"shadow_calls\":0,\"divergences\":0,\"skipped_device\":0,\"interior_gated\":0,"
                  "\"in_shadow\":0,\"native_exec\":%d,\"escapes\":0,\"escapes_native\":0,\"records\":[]}",
                  diff, native);
    return put(buffer, size, text);
}

int overlay_loader_dump_shadow_detail(char *buffer, size_t size) {
    return put(buffer, size,
               "{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[],\"hi\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"},"
               "\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
}

int overlay_loader_dump_native_ring(char *buffer, size_t size) {
    const int native = overlay_loader_native_exec();
    char text[160];
    std::snprintf(text, sizeof text, "{\"native_exec\":%d,\"calls_total\":0,\"would_run\":0,\"in_progress\":\"0x%08X\",\"recent\":[]}",
                  native, overlay_loader_native_inprogress());
    return put(buffer, size, text);
}

int overlay_loader_dump_lazy_at(uint32_t, char *buffer, size_t size) {
    return put(buffer, size, "{\"recovered_region\":0,\"entries\":[]}");
}

long overlay_loader_write_fp_stream(FILE *f) { return std::fputs("[\n]\n", f) < 0 ? -1 : 0; }

}  // extern "C"
