// PGXP shadow spaces: the memory shadow and the register arrays, the generation that
// invalidates them all at once, the checkpoint journal, capture and restore of one word,
// the diagnostic rings, and the settings with suppression.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pgxp_internal.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"

// What the store ring notes while no trace source is set.
const uint32_t s_no_trace_pc = 0;
const int32_t s_no_trace_frame = 0;

PgxpState s_pgxp = [] {
    PgxpState s{};
    s.generation = 1;
    s.trace_pc = &s_no_trace_pc;
    s.trace_frame = &s_no_trace_frame;
    s.tolerance = 0.5f;
    s.position_fallback = 1;
    return s;
}();
uint32_t g_pgxp_active = 0;

namespace {
constexpr uint32_t kJournalBits = PGXP_MEMORY_ENTRIES + 256;

struct JournalEntry {
    PGXPValue *entry;
    uint32_t bit;
    PGXPValue saved;
};

struct Checkpoint {
    uint32_t depth;
    uint8_t *bitmap;                   // kJournalBits bits, allocated at the first checkpoint
    JournalEntry *log;
    uint32_t count, capacity;
    PGXPValue *memory_at_begin;
    uint32_t lossy;
    PGXPValue cpu[34], gte_data[32], gte_ctrl[32];
    PgxpScalar cpu_s[34], gte_data_s[32], gte_ctrl_s[32];
    uint32_t generation, suppress_depth, deferred;
};
Checkpoint s_ckpt;

void *(*s_alloc)(size_t, size_t) = nullptr;

void wipe_all(void) {
    if (s_pgxp.memory) std::memset(s_pgxp.memory, 0, sizeof(PGXPValue) * PGXP_MEMORY_ENTRIES);
    std::memset(s_pgxp.scratch, 0, sizeof s_pgxp.scratch);
    std::memset(s_pgxp.cpu, 0, sizeof s_pgxp.cpu);
    std::memset(s_pgxp.gte_data, 0, sizeof s_pgxp.gte_data);
    std::memset(s_pgxp.gte_ctrl, 0, sizeof s_pgxp.gte_ctrl);
    std::memset(s_pgxp.cpu_s, 0, sizeof s_pgxp.cpu_s);
    std::memset(s_pgxp.gte_data_s, 0, sizeof s_pgxp.gte_data_s);
    std::memset(s_pgxp.gte_ctrl_s, 0, sizeof s_pgxp.gte_ctrl_s);
    std::memset(s_pgxp.cpu_tag, 0, sizeof s_pgxp.cpu_tag);
    std::memset(s_pgxp.cpu_compact, 0, sizeof s_pgxp.cpu_compact);
}

void update_active(void) { g_pgxp_active = s_pgxp.enabled && s_pgxp.suppress_depth == 0; }

uint32_t journal_bit(const PGXPValue *entry) {
    if (entry >= s_pgxp.scratch && entry < s_pgxp.scratch + 256)
        return PGXP_MEMORY_ENTRIES + uint32_t(entry - s_pgxp.scratch);
    return uint32_t(entry - s_pgxp.memory);
}

// Normalised physical address of a word with a capturable shadow, or 0xFFFFFFFF.
uint32_t capture_address(uint32_t address) {
    if ((address & 3) || address > 0xBFFFFFFFu) return 0xFFFFFFFFu;
    const uint32_t p = address & 0x1FFFFFFFu;
    if ((address & 0x1F800000u) == 0) return p & g_psx_ram_mask;
    if ((p & ~0x3FFu) == 0x1F800000u) return p;
    if (p >= 0x00800000u && p <= 0x00FFFFFFu && psx_mod_gpu_dma_memory_contains(address, 4)) return p;
    return 0xFFFFFFFFu;
}

int restore_common(uint32_t address, uint32_t value, const PgxpWordShadow *rec, bool relocated) {
    if (!rec || !s_ckpt.depth || s_ckpt.lossy) return 0;
    const uint32_t norm = capture_address(address);
    if (norm == 0xFFFFFFFFu) return 0;
    if (capture_address(rec->address) != rec->address) return 0;
    if (!relocated && rec->address != norm) return 0;
    if (rec->value != value || rec->current > 1 || rec->generation != s_ckpt.generation) return 0;
    if (rec->current && !s_pgxp.enabled) return 0;
    PGXPValue *e = pgxp_locate(address);
    if (!e) return rec->current ? 0 : 1;
    pgxp_journal(e);
    if (s_ckpt.lossy) return 0;
    if (!rec->current) {
        *e = PGXPValue{};
        return 1;
    }
    e->x = rec->x;
    e->y = rec->y;
    e->z = rec->z;
    e->flags = rec->flags;
    std::memcpy(e->projection, rec->projection, sizeof e->projection);
    e->value = rec->value;
    e->generation = s_pgxp.generation;
    return 1;
}
}  // namespace

