// State and helpers shared by the PGXP source files: the shadows beside CPU registers and memory
// with the CPU hooks (runtime/core, where the interpreter runs them), and the GTE hooks,
// vertices and session (runtime/devices). Not for use elsewhere, but through pgxp_cpu_inline.h
// by the interpreter's decoded runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pgxp.h"
#include "psx_memory.h"

enum : uint8_t {
    PGXP_TAG_LIVE = 1,      // the shadow is current and carries something (not an empty shadow)
    PGXP_TAG_XY = 2,        // the shadow is current with both halves valid
    PGXP_TAG_SCALAR = 4,    // the scalar shadow is current
    // Set only with LIVE, and then a promise: no depth, loose or unclamped flag, and each valid
    // half equals the word's own half (x = value << 16, y = value & 0xFFFF0000).
    PGXP_TAG_EXACT = 8,
    // Inside a steady pass of the decoded runs only: the register's record and scalar wait to be
    // written (pgxp_reg_settle), with a deferred exact shadow's valid halves in the two bits
    // above (PGXP_FLAG_X and PGXP_FLAG_Y shifted by 5).
    PGXP_TAG_DEFERRED = 0x10,
};
constexpr uint32_t kPgxpTagDeferShift = 5;

// The register byte of a store-ring index whose entry is written in full (store_short_reg).
constexpr uint8_t kPgxpStoreFull = 0xFF;

struct PgxpState {
    PGXPValue *memory;                    // PGXP_MEMORY_ENTRIES, absent until first enabled
    PGXPValue scratch[256];
    PGXPValue cpu[34];                    // 32 = HI, 33 = LO
    PGXPValue gte_data[32], gte_ctrl[32];
    PgxpScalar cpu_s[34], gte_data_s[32], gte_ctrl_s[32];
    // What each CPU register may hold (PGXP_TAG_ bits); a clear bit promises its property is
    // false, a set bit promises nothing (but EXACT's). The ALU's common case is one tag test; advancing the
    // generation clears every tag. Inside a steady pass a deferred register's tag is its whole
    // state (kDeferEmpty, kDeferInteger, or a deferred exact shadow). Entries past 33 stay 0, so
    // that five word reads see them all.
    uint8_t cpu_tag[40];
    // 1 where a CPU register's record is compact (pgxp_reg_compact): only its z, flags, value
    // and generation are written. Entries past 33 stay 0, as for the tags.
    uint8_t cpu_compact[40];
    // The word of a register a steady pass deferred (pgxp_reg_defer), until it settles.
    uint32_t cpu_deferred[34];
    uint32_t generation;
    uint32_t journaling;                  // a checkpoint is open: shadow writes are journaled first
    uint32_t enabled;
    uint32_t suppress_depth;
    uint32_t deferred_invalidation;
    uint32_t cpu_mode, projection_tracking, position_fallback, preserve_projection, culling;
    // Whether the GTE's precision timeline watches a projection: its part as the timeline last
    // set it (pgxp_set_projection_watch) and the answer with position_fallback.
    uint32_t projection_watch_always, projection_watch_with_fallback, projection_watched;
    float tolerance;
    uint32_t mod_want, mod_cpu, mod_cull;
    PgxpStats stats;
    PgxpStoreEvent *store_ring;           // PGXP_STORE_RING_SIZE, allocated with the memory shadow
    uint64_t store_seq;
    // Stores a steady pass notes in short form (pgxp_note_store_short) since store_short_from:
    // each one's address and value, and its register, at its ring index, where a register
    // kPgxpStoreFull says the ring's entry is written in full. They are written out in full
    // (pgxp_store_ring_settle) before the ring is read.
    uint64_t *store_short;                // address | value << 32; allocated with the ring
    uint8_t *store_short_reg;
    uint64_t store_short_from;
    uint32_t traced;                      // a trace source is installed
    PgxpWordMiss miss_ring[PGXP_WORD_MISS_RING_SIZE];
    uint64_t miss_seq;
    const uint32_t *trace_pc;             // never null: a zero stands in for an unset source
    const int32_t *trace_frame;
};
extern PgxpState s_pgxp;

// Large buffers: zeroed, through the replaceable test allocator.
void *pgxp_big_alloc(size_t count, size_t size);

