// GTE commands for translated code. The command word is known when the code is translated, so
// each command has entries specialised on its fields (sf, lm and MVMVA's selectors), working on
// the CPU context's words without a working copy. They leave every register, FLAG and the hooks'
// view as gte_execute's command part (psx_hle_gte_execute) does; when something watches a
// command more closely than its results (the projection hook, PGXP, a replay sandbox, the
// projection adjustments, frame-generation sources), they run that entry instead. Like it, they
// start no latency: the caller sets it (psx_native_gte_set).
#pragma once
#include <cstdint>

#include "gte.h"
#include "gte_nclip_exact.h"
#include "pgxp.h"
#include "pgxp_gte.h"

// Repair true: the words are repaired while g_gte_words_raw says one may be raw.
// Repair false: the caller knows the 64 words are canonical (a GTE move or command of the same
// block came last, and nothing between stored a word raw), so only the words the command
// changes are written, with the same result.
template <bool Sf, bool Lm, bool Repair> void gte_compiled_rtps(CPUState *cpu);
template <bool Sf, bool Lm, bool Repair> void gte_compiled_rtpt(CPUState *cpu);
template <bool Repair> void gte_compiled_nclip(CPUState *cpu);
template <bool Repair> void gte_compiled_avsz3(CPUState *cpu);
template <bool Repair> void gte_compiled_avsz4(CPUState *cpu);
template <bool Sf, bool Lm, bool Repair> void gte_compiled_sqr(CPUState *cpu);
template <bool Sf, bool Lm, bool Repair> void gte_compiled_op(CPUState *cpu);
template <bool Sf, bool Lm, bool Repair> void gte_compiled_gpf(CPUState *cpu);
template <bool Sf, bool Lm, bool Repair> void gte_compiled_gpl(CPUState *cpu);
template <uint32_t Mx, uint32_t V, uint32_t Cv, bool Sf, bool Lm, bool Repair> void gte_compiled_mvmva(CPUState *cpu);

// The entry a translator emits for the command word Instruction: its specialised form, or the
// general entry for a command that has none.
template <uint32_t Instruction, bool Repair = true> inline void gte_compiled(CPUState *cpu) {
    constexpr uint32_t op = Instruction & 0x3F;
    constexpr bool sf = (Instruction >> 19) & 1, lm = (Instruction >> 10) & 1;
    if constexpr (op == GTE_OP_RTPS) gte_compiled_rtps<sf, lm, Repair>(cpu);
    else if constexpr (op == GTE_OP_RTPT) gte_compiled_rtpt<sf, lm, Repair>(cpu);
    else if constexpr (op == GTE_OP_NCLIP) gte_compiled_nclip<Repair>(cpu);
    else if constexpr (op == GTE_OP_AVSZ3) gte_compiled_avsz3<Repair>(cpu);
    else if constexpr (op == GTE_OP_AVSZ4) gte_compiled_avsz4<Repair>(cpu);
    else if constexpr (op == GTE_OP_SQR) gte_compiled_sqr<sf, lm, Repair>(cpu);
    else if constexpr (op == GTE_OP_OP) gte_compiled_op<sf, lm, Repair>(cpu);
    else if constexpr (op == GTE_OP_GPF) gte_compiled_gpf<sf, lm, Repair>(cpu);
    else if constexpr (op == GTE_OP_GPL) gte_compiled_gpl<sf, lm, Repair>(cpu);
    else if constexpr (op == GTE_OP_MVMVA)
        gte_compiled_mvmva<(Instruction >> 17) & 3, (Instruction >> 15) & 3, (Instruction >> 13) & 3, sf, lm, Repair>(cpu);
    else psx_hle_gte_execute(cpu, Instruction);
}

// MTC2 and LWC2 to a data register N known when the code is translated: a plain word (V0-V2's
// XY words, RGBC, RGB0-2, RES1, MAC0-3) or a VZ is stored in place, as the general move does
// (NCLIP's latch cleared, PGXP told while it runs); any other register takes the general move.
// Repair as above.
template <uint32_t N, bool Repair = true> inline void gte_compiled_write_data(CPUState *cpu, uint32_t value) {
    static_assert(N < 32);
    constexpr bool word = N == 0 || N == 2 || N == 4 || N == 6 || (N >= 20 && N <= 27);
    constexpr bool vz = N == 1 || N == 3 || N == 5;
    if constexpr (word || vz) {
        if constexpr (Repair) gte_repair_words_if_raw(cpu);
        gte_nclip_clear_zero_safe();
        cpu->gte_data[N] = vz ? uint32_t(int32_t(int16_t(value))) : value;
        if (g_pgxp_active) pgxp_gte_reg_written(N, value);
    } else {
        if constexpr (Repair) gte_repair_words_if_raw(cpu);
        gte_write_data_canonical(cpu, N, value);
    }
}

// LWC2 of V0-V2 (data registers 0-5, in order) from the words w: the six moves at once.
inline void gte_compiled_write_vertices(CPUState *cpu, const uint32_t w[6]) {
    gte_repair_words_if_raw(cpu);
    gte_nclip_clear_zero_safe();
    uint32_t *d = cpu->gte_data;
    for (uint32_t n = 0; n < 6; ++n) d[n] = n & 1 ? uint32_t(int32_t(int16_t(w[n]))) : w[n];
    if (g_pgxp_active)
        for (uint32_t n = 0; n < 6; ++n) pgxp_gte_reg_written(n, w[n]);
}

// MFC2 and SWC2 from a data register N known when the code is translated: its read rule applied
// in place.
template <uint32_t N> inline uint32_t gte_compiled_read_data(const CPUState *cpu) {
    static_assert(N < 32);
    const uint32_t *d = cpu->gte_data;
    if constexpr (N == 1 || N == 3 || N == 5 || (N >= 8 && N <= 11)) return uint32_t(int32_t(int16_t(d[N])));
    else if constexpr (N == 7 || (N >= 16 && N <= 19)) return d[N] & 0xFFFF;
    else if constexpr (N == 15) return d[14];
    else if constexpr (N >= 28) return gte_read_data(cpu, N);
    else return d[N];
}

// SWC2 from data register N, after the store: PGXP told which register the word came from
// while it runs (only the screen XY words concern it).
template <uint32_t N> inline void gte_compiled_note_store(uint32_t address) {
    static_assert(N < 32);
    if constexpr (N >= 12 && N <= 15) {
        if (g_pgxp_active) gte_precision_store_word(address, N);
    }
}