void *pgxp_big_alloc(size_t count, size_t size) { return s_alloc ? s_alloc(count, size) : std::calloc(count, size); }
void pgxp_test_set_allocator(void *(*alloc)(size_t, size_t)) { s_alloc = alloc; }
int pgxp_test_buffer_allocated(int which) {
    switch (which) {
    case 0: return s_pgxp.memory != nullptr;
    case 1: return s_pgxp.store_ring != nullptr;
    case 2: return s_ckpt.bitmap != nullptr;
    default: return 0;
    }
}

void pgxp_journal_entry(PGXPValue *entry) {
    if (!s_ckpt.depth) return;
    if (s_ckpt.lossy || !s_ckpt.bitmap || s_ckpt.memory_at_begin != s_pgxp.memory) {
        s_ckpt.lossy = 1;
        return;
    }
    const uint32_t bit = journal_bit(entry);
    if (s_ckpt.bitmap[bit >> 3] & (1u << (bit & 7))) return;
    if (s_ckpt.count == s_ckpt.capacity) {
        const uint32_t cap = s_ckpt.capacity ? s_ckpt.capacity * 2 : 65536;
        void *grown = s_alloc ? s_alloc(cap, sizeof(JournalEntry)) : std::realloc(s_ckpt.log, cap * sizeof(JournalEntry));
        if (!grown) {
            s_ckpt.lossy = 1;
            return;
        }
        if (s_alloc) {
            if (s_ckpt.log) std::memcpy(grown, s_ckpt.log, s_ckpt.count * sizeof(JournalEntry));
            std::free(s_ckpt.log);
        }
        s_ckpt.log = static_cast<JournalEntry *>(grown);
        s_ckpt.capacity = cap;
    }
    s_ckpt.bitmap[bit >> 3] |= uint8_t(1u << (bit & 7));
    s_ckpt.log[s_ckpt.count++] = JournalEntry{entry, bit, *entry};
}

int pgxp_checkpoint_open(void) { return s_ckpt.depth != 0; }

bool pgxp_tolerance_ok(float d, bool loose, float tolerance) {
    if (!loose) return std::fabs(d) <= tolerance;
    if (d >= 0.0f && d <= 1.0f) return true;
    return d < 0.0f ? -d <= tolerance : d - 1.0f <= tolerance;
}

void pgxp_regs_expand(void) {
    for (uint32_t r = 0; r < 34; r++) pgxp_reg_full(r);
}

// Recomputes the CPU register tags from the records (after a rollback or a generation set).
static void pgxp_cpu_tags_rebuild(void) {
    pgxp_regs_full();
    for (uint32_t r = 0; r < 34; r++) {
        const PGXPValue &v = s_pgxp.cpu[r];
        uint8_t tag = 0;
        if (r && pgxp_current(v) && !pgxp_carries_nothing(v)) {
            tag |= PGXP_TAG_LIVE;
            if (pgxp_exact_fields(v.value, v.x, v.y, v.flags)) tag |= PGXP_TAG_EXACT;
        }
        if (r && pgxp_current(v) && (v.flags & (PGXP_FLAG_X | PGXP_FLAG_Y)) == (PGXP_FLAG_X | PGXP_FLAG_Y)) tag |= PGXP_TAG_XY;
        if (r && pgxp_scalar_current(s_pgxp.cpu_s[r])) tag |= PGXP_TAG_SCALAR;
        s_pgxp.cpu_tag[r] = tag;
    }
}