// Generation and enable.
void pgxp_advance_generation(void);
int pgxp_alloc_on_enable(void);          // 1 when the memory shadow exists afterwards
void pgxp_core_set_enabled(int32_t on);
void pgxp_core_set_projection_tracking(int32_t on);
// The precision timeline's part of whether a projection is watched: always, or only while
// position_fallback is set. The answer follows either part and the setting at once.
void pgxp_set_projection_watch(uint32_t always, uint32_t with_fallback);
// Whether a projection now runs in the replay sandbox, is kept as a frame-generation source or
// would leave a geometry-correction record.
inline uint32_t pgxp_projection_watched(void) { return s_pgxp.projection_watched; }

// Shadow of a guest address (null when none); journals nothing.
inline PGXPValue *pgxp_locate(uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    if ((a & 0x1F800000u) == 0) return s_pgxp.memory ? &s_pgxp.memory[(p & g_psx_ram_mask) >> 2] : nullptr;
    if (p >= 0x00800000u && p <= 0x00FFFFFFu)
        return s_pgxp.memory ? &s_pgxp.memory[0x200000u + ((p - 0x00800000u) >> 2)] : nullptr;
    if (p >= 0x1F000000u && p <= 0x1F0FFFFFu)
        return s_pgxp.memory ? &s_pgxp.memory[0x400000u + ((p - 0x1F000000u) >> 2)] : nullptr;
    if ((a & ~0xE00003FFu) == 0x1F800000u) return &s_pgxp.scratch[(a >> 2) & 0xFF];
    return nullptr;
}
// The shadow of a main-RAM address (its bits 0x1F800000 clear), as pgxp_locate finds it;
// kPresent: the caller knows the memory shadow exists.
template <bool kPresent = false>
inline PGXPValue *pgxp_locate_ram(uint32_t a) {
    return kPresent || s_pgxp.memory ? &s_pgxp.memory[(a & g_psx_ram_mask) >> 2] : nullptr;
}
// Journal one memory or scratchpad entry before it changes (checkpoint open).
void pgxp_journal_entry(PGXPValue *entry);
inline void pgxp_journal(PGXPValue *entry) {
    if (s_pgxp.journaling) pgxp_journal_entry(entry);
}
int pgxp_checkpoint_open(void);

inline bool pgxp_current(const PGXPValue &v) { return v.generation == s_pgxp.generation; }
// A shadow that states only its value: nothing a reader or a copy could take from it.
inline bool pgxp_carries_nothing(const PGXPValue &v) {
    uint32_t proj[4];
    std::memcpy(proj, v.projection, sizeof proj);
    return !(v.flags | uint32_t(v.x) | uint32_t(v.y) | v.z | proj[0] | proj[1] | proj[2] | proj[3]);
}
inline bool pgxp_scalar_current(const PgxpScalar &s) { return s.generation == s_pgxp.generation; }
// A shadow's halves say no more than its word: the property PGXP_TAG_EXACT promises.
inline bool pgxp_exact_fields(uint32_t value, int32_t x, int32_t y, uint16_t flags) {
    return !(flags & (PGXP_FLAG_Z | PGXP_FLAG_X_LOOSE | PGXP_FLAG_Y_LOOSE | PGXP_FLAG_UNCLAMPED)) &&
           (!(flags & PGXP_FLAG_X) || uint32_t(x) == value << 16) &&
           (!(flags & PGXP_FLAG_Y) || uint32_t(y) == (value & 0xFFFF0000u));
}
inline PGXPValue pgxp_empty(uint32_t value) {
    PGXPValue v{};
    v.value = value;
    v.generation = s_pgxp.generation;
    return v;
}
// Writes a shadow without projection in place, without a temporary record: with SSE2 as two
// 16-byte stores, {x, y, z and flags, value} and {generation, projection 0..2}, and the last
// float.
static_assert(offsetof(PGXPValue, z) == 8 && offsetof(PGXPValue, value) == 12 &&
              offsetof(PGXPValue, generation) == 16 && offsetof(PGXPValue, projection) == 20);
inline void pgxp_write_made(PGXPValue *d, uint32_t value, int32_t x, int32_t y, uint16_t z, uint16_t flags) {
#if defined(__SSE2__)
    char *p = reinterpret_cast<char *>(d);
    const __m128i head = _mm_set_epi32(int32_t(value), int32_t(uint32_t(z) | uint32_t(flags) << 16), y, x);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), head);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), _mm_cvtsi32_si128(int32_t(s_pgxp.generation)));
    std::memset(p + 32, 0, 4);
#else
    d->x = x;
    d->y = y;
    d->z = z;
    d->flags = flags;
    d->value = value;
    d->generation = s_pgxp.generation;
    std::memset(d->projection, 0, sizeof d->projection);
