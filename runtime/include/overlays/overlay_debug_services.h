// What the debug server asks of the overlay machinery beyond the loader's own interface
// (overlay_loader.h): the call-site probe, reload and index diagnostics, the fingerprint ring as a
// stream, the capture, the autocapture, the compile backend and the code provider. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "autocompile.h"
#include "overlay_capture.h"
#include "overlay_loader.h"

extern "C" {

// The call-site probe: armed on the address masked to 29 bits with its results reset; the
// results are probe address, hits, chosen address, candidate index, range count, CRC match,
// outcome and candidates in range (any pointer may be null).
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t *probe, uint64_t *count, uint32_t *chosen, int *index, int *ranges,
                                  int *crc_match, int *outcome, int *in_range);
// Valid count, writes since invalidation, candidate count, module count, last CRC, rehashes,
// rehash misses, last revalidation CRC.
void overlay_loader_get_reload_debug(int *valid, uint32_t *writes_since_invalid, uint32_t *fn_lo, uint32_t *fn_hi,
                                     uint32_t *crc_live, uint32_t *reval_attempts, uint32_t *reval_crc_miss,
                                     uint32_t *last_reval_crc);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
// Overlay images warmed and still pending.
void overlay_image_warm_counts(int *loaded, int *pending);

// The on-demand index around pc as JSON into buffer: the length written.
int overlay_loader_dump_lazy_at(uint32_t pc, char *buffer, size_t size);

// The autocapture (the capture itself: overlay_capture.h).
void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_pressure);
void overlay_autocapture_get_futility(uint32_t *backoff_mult, uint32_t *futile_skips);
void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job_pending,
                                   uint32_t *write_job_attempts, int *provider_pending, uint32_t *provider_attempts);
uint64_t overlay_autocapture_ms_since_sample(void);
const char *overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_last_insns_delta(void);

// The code provider (never null; the built-in one is "gcc", the compile backend of
// autocompile.h).
struct OverlayCodeProvider {
    const char *name;
    int (*configured)(void);
    int (*request)(void);   // starts a compile run: non-zero when one was started
    int (*busy)(void);
    void (*poll_main)(void);
};
const OverlayCodeProvider *code_provider_active(void);

// The dirty-RAM dispatch's question (the core's overlay hooks): 1 when phys is the entry of a
// registered candidate, or the address a test named.
int overlay_loader_is_candidate_entry(uint32_t phys);
// Tests: names phys (physical) a candidate's entry; 0 names none.
void overlay_loader_test_name_candidate(uint32_t phys);

}  // extern "C"