void pgxp_advance_generation(void) {
    if (s_pgxp.suppress_depth) {
        s_pgxp.deferred_invalidation = 1;
        return;
    }
    pgxp_regs_settle();   // deferred registers are current for the generation they were written in
    std::memset(s_pgxp.cpu_tag, 0, sizeof s_pgxp.cpu_tag);
    if (++s_pgxp.generation == 0) {
        wipe_all();
        s_pgxp.generation = 1;
        if (s_ckpt.depth) s_ckpt.lossy = 1;
    }
}

void pgxp_invalidate_all(void) { pgxp_advance_generation(); }

extern "C" void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp_active) return;
    PGXPValue *e = pgxp_locate(address);
    if (!e) return;
    pgxp_journal(e);
    e->generation = 0;
}

int pgxp_alloc_on_enable(void) {
    if (!s_pgxp.store_ring)
        s_pgxp.store_ring = static_cast<PgxpStoreEvent *>(pgxp_big_alloc(PGXP_STORE_RING_SIZE, sizeof(PgxpStoreEvent)));
    if (s_pgxp.store_ring && !s_pgxp.store_short) {
        s_pgxp.store_short = static_cast<uint64_t *>(pgxp_big_alloc(PGXP_STORE_RING_SIZE, sizeof(uint64_t)));
        s_pgxp.store_short_reg = s_pgxp.store_short ? static_cast<uint8_t *>(pgxp_big_alloc(PGXP_STORE_RING_SIZE, 1)) : nullptr;
        if (!s_pgxp.store_short_reg) {
            std::free(s_pgxp.store_short);
            s_pgxp.store_short = nullptr;
        }
        s_pgxp.store_short_from = s_pgxp.store_seq;   // every store before is written in full
    }
    if (!s_pgxp.memory)
        s_pgxp.memory = static_cast<PGXPValue *>(pgxp_big_alloc(PGXP_MEMORY_ENTRIES, sizeof(PGXPValue)));
    return s_pgxp.memory != nullptr;
}

void pgxp_core_set_enabled(int32_t on) {
    bool want = on != 0;
    if (want) {
        const bool had = s_pgxp.memory != nullptr;
        if (!pgxp_alloc_on_enable()) {
            if (!s_pgxp.enabled) return;
            want = false;
        } else if (had && s_pgxp.enabled) {
            return;
        }
    }
    if (!want && !s_pgxp.enabled) return;
    s_pgxp.enabled = want;
    if (s_pgxp.suppress_depth) {
        s_pgxp.deferred_invalidation = 1;
        g_pgxp_active = 0;
        return;
    }
    pgxp_advance_generation();
    update_active();
}

void pgxp_core_set_projection_tracking(int32_t on) {
    const uint32_t v = on != 0;
    if (v == s_pgxp.projection_tracking) return;
    s_pgxp.projection_tracking = v;
    pgxp_advance_generation();
}

uint32_t pgxp_enabled(void) { return s_pgxp.enabled; }
uint32_t pgxp_active(void) { return g_pgxp_active; }
uint32_t pgxp_set_cpu_mode(int32_t on) { return s_pgxp.cpu_mode = on != 0; }
uint32_t pgxp_cpu_mode(void) { return s_pgxp.cpu_mode; }
uint32_t pgxp_projection_tracking(void) { return s_pgxp.projection_tracking; }
void pgxp_set_tolerance(float t) { s_pgxp.tolerance = t; }
float pgxp_tolerance(void) { return s_pgxp.tolerance; }
namespace {
void refresh_projection_watch(void) {
    s_pgxp.projection_watched = s_pgxp.projection_watch_always | (s_pgxp.projection_watch_with_fallback & s_pgxp.position_fallback);
}
}  // namespace