#endif
}
// Writes an empty shadow in place.
inline void pgxp_write_empty(PGXPValue *d, uint32_t value) { pgxp_write_made(d, value, 0, 0, 0, 0); }

// A register shadow the plain paths make is current, with no depth and no projection, and each
// valid half is its word's own half (flags X and Y at most): its value and flags say all of it.
// They write that much, in two stores, and mark the register compact; pgxp_regs_full writes
// the halves and the projection before any other reader sees the record.
inline void pgxp_reg_compact(uint32_t r, uint32_t value, uint16_t flags) {
    char *p = reinterpret_cast<char *>(&s_pgxp.cpu[r]);
    const uint64_t mid = uint64_t(flags) << 16 | uint64_t(value) << 32;
    std::memcpy(p + 8, &mid, 8);
    std::memcpy(p + 16, &s_pgxp.generation, 4);
    s_pgxp.cpu_compact[r] = 1;
}
// A register a steady pass of the decoded runs left empty or exact has only its word written (in
// cpu_deferred, not its record), and its tag says what the rest is: kDeferEmpty, an empty shadow
// with a stale scalar; kDeferInteger, an empty shadow whose scalar is current and holds the
// word's own integer value; a deferred exact shadow (pgxp_reg_defer_exact), a compact record of
// its flags with a stale scalar. Its word is written at once and the generation moves only after
// it settles (pgxp_advance_generation), so settling it before any reader of its record or scalar
// writes what the hooks would have written, and leaves the tag they would have left.
enum : uint8_t { kDeferEmpty = PGXP_TAG_DEFERRED, kDeferInteger = PGXP_TAG_DEFERRED | PGXP_TAG_SCALAR };
inline void pgxp_reg_settle(uint32_t r) {
    const uint8_t tag = s_pgxp.cpu_tag[r];
    const uint32_t value = s_pgxp.cpu_deferred[r];
    pgxp_reg_compact(r, value, uint16_t((tag >> kPgxpTagDeferShift) & (PGXP_FLAG_X | PGXP_FLAG_Y)));
    PgxpScalar &s = s_pgxp.cpu_s[r];
    if (tag == kDeferInteger) s = PgxpScalar{double(int32_t(value)), value, s_pgxp.generation};
    else s.generation = 0;
    s_pgxp.cpu_tag[r] = tag & (PGXP_TAG_LIVE | PGXP_TAG_XY | PGXP_TAG_SCALAR | PGXP_TAG_EXACT);
}
// Whether any of the 40 bytes at p (tags or compact marks) has a bit of `bits` set.
inline bool pgxp_any_bits(const uint8_t *p, uint8_t bits) {
    uint64_t w[5];
    std::memcpy(w, p, sizeof w);
    return ((w[0] | w[1] | w[2] | w[3] | w[4]) & (0x0101010101010101ull * bits)) != 0;
}
// Settles every deferred register (the end of a steady pass, a generation move).
inline void pgxp_regs_settle(void) {
    if (!pgxp_any_bits(s_pgxp.cpu_tag, PGXP_TAG_DEFERRED)) return;
    for (uint32_t r = 1; r < 34; r++)
        if (s_pgxp.cpu_tag[r] & PGXP_TAG_DEFERRED) pgxp_reg_settle(r);
}
inline void pgxp_reg_full(uint32_t r) {
    if (s_pgxp.cpu_tag[r] & PGXP_TAG_DEFERRED) pgxp_reg_settle(r);
    if (!s_pgxp.cpu_compact[r]) return;
    PGXPValue &v = s_pgxp.cpu[r];
    v.x = (v.flags & PGXP_FLAG_X) ? int32_t(v.value << 16) : 0;
    v.y = (v.flags & PGXP_FLAG_Y) ? int32_t(v.value & 0xFFFF0000u) : 0;
    std::memset(v.projection, 0, sizeof v.projection);
    s_pgxp.cpu_compact[r] = 0;
}
void pgxp_regs_expand(void);
inline void pgxp_regs_full(void) {
    if (pgxp_any_bits(s_pgxp.cpu_compact, 1) || pgxp_any_bits(s_pgxp.cpu_tag, PGXP_TAG_DEFERRED)) pgxp_regs_expand();
}
// Narrows a kept shadow to a new guest word.
inline void pgxp_rekey(PGXPValue *v, uint32_t w) {
    if (v->value == w) return;
    uint16_t f = v->flags & uint16_t(~(PGXP_FLAG_PROJ | PGXP_FLAG_UNCLAMPED));
    if ((f & PGXP_FLAG_X) && ((v->value ^ w) & 0xFFFFu))
        f &= uint16_t(~(PGXP_FLAG_X | PGXP_FLAG_Z | PGXP_FLAG_PROJ | PGXP_FLAG_X_LOOSE | PGXP_FLAG_UNCLAMPED));
    if ((f & PGXP_FLAG_Y) && (v->value ^ w) > 0xFFFFu) f &= uint16_t(~(PGXP_FLAG_Y | PGXP_FLAG_Z | PGXP_FLAG_Y_LOOSE));
    v->flags = f;
    v->value = w;
}

