// PGXP: precise shadows of guest values that carry screen or model coordinates, kept beside
// guest memory, the CPU registers and the GTE registers, and moved along by the interpreter's
// CPU hooks and the GTE. Guest thread only; no locks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu_state.h"

extern "C" {
// Host and DMA stores drop the precise value of the word they overwrite.
void pgxp_invalidate_word(uint32_t address);
}

enum : uint16_t {
    PGXP_FLAG_X = 0x01,
    PGXP_FLAG_Y = 0x02,
    PGXP_FLAG_Z = 0x04,
    PGXP_FLAG_PROJ = 0x08,
    PGXP_FLAG_X_LOOSE = 0x10,
    PGXP_FLAG_Y_LOOSE = 0x20,
    PGXP_FLAG_UNCLAMPED = 0x40,
};

// The shadow of one 32-bit value: halves in signed 16.16, depth, validity, the guest word it
// describes and the generation it was written in (0 = invalid).
struct PGXPValue {
    int32_t x, y;
    uint16_t z, flags;
    uint32_t value;
    uint32_t generation;
    float projection[4];   // the third float is the view depth (also the unclamped depth)
};
static_assert(sizeof(PGXPValue) == 36);

// CPU-mode shadow of a whole 32-bit word at double precision.
struct PgxpScalar {
    double value;
    uint32_t word, generation;
};

struct PgxpStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
        depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
        tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected, word_lookups,
        word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};
static_assert(sizeof(PgxpStats) == 27 * 8);

struct PgxpStoreEvent {
    uint64_t seq;
    uint32_t frame, pc, address, value;
    uint8_t op, reg, src_live, zero;
    uint16_t src_flags, dst_flags;
    int32_t x, y;
};

struct PgxpWordMiss {
    uint64_t seq;
    uint32_t address, packet, shadow;
    uint8_t flags, live, reason, spare;
};

struct PgxpWordShadow {
    uint32_t address, value, generation, current;
    int32_t x, y;
    uint16_t z, flags;
    float projection[4];
};

constexpr uint32_t PGXP_STORE_RING_SIZE = 0x40000;
constexpr uint32_t PGXP_WORD_MISS_RING_SIZE = 8192;
constexpr uint32_t PGXP_MEMORY_ENTRIES = 0x440000;

// The one flag every hook tests first: enabled and not suppressed.
extern uint32_t g_pgxp_active;

// Shadow spaces, invalidation, capture and restore, diagnostics.
void pgxp_invalidate_all(void);
int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PgxpWordShadow *out);
int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PgxpWordShadow *rec);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PgxpWordShadow *rec);
int pgxp_debug_shadow(int32_t space, uint32_t key, int32_t *current, int32_t *value, int32_t *flags, int32_t *x,
                      int32_t *y, int16_t *z);
void pgxp_get_stats(PgxpStats *out);
uint64_t pgxp_store_ring(PgxpStoreEvent **out, uint32_t *out_capacity);
uint64_t pgxp_word_miss_ring(PgxpWordMiss **out, uint32_t *out_capacity);
void pgxp_set_trace_sources(const uint32_t *pc, const int32_t *frame);

// CPU hooks of the interpreter and of compiled overlay modules, called after the instruction
// took effect. Each returns at once while g_pgxp_active is clear.
extern "C" {
void psx_pgxp_load(CPUState *cpu, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState *cpu, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState *cpu, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState *cpu, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value,
                     uint32_t rt_value);
void psx_pgxp_cop2(CPUState *cpu, uint32_t instruction, uint32_t value, uint32_t address);
}

// The five hooks in the order compiled overlay modules receive them.
struct PgxpHooksTable {
    void (*load)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*store)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*alu)(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*muldiv)(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*cop2)(CPUState *, uint32_t, uint32_t, uint32_t);
};
extern "C" const PgxpHooksTable pgxp_hooks_table;

// Settings (pgxp_set_enabled and pgxp_set_projection_tracking are in pgxp_render.h).
uint32_t pgxp_enabled(void);
uint32_t pgxp_active(void);
uint32_t pgxp_set_cpu_mode(int32_t on);
uint32_t pgxp_cpu_mode(void);
uint32_t pgxp_projection_tracking(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
uint32_t pgxp_set_position_fallback(int32_t on);
uint32_t pgxp_position_fallback(void);
uint32_t pgxp_set_preserve_projection(int32_t on);
uint32_t pgxp_preserve_projection(void);
uint32_t pgxp_set_culling(int32_t on);
uint32_t pgxp_culling(void);

// Suppression around speculative GTE work and replays.
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);

// Mod requests.
void pgxp_mod_request(int32_t want, int32_t cpu_mode, int32_t culling);
int32_t pgxp_mod_requested(int32_t *cpu, int32_t *cull);
extern "C" void psx_pgxp_session_reset(void);

// Session arm from the game's settings, mod requests and the environment.
struct PsxPgxpSessionConfig {
    int32_t geometry_correction, perspective_texturing, pgxp_cpu_mode;
    float tolerance;
    int32_t position_fallback;
    uint32_t tolerance_set, position_fallback_set, preserve_projection, mod_only, netplay;
};
struct PsxPgxpSession {
    uint32_t geometry_correction, texture_correction, cpu_mode, culling;
};
struct PsxPgxpSessionInputs {
    int32_t cfg_geometry_correction, cfg_perspective_texturing, cfg_cpu_mode;
    int32_t env_geometry_correction, env_perspective_texturing, env_cpu_mode, env_culling;   // -1 unset
    int32_t mod_want, mod_cpu_mode, mod_culling;
    int32_t mod_only, netplay;
};
PsxPgxpSession psx_pgxp_session_arm(const PsxPgxpSessionConfig *cfg, PsxPgxpSessionInputs *inputs);

// Checkpoints of render passes (through gte_precision_checkpoint_begin/rollback).
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

// Ordering-table address notes offered to mods.
void psx_vq_note_wood_batch_ot(uint32_t address);
void psx_vq_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_vq_wood_batch_ot(void);

// Precise vertices beyond pgxp_render.h.
int pgxp_load_projection(uint32_t address, uint32_t word, void *out);
uint64_t pgxp_tri_ring(struct PgxpTriangleDetail **out, uint32_t *out_capacity);

// Test hooks (test harness and debug server).
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, int32_t z, int32_t current);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
uint32_t pgxp_test_suppress_depth(void);
uint32_t pgxp_test_active(void);
// Seeds the memory shadow of one word (allocating it as an enable would); test harness only.
int pgxp_test_seed_word(uint32_t address, const PGXPValue *shadow);
// Reads the shadow of a CPU register (0..33) or of a memory word; 0 when there is none.
int pgxp_test_get_reg(uint32_t reg, PGXPValue *out);
int pgxp_test_get_word(uint32_t address, PGXPValue *out);
int pgxp_test_get_scalar(uint32_t reg, PgxpScalar *out);
// The tag byte of a CPU register (0..33); the shadow and scalar of a GTE data (ctrl 0) or
// control register (0..31). 0 when out of range.
int pgxp_test_get_tag(uint32_t reg, uint8_t *out);
int pgxp_test_get_gte(int32_t ctrl, uint32_t reg, PGXPValue *out, PgxpScalar *scalar);
// Replaces the allocator of the large buffers (null restores calloc); test harness only.
void pgxp_test_set_allocator(void *(*alloc)(size_t count, size_t size));
// 1 when the buffer has been allocated: 0 memory shadow, 1 store ring, 2 journal bitmap.
int pgxp_test_buffer_allocated(int which);