uint32_t pgxp_position_fallback(void) { return s_pgxp.position_fallback; }

uint32_t pgxp_set_position_fallback(int32_t on) {
    s_pgxp.position_fallback = on != 0;
    refresh_projection_watch();
    return s_pgxp.position_fallback;
}

void pgxp_set_projection_watch(uint32_t always, uint32_t with_fallback) {
    s_pgxp.projection_watch_always = always != 0;
    s_pgxp.projection_watch_with_fallback = with_fallback != 0;
    refresh_projection_watch();
}
uint32_t pgxp_set_preserve_projection(int32_t on) { return s_pgxp.preserve_projection = on != 0; }
uint32_t pgxp_preserve_projection(void) { return s_pgxp.preserve_projection; }
uint32_t pgxp_set_culling(int32_t on) { return s_pgxp.culling = on != 0; }
uint32_t pgxp_culling(void) { return s_pgxp.culling; }

void pgxp_suppress_begin(void) {
    s_pgxp.suppress_depth++;
    g_pgxp_active = 0;
}

void pgxp_suppress_end(void) {
    if (!s_pgxp.suppress_depth) return;
    if (--s_pgxp.suppress_depth == 0) {
        if (s_pgxp.deferred_invalidation) {
            s_pgxp.deferred_invalidation = 0;
            pgxp_advance_generation();
        }
        update_active();
    }
}

void pgxp_checkpoint_begin(void) {
    if (s_ckpt.depth++) return;
    s_pgxp.journaling = 1;
    s_ckpt.lossy = 0;
    if (!s_ckpt.bitmap) {
        s_ckpt.bitmap = static_cast<uint8_t *>(pgxp_big_alloc(kJournalBits / 8, 1));
        if (!s_ckpt.bitmap) s_ckpt.lossy = 1;
    }
    s_ckpt.count = 0;
    s_ckpt.memory_at_begin = s_pgxp.memory;
    pgxp_regs_full();
    std::memcpy(s_ckpt.cpu, s_pgxp.cpu, sizeof s_ckpt.cpu);
    std::memcpy(s_ckpt.gte_data, s_pgxp.gte_data, sizeof s_ckpt.gte_data);
    std::memcpy(s_ckpt.gte_ctrl, s_pgxp.gte_ctrl, sizeof s_ckpt.gte_ctrl);
    std::memcpy(s_ckpt.cpu_s, s_pgxp.cpu_s, sizeof s_ckpt.cpu_s);
    std::memcpy(s_ckpt.gte_data_s, s_pgxp.gte_data_s, sizeof s_ckpt.gte_data_s);
    std::memcpy(s_ckpt.gte_ctrl_s, s_pgxp.gte_ctrl_s, sizeof s_ckpt.gte_ctrl_s);
    s_ckpt.generation = s_pgxp.generation;
    s_ckpt.suppress_depth = s_pgxp.suppress_depth;
    s_ckpt.deferred = s_pgxp.deferred_invalidation;
}

void pgxp_checkpoint_rollback(void) {
    if (!s_ckpt.depth || --s_ckpt.depth) return;
    s_pgxp.journaling = 0;
    for (uint32_t i = s_ckpt.count; i-- > 0;) {
        const JournalEntry &j = s_ckpt.log[i];
        *j.entry = j.saved;
        s_ckpt.bitmap[j.bit >> 3] &= uint8_t(~(1u << (j.bit & 7)));
    }
    s_ckpt.count = 0;
    std::memcpy(s_pgxp.cpu, s_ckpt.cpu, sizeof s_ckpt.cpu);
    std::memset(s_pgxp.cpu_compact, 0, sizeof s_pgxp.cpu_compact);
    std::memcpy(s_pgxp.gte_data, s_ckpt.gte_data, sizeof s_ckpt.gte_data);
    std::memcpy(s_pgxp.gte_ctrl, s_ckpt.gte_ctrl, sizeof s_ckpt.gte_ctrl);
    std::memcpy(s_pgxp.cpu_s, s_ckpt.cpu_s, sizeof s_ckpt.cpu_s);
    std::memcpy(s_pgxp.gte_data_s, s_ckpt.gte_data_s, sizeof s_ckpt.gte_data_s);
    std::memcpy(s_pgxp.gte_ctrl_s, s_ckpt.gte_ctrl_s, sizeof s_ckpt.gte_ctrl_s);
    s_pgxp.deferred_invalidation = s_ckpt.deferred;
    s_pgxp.generation = s_ckpt.generation;
    s_pgxp.suppress_depth = s_ckpt.suppress_depth;
    pgxp_cpu_tags_rebuild();
    const bool exact = !s_ckpt.lossy && s_ckpt.memory_at_begin == s_pgxp.memory;
    update_active();
    if (!exact) {
        s_ckpt.lossy = 0;
        pgxp_advance_generation();
    }
}

