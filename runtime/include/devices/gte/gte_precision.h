// The GTE's precision timeline: the geometry generation, speculation, checkpoints of render
// passes, the geometry-correction cache of precise screen positions, the frame-generation
// source table and the replay sandbox.
#pragma once
#include <cstdint>

#include "gte.h"
#include "pgxp_render.h"

// Timeline and speculation.
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int gte_precision_speculative_active(void);
void gte_precision_store_word(uint32_t address, uint32_t reg);
uint32_t gte_geometry_generation(void);
void gte_geometry_generation_bump(void);

// Geometry correction.
void gte_geometry_correction_set(int on);
int gte_geometry_correction_on(void);   // gte_geometry_correction_enabled without the draw-path surface
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *unrecorded, uint32_t *ambiguous);
int gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y);
// Records the precise position X, Y (16.16) of a projection to the packed screen word sxy.
void gte_geometry_correction_record(uint32_t sxy, int64_t x, int64_t y);

// Checkpoints of render passes.
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

// Frame-generation sources.
void gte_fg_source_switch(int on);
int gte_fg_source_find(uint32_t sxy, GteFgSource out[2]);
void gte_fg_source_note(const PSXZorvek::GTE::GTEState *g, int vertex, uint32_t sxy, uint32_t site);

// The overlay loader's shadow comparison, asked by the exact NCLIP paths (null: none runs).
void gte_set_overlay_shadow_diff(int (*active)(void));

// Replay sandbox.
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
int gte_replay_sandbox_active(void);

// Offered diagnostics that keep nothing.
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
uint32_t gte_get_exec_count(void);
int gte_rtp_ring_dump_json(char *buffer, int size);
int gte_latch_dump_json(char *buffer, int size);
int gte_intpl_ring_dump_json(char *buffer, int size);
int gte_fstat_dump_json(char *buffer, int size);

// Test hooks: the generation and the cache's existence.
void gte_test_set_geometry_generation(uint32_t generation);
int gte_test_geometry_cache_allocated(void);
