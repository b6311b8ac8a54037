// Envelope (attack, decay, sustain, release) and volume-sweep step rules, once per sample;
// inline because the mixing loop runs them for every voice and sample.
#pragma once
#include <cstdint>

#include "spu_internal.h"

struct SpuRate {
    int32_t step;
    uint32_t inc;
};

// Step and counter increment of a rate; level_high selects the slower exponential increase.
inline SpuRate spu_rate_of(int shift, int step_index, bool decrease, bool exponential, bool level_high) {
    int32_t base = decrease ? -8 + step_index : 7 - step_index;
    SpuRate r;
    if (shift <= 10) {
        r.step = base * (1 << (11 - shift));
        r.inc = 0x8000;
    } else {
        r.step = base;
        r.inc = shift == 11 ? 0x8000u : 0x8000u >> (shift - 11);
    }
    if (exponential && !decrease && level_high) {
        if (shift <= 9) {
            r.step >>= 2;
        } else if (shift == 10) {
            r.step >>= 1;
            r.inc = 0x4000;
        } else if (shift == 11) {
            r.inc = 0x2000;
        } else {
            r.inc >>= 2;
        }
    }
    return r;
}


inline void spu_volume_written(uint16_t word, SpuSweep *s) {
    if (!(word & 0x8000)) s->level = (int16_t)(uint16_t)(word << 1);
    s->counter = 0;
}

// The step and increment of the voice's current phase and level. They are kept until the phase,
// the level or an ADSR word changes: everything that changes one clears env_cache.valid.
inline void spu_envelope_rate(SpuVoice *v, uint16_t lo, uint16_t hi) {
    int shift, step_index;
    bool decrease, exponential, frozen;
    switch (v->env_phase) {
    case SPU_ENV_ATTACK:
        shift = (lo >> 10) & 0x1F, step_index = (lo >> 8) & 3, decrease = false, exponential = lo & 0x8000;
        frozen = shift * 4 + step_index == 127;
        break;
    case SPU_ENV_DECAY:
        shift = (lo >> 4) & 0xF, step_index = 0, decrease = true, exponential = true, frozen = false;
        break;
    case SPU_ENV_SUSTAIN:
        shift = (hi >> 8) & 0x1F, step_index = (hi >> 6) & 3, decrease = hi & 0x4000, exponential = hi & 0x8000;
        frozen = shift * 4 + step_index == 127;
        break;
    default:
        shift = hi & 0x1F, step_index = 0, decrease = true, exponential = hi & 0x20, frozen = shift == 31;
        break;
    }
    SpuRate r = spu_rate_of(shift, step_index, decrease, exponential, (v->env_level & 0x7FFF) >= 0x6000);
    if (exponential && decrease) r.step = (v->env_level * r.step) >> 15;
    if (r.inc == 0 && !frozen) r.inc = 1;
    v->env_cache.step = r.step;
    v->env_cache.inc = r.inc;
    v->env_cache.decrease = decrease;
    v->env_cache.valid = 1;
}

__attribute__((always_inline)) inline void spu_envelope_step(SpuVoice *v, uint16_t lo, uint16_t hi) {
    if (v->env_phase == SPU_ENV_ATTACK && v->env_level == 0x7FFF) {
        v->env_phase = SPU_ENV_DECAY;
        v->env_cache.valid = 0;
    }
    if (!v->env_cache.valid) spu_envelope_rate(v, lo, hi);
    v->env_counter += v->env_cache.inc;
    if (v->env_counter & 0x8000) {
        v->env_counter = 0;
        int16_t level = (int16_t)(uint16_t)(v->env_level + v->env_cache.step);
        if (level < 0) level = v->env_cache.decrease ? 0 : 0x7FFF;
        v->env_level = level;
        v->env_cache.valid = 0;
        if (v->env_phase == SPU_ENV_DECAY && level < ((lo & 0xF) + 1) * 0x800) v->env_phase = SPU_ENV_SUSTAIN;
    }
    if (v->env_phase == SPU_ENV_RELEASE && v->env_level == 0) v->on = 0;
}

inline void spu_sweep_step(SpuSweep *s, uint16_t word) {
    const bool negative = word & 0x1000;
    int32_t l = negative ? -(int32_t)s->level : s->level;
    int32_t m = l < 0 ? 0 : l > 0x7FFF ? 0x7FFF : l;
    const int shift = (word >> 2) & 0x1F, step_index = word & 3;
    const bool decrease = word & 0x2000, exponential = word & 0x4000;
    SpuRate r = spu_rate_of(shift, step_index, decrease, exponential, l >= 0x6000);
    if (exponential && decrease) r.step = (m * r.step) >> 15;
    if (r.inc == 0 && (word & 0x7F) != 0x7F) r.inc = 1;
    s->counter += r.inc;
    if (!(s->counter & 0x8000)) return;
    s->counter = 0;
    m += r.step;
    m = m < 0 ? 0 : m > 0x7FFF ? 0x7FFF : m;
    s->level = (int16_t)(negative ? -m : m);
}

// The counter increment of a sweep at its current level: the sweep keeps its level until the
// counter reaches bit 15.
inline uint32_t spu_sweep_inc(const SpuSweep &s, uint16_t word) {
    const int32_t l = (word & 0x1000) ? -(int32_t)s.level : s.level;
    const SpuRate r = spu_rate_of((word >> 2) & 0x1F, word & 3, word & 0x2000, word & 0x4000, l >= 0x6000);
    return r.inc == 0 && (word & 0x7F) != 0x7F ? 1 : r.inc;
}