int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PgxpWordShadow *out) {
    if (!out) return 0;
    const uint32_t norm = capture_address(address);
    if (norm == 0xFFFFFFFFu) return 0;
    *out = PgxpWordShadow{};
    out->address = norm;
    out->value = value;
    out->generation = s_pgxp.generation;
    const PGXPValue *e = s_pgxp.enabled ? pgxp_locate(address) : nullptr;
    if (e && pgxp_current(*e) && e->value == value) {
        out->current = 1;
        out->x = e->x;
        out->y = e->y;
        out->z = e->z;
        out->flags = e->flags;
        std::memcpy(out->projection, e->projection, sizeof out->projection);
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PgxpWordShadow *rec) {
    return restore_common(address, value, rec, false);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PgxpWordShadow *rec) {
    return restore_common(address, value, rec, true);
}

int pgxp_debug_shadow(int32_t space, uint32_t key, int32_t *current, int32_t *value, int32_t *flags, int32_t *x,
                      int32_t *y, int16_t *z) {
    const PGXPValue *e = nullptr;
    if (space == 0) e = pgxp_locate(key);
    else if (space == 1 && key < 34) {
        pgxp_regs_full();
        e = &s_pgxp.cpu[key];
    }
    else if (space == 2 && key < 32) e = &s_pgxp.gte_data[key];
    if (!e) return 0;
    if (current) *current = pgxp_current(*e);
    if (value) *value = int32_t(e->value);
    if (flags) *flags = e->flags;
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (z) *z = int16_t(e->z);
    return 1;
}

void pgxp_get_stats(PgxpStats *out) {
    if (out) *out = s_pgxp.stats;
}

// Writes the stores noted in short form out in full (those the ring still holds).
void pgxp_store_ring_settle(void) {
    const uint64_t end = s_pgxp.store_seq;
    if (!s_pgxp.store_short_reg) {
        s_pgxp.store_short_from = end;
        return;
    }
    uint64_t s = s_pgxp.store_short_from;
    if (end - s > PGXP_STORE_RING_SIZE) s = end - PGXP_STORE_RING_SIZE;
    for (; s < end; s++) {
        const uint32_t i = uint32_t(s) & (PGXP_STORE_RING_SIZE - 1);
        if (s_pgxp.store_short_reg[i] == kPgxpStoreFull) continue;
        const uint64_t what = s_pgxp.store_short[i];
        PgxpStoreEvent &e = s_pgxp.store_ring[i];
        e = PgxpStoreEvent{};
        e.seq = s;
        e.address = uint32_t(what);
        e.value = uint32_t(what >> 32);
        e.op = 0x2B;
        e.reg = s_pgxp.store_short_reg[i];
        e.src_live = 1;
        s_pgxp.store_short_reg[i] = kPgxpStoreFull;
    }
    s_pgxp.store_short_from = end;
}

uint64_t pgxp_store_ring(PgxpStoreEvent **out, uint32_t *out_capacity) {
    if (s_pgxp.store_short_from != s_pgxp.store_seq) pgxp_store_ring_settle();
    if (out) *out = s_pgxp.store_ring;
    if (out_capacity) *out_capacity = s_pgxp.store_ring ? PGXP_STORE_RING_SIZE : 0;
    return s_pgxp.store_seq;
}

// Kept for the debug server's renderer diagnostic queries.
uint64_t pgxp_word_miss_ring(PgxpWordMiss **out, uint32_t *out_capacity) {
    if (out) *out = s_pgxp.miss_ring;
    if (out_capacity) *out_capacity = PGXP_WORD_MISS_RING_SIZE;
    return s_pgxp.miss_seq;
}

void pgxp_set_trace_sources(const uint32_t *pc, const int32_t *frame) {
    s_pgxp.traced = pc || frame;
    s_pgxp.trace_pc = pc ? pc : &s_no_trace_pc;
    s_pgxp.trace_frame = frame ? frame : &s_no_trace_frame;
}

void pgxp_note_word_miss(uint32_t address, uint32_t packet, const PGXPValue *shadow, uint8_t reason) {
    const uint64_t seq = s_pgxp.miss_seq++;
    PgxpWordMiss &m = s_pgxp.miss_ring[seq & (PGXP_WORD_MISS_RING_SIZE - 1)];
    m.seq = seq;
    m.address = address;
    m.packet = packet;
    m.shadow = shadow ? shadow->value : 0;
    m.flags = shadow ? uint8_t(shadow->flags) : 0;
    m.live = reason != 1;
    m.reason = reason;
    m.spare = 0;
}

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, int32_t z, int32_t current) {
    if (index > 3) return;
    PGXPValue &v = s_pgxp.gte_data[12 + index];
    v = PGXPValue{};
    v.value = value;
    v.x = x;
    v.y = y;
    v.z = uint16_t(z);
    v.flags = PGXP_FLAG_X | PGXP_FLAG_Y | (uint16_t(z) ? PGXP_FLAG_Z : 0);
    v.generation = current ? s_pgxp.generation : 0;
}