// Coordinate window: exact, loose, or the projection window under depth preservation.
inline bool pgxp_window_ok(int32_t p, int32_t n, int32_t m, uint16_t h, bool loose) {
    const int64_t d = int64_t(p) - int64_t(n) * 65536;
    if (loose) return d >= -0xFFFF && d <= 0x1FFFF;
    if (s_pgxp.preserve_projection && m >= -1023 && m <= 1022) {
        const uint32_t bits = (h >> 11) & 3u;
        if (bits == (m < 0 ? 3u : 0u)) return d >= -0x3FFFF && d <= 0x4FFFF;
    }
    return (p >> 16) == n;
}
// Tolerance test of one half's offset in pixels.
bool pgxp_tolerance_ok(float d, bool loose, float tolerance);

// Notes one store in the store ring (nothing while the ring is absent). The source is given
// by its state before the store: current or not, and its flags (0 when there is none); the
// memory shadow by its flags and halves after the store (it is current then). kPresent: the
// caller knows the ring exists.
template <bool kPresent = false>
inline void pgxp_note_store(uint32_t address, uint32_t value, uint8_t op, uint8_t reg, bool src_live,
                            uint16_t src_flags, uint16_t dst_flags, int32_t x, int32_t y) {
    if (!kPresent && !s_pgxp.store_ring) return;
    const uint64_t seq = s_pgxp.store_seq++;
    if (s_pgxp.store_short_reg) s_pgxp.store_short_reg[seq & (PGXP_STORE_RING_SIZE - 1)] = kPgxpStoreFull;
    const uint32_t frame = uint32_t(*s_pgxp.trace_frame), pc = *s_pgxp.trace_pc;
    // The entry in five 8-byte stores, its fields in their order.
    char *e = reinterpret_cast<char *>(&s_pgxp.store_ring[seq & (PGXP_STORE_RING_SIZE - 1)]);
    const uint64_t at = frame | uint64_t(pc) << 32, what = address | uint64_t(value) << 32;
    const uint64_t how =
        op | uint32_t(reg) << 8 | uint32_t(src_live) << 16 | uint64_t(src_flags) << 32 | uint64_t(dst_flags) << 48;
    const uint64_t halves = uint32_t(x) | uint64_t(uint32_t(y)) << 32;
    std::memcpy(e, &seq, 8);
    std::memcpy(e + 8, &at, 8);
    std::memcpy(e + 16, &what, 8);
    std::memcpy(e + 24, &how, 8);
    std::memcpy(e + 32, &halves, 8);
}
static_assert(sizeof(PgxpStoreEvent) == 40 && offsetof(PgxpStoreEvent, frame) == 8 &&
              offsetof(PgxpStoreEvent, address) == 16 && offsetof(PgxpStoreEvent, op) == 24 &&
              offsetof(PgxpStoreEvent, src_flags) == 28 && offsetof(PgxpStoreEvent, x) == 32);
// Notes, in short form, a word store of register reg that was current and carried nothing,
// and left the word carrying nothing, with no trace source installed: the ring's entry for
// such a store differs from another's only in its address, value and register. Only with the
// short arrays present.
inline void pgxp_note_store_short(uint32_t address, uint32_t value, uint8_t reg) {
    const uint32_t i = uint32_t(s_pgxp.store_seq++) & (PGXP_STORE_RING_SIZE - 1);
    s_pgxp.store_short[i] = address | uint64_t(value) << 32;
    s_pgxp.store_short_reg[i] = reg;
}
// Writes the entries noted in short form out in full (pgxp_store_ring does, before it answers).
void pgxp_store_ring_settle(void);
void pgxp_note_word_miss(uint32_t address, uint32_t packet, const PGXPValue *shadow, uint8_t reason);