uint32_t pgxp_test_generation(void) { return s_pgxp.generation; }
void pgxp_test_set_generation(uint32_t g) {
    pgxp_regs_settle();
    s_pgxp.generation = g;
    pgxp_cpu_tags_rebuild();
}
uint32_t pgxp_test_suppress_depth(void) { return s_pgxp.suppress_depth; }
// Kept for the debug server's precise geometry commands.
uint32_t pgxp_test_active(void) { return g_pgxp_active; }

int pgxp_test_seed_word(uint32_t address, const PGXPValue *shadow) {
    if (!pgxp_alloc_on_enable()) return 0;
    PGXPValue *e = pgxp_locate(address);
    if (!e || !shadow) return 0;
    pgxp_journal(e);
    *e = *shadow;
    return 1;
}

int pgxp_test_get_word(uint32_t address, PGXPValue *out) {
    const PGXPValue *e = pgxp_locate(address);
    if (!e || !out) return 0;
    *out = *e;
    return 1;
}

int pgxp_test_get_reg(uint32_t reg, PGXPValue *out) {
    if (reg >= 34 || !out) return 0;
    pgxp_regs_full();
    *out = s_pgxp.cpu[reg];
    return 1;
}

int pgxp_test_get_scalar(uint32_t reg, PgxpScalar *out) {
    if (reg >= 34 || !out) return 0;
    pgxp_regs_settle();
    *out = s_pgxp.cpu_s[reg];
    return 1;
}

int pgxp_test_get_tag(uint32_t reg, uint8_t *out) {
    if (reg >= 34 || !out) return 0;
    *out = s_pgxp.cpu_tag[reg];
    return 1;
}

int pgxp_test_get_gte(int32_t ctrl, uint32_t reg, PGXPValue *out, PgxpScalar *scalar) {
    if (reg >= 32 || !out || !scalar) return 0;
    *out = ctrl ? s_pgxp.gte_ctrl[reg] : s_pgxp.gte_data[reg];
    *scalar = ctrl ? s_pgxp.gte_ctrl_s[reg] : s_pgxp.gte_data_s[reg];
    return 1;
}
