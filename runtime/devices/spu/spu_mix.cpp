// The SPU's mixing loop: renders one stereo sample per 768 guest cycles up to now, in passes
// of at most 2048 samples, and appends them to the output ring.
#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio_trace.h"
#include "psx_clock.h"
#include "spu_envelope.h"
#include "spu_gauss_table.h"
#include "spu_internal.h"
#include "spu_shadow_mix.h"

namespace {

constexpr uint32_t kCyclesPerSample = 768;
constexpr uint32_t kSlice = 128;  // samples of a voice-by-voice slice
// Shift 0, filter 0, flags "end", silent data: played past the end of a sample bank.
constexpr uint8_t kSilentEnd[16] = {0, 1};

uint64_t s_clock;
bool s_clock_valid;
bool s_catching_up;
int16_t s_block[SPU_PASS_MAX * 2];
int16_t s_voice_sum[SPU_PASS_MAX * 2];
// Voice-by-voice passes: dry and reverb sums, voice 1 and 3 outputs, noise per sample.
int32_t s_dry[SPU_PASS_MAX * 2], s_rev[SPU_PASS_MAX * 2], s_capture[SPU_PASS_MAX * 2];
uint16_t s_noise[SPU_PASS_MAX];
SpuOutputGate s_gate;
SpuPcmOverlay s_overlay;
SpuMixStats s_stats;
uint32_t s_pass_pos;  // 1-based sample of the running pass, 0 outside passes

// The shadow tap. While the shadow runs, the mixing loop keeps what the tap's records follow
// from (steady runs and single records) in compact lists, beside each frame's active voices,
// main volumes and shadow sums; the 968-byte frames are written only when the tap is read.
SpuShadowFrame *s_tap;                   // allocated when the shadow first runs
uint64_t s_tap_live[SPU_PASS_MAX];       // per frame, the voices whose record in s_tap is active
// Shadow contributions, per side and frame (and three frames more, which a last partial group of
// four frames adds zeros to).
alignas(16) float s_tap_sum[2][SPU_PASS_MAX + 3];
int16_t s_tap_main[SPU_PASS_MAX][2];  // halved main volumes, per frame
int32_t s_tap_enabled[SPU_PASS_MAX];
bool s_tap_on;
uint32_t s_tap_frames;
bool s_tap_pending;             // the pass's records and frame fields are not in s_tap yet
uint32_t s_tap_frames_written;  // frames of s_tap whose frame fields may be nonzero

// A steady stretch of one voice inside one block: its records follow from it. pad[j] is the
// block's sample clamp(j - 1), so a record's four samples at index i are pad[i..i+3].
struct TapRun {
    uint32_t f0, count;
    int32_t pos, pitch;  // position at f0 (index << 12 | counter) and its step
    uint64_t word;       // from tap_word
    int n;
    int16_t pad[32];
};
// One record of voice n at frame f.
struct TapPoint {
    uint32_t f;
    int n;
    SpuShadowVoice rec;
};
// Every record of a pass is in one run or one point, so neither list can run over.
constexpr uint32_t kTapRuns = SPU_PASS_MAX * SPU_ALL_VOICES, kTapPoints = SPU_PASS_MAX * SPU_ALL_VOICES;
TapRun *s_tap_runs;
TapPoint *s_tap_points;
uint32_t s_tap_run_count, s_tap_point_count;

void tap_run_write(const TapRun &run) {
    for (uint32_t j = 0; j < run.count; j++) {
        const int32_t at = run.pos + (int32_t)j * run.pitch;
        SpuShadowVoice &t = s_tap[run.f0 + j].voice[run.n];
        std::memcpy(t.s, run.pad + (at >> 12), sizeof t.s);
        t.frac = (float)(at & 0xFFF) / 4096.0f;
        std::memcpy(&t.env, &run.word, sizeof run.word);
    }
}

// Writes what the pass kept into the tap's frames; records of earlier passes that this one did
// not make become inactive.
void tap_materialise(void) {
    if (!s_tap_pending) return;
    static uint64_t made[SPU_PASS_MAX];
    std::memset(made, 0, sizeof made);
    for (uint32_t i = 0; i < s_tap_run_count; i++) {
        const TapRun &run = s_tap_runs[i];
        for (uint32_t j = 0; j < run.count; j++) made[run.f0 + j] |= 1ull << run.n;
        tap_run_write(run);
    }
    for (uint32_t i = 0; i < s_tap_point_count; i++) {
        const TapPoint &p = s_tap_points[i];
        made[p.f] |= 1ull << p.n;
        s_tap[p.f].voice[p.n] = p.rec;
    }
    for (uint32_t f = 0; f < SPU_PASS_MAX; f++) {
        for (uint64_t m = s_tap_live[f] & ~made[f]; m; m &= m - 1) s_tap[f].voice[__builtin_ctzll(m)].active = 0;
        s_tap_live[f] = made[f];
    }
    for (uint32_t f = 0; f < s_tap_frames; f++) {
        s_tap[f].main_l = s_tap_main[f][0];
        s_tap[f].main_r = s_tap_main[f][1];
        s_tap[f].enabled = s_tap_enabled[f];
    }
    for (uint32_t f = s_tap_frames; f < s_tap_frames_written; f++) {
        s_tap[f].main_l = s_tap[f].main_r = 0;
        s_tap[f].enabled = 0;
    }
    s_tap_frames_written = s_tap_frames;
    s_tap_run_count = s_tap_point_count = 0;
    s_tap_pending = false;
}

// Starts the tap of a pass of k frames; what the last pass kept and nobody read is dropped.
void tap_begin(uint32_t k) {
    if (!s_tap) {
        s_tap = new SpuShadowFrame[SPU_PASS_MAX];
        std::memset(s_tap, 0, sizeof(SpuShadowFrame) * SPU_PASS_MAX);
        s_tap_runs = new TapRun[kTapRuns];
        s_tap_points = new TapPoint[kTapPoints];
    }
    s_tap_run_count = s_tap_point_count = 0;
    std::memset(s_tap_sum, 0, sizeof s_tap_sum);
    std::memset(s_tap_main, 0, sizeof(s_tap_main[0]) * k);
    std::memset(s_tap_enabled, 0, sizeof(int32_t) * k);
    s_tap_frames = k;
    s_tap_pending = true;
}

inline int32_t clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }

// Guest voices 0..23 take their registers, noise and reverb bits from the register file; private
// voices 24..47 from their own records and mode bits.
inline const uint16_t *voice_regs(int n) { return n < SPU_VOICES ? &g_spu.regs[n * 8] : g_spu.private_regs[n - SPU_VOICES]; }
inline int voice_limit(void) { return g_spu.private_enabled ? SPU_ALL_VOICES : SPU_VOICES; }

// env, the halved volumes and the active flag as the 8 bytes they fill in a tap record.
inline uint64_t tap_word(int16_t env, int32_t vol_l, int32_t vol_r) {
    return (uint64_t)(uint16_t)env | (uint64_t)(uint16_t)(int16_t)(vol_l / 2) << 16 |
           (uint64_t)(uint16_t)(int16_t)(vol_r / 2) << 32 | 1ull << 48;
}
static_assert(offsetof(SpuShadowVoice, vol_l) == offsetof(SpuShadowVoice, env) + 2 &&
                  offsetof(SpuShadowVoice, vol_r) == offsetof(SpuShadowVoice, env) + 4 &&
                  offsetof(SpuShadowVoice, active) == offsetof(SpuShadowVoice, env) + 6 &&
                  sizeof(SpuShadowVoice) == offsetof(SpuShadowVoice, env) + 8,
              "env, the volumes, the flag and the padding byte are stored as one 8-byte word");

// The shadow tap's record of a voice that produces a sample at frame f, kept for the tap, and
// its contribution added to the frame's shadow sums.
inline void tap_record(uint32_t f, int n, const int16_t *samples, int32_t index, int32_t pitch_counter, int16_t env,
                       int32_t vol_l, int32_t vol_r) {
    TapPoint &p = s_tap_points[s_tap_point_count++];
    p.f = f;
    p.n = n;
    SpuShadowVoice &t = p.rec;
    const int16_t *block = samples + 3;
    for (int k = 0; k < 4; k++) {
        int at = index - 1 + k;
        at = at < 0 ? 0 : at > 27 ? 27 : at;
        t.s[k] = block[at];
    }
    t.frac = (float)(pitch_counter & 0xFFF) / 4096.0f;
    const uint64_t word = tap_word(env, vol_l, vol_r);
    std::memcpy(&t.env, &word, sizeof word);
    float l, r;
    spu_shadow_contribution(t, &l, &r);
    s_tap_sum[0][f] += l;
    s_tap_sum[1][f] += r;
}

// The tap of a steady stretch of count frames from frame f at position pos inside one block: the
// run that stands for its records, and their contributions to the frames' shadow sums.
void tap_run(int n, const int16_t *samples, int32_t pos, uint32_t f, uint32_t count, int32_t pitch, uint64_t word) {
    if (!count) return;
    TapRun &run = s_tap_runs[s_tap_run_count++];
    run.f0 = f;
    run.count = count;
    run.pos = pos;
    run.pitch = pitch;
    run.word = word;
    run.n = n;
    const int16_t *block = samples + 3;
    run.pad[0] = block[0];
    std::memcpy(run.pad + 1, block, 28 * sizeof(int16_t));
    run.pad[29] = run.pad[30] = run.pad[31] = block[27];

    SpuShadowVoice t;
    std::memcpy(&t.env, &word, sizeof word);
    uint32_t j = 0;
#if defined(__SSE2__)
    const __m128 env_f = _mm_set1_ps((float)t.env), vol_l_f = _mm_set1_ps((float)t.vol_l),
                 vol_r_f = _mm_set1_ps((float)t.vol_r);
    const __m128i steps = _mm_setr_epi32(0, pitch, 2 * pitch, 3 * pitch);
    // The pad as floats, for four records' samples at once; a partial last group of four reads
    // up to index 40 in lanes whose contributions are then dropped.
    float padf[48];
    for (int i = 0; i < 32; i += 8) {
        const __m128i x = _mm_loadu_si128((const __m128i *)(run.pad + i));
        _mm_storeu_ps(padf + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16)));
        _mm_storeu_ps(padf + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16)));
    }
    for (int i = 32; i < 48; i += 4) _mm_storeu_ps(padf + i, _mm_setzero_ps());
    // Sums are never -0 (they start at +0 and round to nearest), so adding +0 to a frame
    // outside the run leaves it as it was.
    for (; j < count; j += 4) {
        const int32_t at0 = pos + (int32_t)j * pitch;
        __m128 p[4];
        for (int k = 0; k < 4; k++) p[k] = _mm_loadu_ps(padf + ((at0 + k * pitch) >> 12));
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        // The fractions as a record holds them (dividing by 4096 is exact as a product).
        const __m128i at = _mm_add_epi32(_mm_set1_epi32(at0), steps);
        const __m128 frac = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(at, _mm_set1_epi32(0xFFF))), _mm_set1_ps(1.0f / 4096.0f));
        __m128 l, r;
        spu_shadow_contributions4(p, frac, env_f, vol_l_f, vol_r_f, &l, &r);
        const __m128 in_run = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32((int32_t)(count - j)), _mm_setr_epi32(0, 1, 2, 3)));
        _mm_storeu_ps(&s_tap_sum[0][f + j], _mm_add_ps(_mm_loadu_ps(&s_tap_sum[0][f + j]), _mm_and_ps(l, in_run)));
        _mm_storeu_ps(&s_tap_sum[1][f + j], _mm_add_ps(_mm_loadu_ps(&s_tap_sum[1][f + j]), _mm_and_ps(r, in_run)));
    }
#endif
    for (; j < count; j++) {
        const int32_t at = pos + (int32_t)j * pitch;
        std::memcpy(t.s, run.pad + (at >> 12), sizeof t.s);
        t.frac = (float)(at & 0xFFF) / 4096.0f;
        float l, r;
        spu_shadow_contribution(t, &l, &r);
        s_tap_sum[0][f + j] += l;
        s_tap_sum[1][f + j] += r;
    }
}

inline void tap_voice(uint32_t f, int n, const SpuVoice &v, const uint16_t *r) {
    if (!s_tap_on || f >= SPU_PASS_MAX) return;
    tap_record(f, n, v.samples, v.index, v.pitch_counter, v.env_level, spu_volume_of(r[0], g_spu.sweep_voice[n][0]),
               spu_volume_of(r[1], g_spu.sweep_voice[n][1]));
}

// The four Gaussian weights of each interpolation index, oldest sample first.
struct alignas(8) Weights {
    int16_t w[256][4];
    Weights() {
        for (int i = 0; i < 256; i++) {
            w[i][0] = g_spu_gauss[255 - i];
            w[i][1] = g_spu_gauss[511 - i];
            w[i][2] = g_spu_gauss[256 + i];
            w[i][3] = g_spu_gauss[i];
        }
    }
};
const Weights s_weights;

// The interpolated value at the voice's position: summed in 32 bits, kept to its low 16 bits.
// (No product or sum can overflow 32 bits: the weights stay below 0x5A00.)
inline int32_t interpolate(const int16_t *samples, int32_t index, int32_t pitch_counter) {
    const int16_t *w = s_weights.w[(pitch_counter >> 4) & 0xFF];
    const int16_t *p = samples + index;
#if defined(__SSE2__)
    const __m128i m = _mm_madd_epi16(_mm_loadl_epi64((const __m128i *)w), _mm_loadl_epi64((const __m128i *)p));
    const int32_t sum = _mm_cvtsi128_si32(m) + _mm_cvtsi128_si32(_mm_srli_si128(m, 4));
#else
    const int32_t sum = w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3];
#endif
    return (int16_t)(sum >> 15);
}
inline int32_t interpolate(const SpuVoice &v) { return interpolate(v.samples, v.index, v.pitch_counter); }

void decode_next(int n, SpuVoice &v) {
    if (v.flags & 1) {
        v.addr = v.loop_addr & 0x7FFFF;
        if (v.flags & 2) {
            if (v.on) spu_event_record(4, (uint32_t)n, v.addr);
        } else {
            if (v.on) spu_event_record(3, (uint32_t)n, v.addr);
            v.env_phase = SPU_ENV_RELEASE;
            v.env_level = 0;
            v.env_counter = 0;
            v.env_cache.valid = 0;
        }
    }
    uint32_t a = v.addr & 0x7FFFF;
    if (a > SPU_RAM_BYTES - 16) a = 0;
    const uint32_t next = a + 16 == SPU_RAM_BYTES ? 0 : a + 16;
    const uint8_t *block;
    if (v.bank) {
        uint32_t length = 0;
        const uint8_t *data = spu_bank_data(v.bank, &length);
        block = data && length >= 16 && a <= length - 16 ? data + a : kSilentEnd;
    } else {
        spu_irq_check(a, 16);
        block = g_spu_ram + a;
    }
    v.samples[0] = v.samples[28];
    v.samples[1] = v.samples[29];
    v.samples[2] = v.samples[30];
    spu_adpcm_decode(block, v.hist, v.samples + 3);
    const uint8_t flags = block[1];
    if (flags & 4) {
        v.loop_addr = a;
        if (n < SPU_VOICES) g_spu.regs[n * 8 + 7] = (uint16_t)(a >> 3);
    }
    v.flags = flags;
    v.index = 0;
    v.addr = next;
    if ((flags & 1) && n < SPU_VOICES) g_spu.endx |= 1u << n;
}

// Whole source samples move the index on, up to 28; what is left stays in the counter.
inline void advance(SpuVoice &v, uint32_t pitch) {
    v.pitch_counter += (int32_t)pitch;
    if (v.pitch_counter >= 0x1000 && v.index <= 27) {
        int32_t steps = v.pitch_counter >> 12;
        if (steps > 28 - v.index) steps = 28 - v.index;
        v.index += steps;
        v.pitch_counter -= steps << 12;
    }
}

bool voice_needs_work(void) {
    for (int n = 0; n < SPU_VOICES; n++) {
        const SpuVoice &v = g_spu.voices[n];
        if (v.on || (g_spu.regs[n * 8 + 2] & 0x3FFF) || v.index > 27) return true;
    }
    for (int n = SPU_VOICES; n < voice_limit(); n++)
        if (g_spu.voices[n].on) return true;
    return false;
}

struct PassInputs {
    uint16_t cnt;
    int32_t cd_vol[2];
    uint32_t rev_send, noise;
    bool work;
    bool cd_held;      // the CD ring held frames at the start (nothing pushes during a pass)
    bool capture_irq;  // the IRQ is on and its unit lies in the capture buffers
};

// One voice for one sample: its output (after the envelope, before the volumes), 0 while off.
// noise is the shift register as this sample sees it.
__attribute__((always_inline)) inline int32_t voice_sample(int n, SpuVoice &v, bool noise_on, uint16_t noise,
                                                          uint32_t f) {
    const uint16_t *r = voice_regs(n);
    const uint32_t pitch = r[2] & 0x3FFF;
    if (!v.on) {
        if (v.index > 27) decode_next(n, v);
        advance(v, pitch);
        return 0;
    }
    if (v.index > 27) decode_next(n, v);
    int32_t s;
    if (noise_on) {
        s = ((int32_t)(int16_t)noise * v.env_level) >> 15;
    } else {
        s = (interpolate(v) * v.env_level) >> 15;
    }
    s = clamp16(s);
    tap_voice(f, n, v, r);
    spu_envelope_step(&v, r[4], r[5]);
    advance(v, pitch);
    return s;
}

inline bool voice_idle(const SpuVoice &v, uint32_t pitch) { return !v.on && !pitch && v.index <= 27; }

inline void sweep_voice(int n) {
    for (int side = 0; side < 2; side++) {
        const uint16_t w = voice_regs(n)[side];
        if (w & 0x8000) spu_sweep_step(&g_spu.sweep_voice[n][side], w);
    }
}

inline void noise_step(uint16_t cnt) {
    g_spu.noise_timer -= 4 + ((cnt >> 8) & 3);
    if (g_spu.noise_timer < 0) {
        const uint16_t x = g_spu.noise_lfsr;
        const uint16_t bit = (uint16_t)(~((x >> 15) ^ (x >> 12) ^ (x >> 11) ^ (x >> 10)) & 1);
        g_spu.noise_lfsr = (uint16_t)(x << 1 | bit);
        const int32_t reload = 0x20000 >> ((cnt >> 10) & 0xF);
        g_spu.noise_timer += reload;
        if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
    }
}

// Everything of one enabled sample after the voices: main volume, CD audio, capture, noise
// (unless already stepped), reverb and the output frame.
inline void finish_sample(uint32_t f, const PassInputs &in, int32_t dry_l, int32_t dry_r, int32_t rev_l, int32_t rev_r,
                          int32_t capture1, int32_t capture3, bool step_noise, uint32_t *pass_peak) {
    int32_t dry[2] = {dry_l, dry_r}, rev_in[2] = {rev_l, rev_r}, main_vol[2];
    for (int side = 0; side < 2; side++) {
        const uint16_t w = g_spu.regs[SPU_R_MAIN_VOL_L + side];
        main_vol[side] = spu_volume_of(w, g_spu.sweep_main[side]);
        if (w & 0x8000) spu_sweep_step(&g_spu.sweep_main[side], w);
    }
    if (s_tap_on) {
        s_tap_main[f][0] = (int16_t)(main_vol[0] / 2);
        s_tap_main[f][1] = (int16_t)(main_vol[1] / 2);
        s_tap_enabled[f] = 1;
    }
    s_voice_sum[2 * f] = (int16_t)clamp16(dry[0]);
    s_voice_sum[2 * f + 1] = (int16_t)clamp16(dry[1]);

    int16_t cd[2] = {0, 0};
    if (in.cd_held && spu_cd_ring_pop(&cd[0], &cd[1])) {
        if (in.cnt & SPU_CNT_CD) {
            for (int side = 0; side < 2; side++) {
                const int32_t c = (cd[side] * in.cd_vol[side]) >> 15;
                dry[side] += c;
                if (in.cnt & SPU_CNT_CD_REVERB) rev_in[side] += c;
            }
        }
    } else if (in.cnt & SPU_CNT_CD) {
        spu_cd_ring_note_underflow();
    }

    if (in.capture_irq) {
        spu_capture_write(0x000, cd[0]);
        spu_capture_write(0x400, cd[1]);
        spu_capture_write(0x800, (int16_t)capture1);
        spu_capture_write(0xC00, (int16_t)capture3);
    } else {
        const int16_t v[4] = {cd[0], cd[1], (int16_t)capture1, (int16_t)capture3};
        for (int b = 0; b < 4; b++) std::memcpy(g_spu_ram + 0x400 * b + g_spu.capture_pos, &v[b], 2);
    }
    g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FF;

    if (step_noise) noise_step(in.cnt);

    int32_t rev_out[2];
    if (g_spu.rev_phase) {
        int32_t mixed[2];
        for (int side = 0; side < 2; side++) {
            const int32_t sum = g_spu.rev_in_hold[side] + rev_in[side];
            mixed[side] = sum < -0x10000 ? -0x8000 : (sum >> 1 > 0x7FFF ? 0x7FFF : sum >> 1);
        }
        const int32_t prev[2] = {g_spu.rev_out[0], g_spu.rev_out[1]};
        spu_reverb_step(mixed[0], mixed[1], in.cnt & SPU_CNT_REV_WRITE);
        rev_out[0] = (prev[0] + g_spu.rev_out[0]) >> 1;
        rev_out[1] = (prev[1] + g_spu.rev_out[1]) >> 1;
        g_spu.rev_phase = 0;
    } else {
        g_spu.rev_in_hold[0] = rev_in[0];
        g_spu.rev_in_hold[1] = rev_in[1];
        rev_out[0] = g_spu.rev_out[0];
        rev_out[1] = g_spu.rev_out[1];
        g_spu.rev_phase = 1;
    }

    int16_t *out = &s_block[2 * f];
    for (int side = 0; side < 2; side++) {
        int32_t o = (clamp16(dry[side] + rev_out[side]) * main_vol[side]) >> 15;
        if (o > 0x7FFF) o = 0x7FFF;
        out[side] = (int16_t)o;
    }
    if (out[0] || out[1]) {
        s_stats.nonzero_frames++;
        const uint32_t m0 = (uint32_t)(out[0] < 0 ? -out[0] : out[0]), m1 = (uint32_t)(out[1] < 0 ? -out[1] : out[1]);
        const uint32_t m = m0 > m1 ? m0 : m1;
        if (m > *pass_peak) *pass_peak = m;
    }
}

// Voices in sample order, interleaved with the rest of each sample.
void mix_in_sample_order(uint32_t k, const PassInputs &in, uint32_t *pass_peak) {
    for (uint32_t f = 0; f < k; f++) {
        s_pass_pos = f + 1;
        int32_t dry[2] = {0, 0}, rev_in[2] = {0, 0}, capture1 = 0, capture3 = 0;
        if (in.work) {
            const int limit = voice_limit();
            for (int n = 0; n < limit; n++)
                if (n < SPU_VOICES || g_spu.voices[n].on) sweep_voice(n);
            for (int n = 0; n < limit; n++) {
                SpuVoice &v = g_spu.voices[n];
                const uint16_t *vr = voice_regs(n);
                if (n >= SPU_VOICES ? !v.on : voice_idle(v, vr[2] & 0x3FFF)) continue;
                const uint32_t mode = n < SPU_VOICES ? 0 : g_spu.private_mode[n - SPU_VOICES];
                const bool noise_on = n < SPU_VOICES ? (in.noise >> n) & 1 : mode & 1;
                const bool send = n < SPU_VOICES ? (in.rev_send >> n) & 1 : (mode >> 1) & 1;
                const int32_t s = voice_sample(n, v, noise_on, g_spu.noise_lfsr, f);
                if (n == 1) capture1 = s;
                if (n == 3) capture3 = s;
                if (!s) continue;
                const int32_t l = (s * spu_volume_of(vr[0], g_spu.sweep_voice[n][0])) >> 15;
                const int32_t r = (s * spu_volume_of(vr[1], g_spu.sweep_voice[n][1])) >> 15;
                dry[0] += l;
                dry[1] += r;
                if (send) {
                    rev_in[0] += l;
                    rev_in[1] += r;
                }
            }
        }
        finish_sample(f, in, dry[0], dry[1], rev_in[0], rev_in[1], capture1, capture3, true, pass_peak);
    }
}

// Sound RAM the rest of a pass writes: the capture buffers, and the reverb area while reverb
// writes are on. A voice that may read it during a pass of k samples must run in sample order.
bool voice_may_read_written_ram(uint32_t k, const PassInputs &in) {
    const uint32_t rev_base = (in.cnt & SPU_CNT_REV_WRITE) ? (uint32_t)g_spu.regs[SPU_R_REV_BASE] * 8 : SPU_RAM_BYTES;
    for (int n = 0; n < voice_limit(); n++) {
        const SpuVoice &v = g_spu.voices[n];
        const uint32_t pitch = voice_regs(n)[2] & 0x3FFF;
        if (v.bank || voice_idle(v, pitch) || (n >= SPU_VOICES && !v.on)) continue;
        // Blocks reachable in k samples: runs from the current or loop address, twice over.
        const uint64_t blocks = ((uint64_t)k * pitch + (uint32_t)v.pitch_counter) / (28 * 0x1000) + 2;
        const uint64_t span = 2 * 16 * blocks;
        const uint32_t starts[2] = {v.addr & 0x7FFFF, v.loop_addr & 0x7FFFF};
        for (uint32_t a : starts)
            if (a < 0x1000 || a + span > rev_base) return true;
    }
    return false;
}

#if defined(__SSE2__)
// Four samples of a steady run at once, while all four stay inside the block: the interpolation
// sums, the envelope and the two volumes in 16 x 16-bit multiplies, the sums added two frames
// per vector. Returns the position after them and leaves f at the first sample it did not do.
// env_v holds the envelope level and vol_v the volumes (left, right, left, right), each as the
// low 16 bits of a lane.
template <bool kSend>
inline int32_t steady_quads(const int16_t *samples, int32_t pos, uint32_t &f, uint32_t end, int32_t pitch, __m128i env_v,
                            __m128i vol_v) {
    constexpr int32_t kBlockEnd = 28 << 12;
    while (f + 4 <= end && pos + 3 * pitch < kBlockEnd) {
        __m128i x[2];
        for (int h = 0; h < 2; h++) {
            const int32_t p0 = pos + 2 * h * pitch, p1 = p0 + pitch;
            const __m128i w = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)s_weights.w[(p0 >> 4) & 0xFF]),
                                                 _mm_loadl_epi64((const __m128i *)s_weights.w[(p1 >> 4) & 0xFF]));
            const __m128i d = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(samples + (p0 >> 12))),
                                                 _mm_loadl_epi64((const __m128i *)(samples + (p1 >> 12))));
            x[h] = _mm_madd_epi16(w, d);
        }
        // Pair sums of the four samples, kept to their low 16 bits as the scalar path does.
        const __m128 lo = _mm_shuffle_ps(_mm_castsi128_ps(x[0]), _mm_castsi128_ps(x[1]), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 hi = _mm_shuffle_ps(_mm_castsi128_ps(x[0]), _mm_castsi128_ps(x[1]), _MM_SHUFFLE(3, 1, 3, 1));
        __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi)), 15);
        v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
        const __m128i smp = _mm_srai_epi32(_mm_madd_epi16(v, env_v), 15);
        const __m128i out01 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi32(smp, smp), vol_v), 15);
        const __m128i out23 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi32(smp, smp), vol_v), 15);
        __m128i *dry = (__m128i *)(s_dry + 2 * f);
        _mm_storeu_si128(dry, _mm_add_epi32(_mm_loadu_si128(dry), out01));
        _mm_storeu_si128(dry + 1, _mm_add_epi32(_mm_loadu_si128(dry + 1), out23));
        if (kSend) {
            __m128i *rev = (__m128i *)(s_rev + 2 * f);
            _mm_storeu_si128(rev, _mm_add_epi32(_mm_loadu_si128(rev), out01));
            _mm_storeu_si128(rev + 1, _mm_add_epi32(_mm_loadu_si128(rev + 1), out23));
        }
        pos += 4 * pitch;
        f += 4;
    }
    return pos;
}
#endif

template <bool kSend, bool kCapture>
inline void steady_add(uint32_t f, int32_t s, int32_t vol_l, int32_t vol_r, int32_t *capture) {
    if (kCapture) capture[2 * f] = s;
    const int32_t out_l = (s * vol_l) >> 15, out_r = (s * vol_r) >> 15;
    s_dry[2 * f] += out_l;
    s_dry[2 * f + 1] += out_r;
    if (kSend) {
        s_rev[2 * f] += out_l;
        s_rev[2 * f + 1] += out_r;
    }
}

// A voice's envelope holds still (apart from its counter) while these hold.
inline bool envelope_steady(const SpuVoice &v) {
    return v.env_cache.valid && !(v.env_phase == SPU_ENV_ATTACK && v.env_level == 0x7FFF) &&
           !(v.env_phase == SPU_ENV_RELEASE && v.env_level == 0);
}

// Samples of a sounding voice in which nothing but its position and envelope counter moves: no
// sweep step and no envelope step. Index and pitch counter run as one position (the counter
// starts below 0x1000, so whole samples carry into the index as advance() does). A block that
// runs out is decoded in the run. Runs from f until end and returns where it stopped: end, or a
// sample whose block decode changed the envelope, which the caller finishes the long way.
template <bool kNoise, bool kSend, bool kCapture>
uint32_t steady_run(int n, SpuVoice &v, uint32_t f, uint32_t end, uint32_t pitch, int32_t vol_l, int32_t vol_r,
                    int32_t *capture) {
    constexpr int32_t kBlockEnd = 28 << 12;
    int32_t pos = (v.index << 12) + v.pitch_counter;
    const int32_t env = v.env_level;
    const int16_t *samples = v.samples;
    const uint32_t start = f;
    const bool tap = s_tap_on;
    const uint64_t word = tap ? tap_word((int16_t)env, vol_l, vol_r) : 0;
#if defined(__SSE2__)
    const __m128i env_v = _mm_set1_epi32(env & 0xFFFF);
    const __m128i vol_v = _mm_setr_epi32(vol_l & 0xFFFF, vol_r & 0xFFFF, vol_l & 0xFFFF, vol_r & 0xFFFF);
#endif
    for (;;) {
        const uint32_t run_from = f;
        const int32_t run_pos = pos;
#if defined(__SSE2__)
        if (!kNoise && !kCapture)
            pos = steady_quads<kSend>(samples, pos, f, end, (int32_t)pitch, env_v, vol_v);
#endif
        for (; f < end && pos < kBlockEnd; f++) {
            const int32_t x = kNoise ? (int32_t)(int16_t)s_noise[f] : interpolate(samples, pos >> 12, pos);
            pos += (int32_t)pitch;
            steady_add<kSend, kCapture>(f, (x * env) >> 15, vol_l, vol_r, capture);
        }
        if (tap) tap_run(n, samples, run_pos, run_from, f - run_from, (int32_t)pitch, word);  // before the block changes
        if (f == end) break;
        // The block ran out: the next one is decoded at this sample, which then reads from
        // index 0 whatever the counter carries (as advance() leaves it).
        v.index = 28;
        v.pitch_counter = pos - kBlockEnd;
        s_pass_pos = f + 1;
        decode_next(n, v);
        if (!envelope_steady(v)) {
            v.env_counter += v.env_cache.inc * (f - start);
            return f;
        }
        const int32_t x = kNoise ? (int32_t)(int16_t)s_noise[f] : interpolate(samples, 0, v.pitch_counter);
        if (tap) tap_record(f, n, samples, 0, v.pitch_counter, (int16_t)env, vol_l, vol_r);
        pos = v.pitch_counter + (int32_t)pitch;
        steady_add<kSend, kCapture>(f, (x * env) >> 15, vol_l, vol_r, capture);
        if (++f == end) break;
    }
    v.index = pos < kBlockEnd ? pos >> 12 : 28;
    v.pitch_counter = pos - (v.index << 12);
    v.env_counter += v.env_cache.inc * (f - start);
    return f;
}

// The steady run of a voice's kind (noise, reverb send, capture).
uint32_t steady_run_of(bool noise, bool send, int32_t *capture, int n, SpuVoice &v, uint32_t f, uint32_t end,
                       uint32_t pitch, int32_t vol_l, int32_t vol_r) {
    using Run = uint32_t (*)(int, SpuVoice &, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t *);
    static constexpr Run kRuns[8] = {
        steady_run<false, false, false>, steady_run<false, false, true>, steady_run<false, true, false>,
        steady_run<false, true, true>,   steady_run<true, false, false>, steady_run<true, false, true>,
        steady_run<true, true, false>,   steady_run<true, true, true>,
    };
    return kRuns[(noise ? 4 : 0) | (send ? 2 : 0) | (capture ? 1 : 0)](n, v, f, end, pitch, vol_l, vol_r, capture);
}

// How many samples from now a counter stepping by inc stays below bit 15.
inline uint32_t counter_steady(uint32_t counter, uint32_t inc) {
    if (counter > 0x7FFF) return 0;
    return inc ? (0x7FFF - counter) / inc : UINT32_MAX;
}

// How many samples from now the voice can run steady (0 when the next one needs the long way):
// its envelope counter stays below bit 15 and no phase change is due.
inline uint32_t steady_length(const SpuVoice &v) {
    if (!v.on || v.index > 27 || v.pitch_counter < 0 || v.pitch_counter >= 0x1000 || v.env_level < 0 ||
        !envelope_steady(v))
        return 0;
    return counter_steady(v.env_counter, v.env_cache.inc);
}

// One voice over samples from..k of a pass into the dry, reverb and capture sums. The voice is
// worked on as a local copy so that its fields stay in registers.
void mix_one_voice(int n, uint32_t from, uint32_t k, const PassInputs &in, bool noisy) {
    const uint16_t *r = voice_regs(n);
    const uint32_t pitch = r[2] & 0x3FFF;
    const bool sweep_l = r[0] & 0x8000, sweep_r = r[1] & 0x8000;
    const bool priv = n >= SPU_VOICES;
    if (priv && !g_spu.voices[n].on) return;
    if (voice_idle(g_spu.voices[n], pitch) && !sweep_l && !sweep_r) return;
    SpuVoice v = g_spu.voices[n];
    const uint16_t lo = r[4], hi = r[5];
    const int32_t fixed_l = (int16_t)(uint16_t)(r[0] << 1), fixed_r = (int16_t)(uint16_t)(r[1] << 1);
    const uint32_t mode = priv ? g_spu.private_mode[n - SPU_VOICES] : 0;
    const bool noise = noisy && (priv ? mode & 1 : (in.noise >> n) & 1);
    const bool send = priv ? (mode >> 1) & 1 : (in.rev_send >> n) & 1;
    int32_t *capture = n == 1 ? s_capture : n == 3 ? s_capture + 1 : nullptr;
    SpuSweep &sl = g_spu.sweep_voice[n][0], &sr = g_spu.sweep_voice[n][1];
    for (uint32_t f = from; f < k; f++) {
        if (priv && !v.on) break;  // an off private voice does not move
        if (uint32_t steady = steady_length(v)) {
            // Sweeping volumes hold their level until their counters step.
            const uint32_t inc_l = sweep_l ? spu_sweep_inc(sl, r[0]) : 0, inc_r = sweep_r ? spu_sweep_inc(sr, r[1]) : 0;
            if (sweep_l) steady = std::min(steady, counter_steady(sl.counter, inc_l));
            if (sweep_r) steady = std::min(steady, counter_steady(sr.counter, inc_r));
            if (steady) {
                const uint32_t end = steady < k - f ? f + steady : k, start = f;
                const int32_t vol_l = sweep_l ? sl.level : fixed_l, vol_r = sweep_r ? sr.level : fixed_r;
                f = steady_run_of(noise, send, capture, n, v, f, end, pitch, vol_l, vol_r);
                sl.counter += inc_l * (f - start);
                sr.counter += inc_r * (f - start);
                if (f == k) break;
            }
        }
        if (sweep_l) spu_sweep_step(&sl, r[0]);
        if (sweep_r) spu_sweep_step(&sr, r[1]);
        if (!v.on) {
            if (voice_idle(v, pitch)) {
                if (!sweep_l && !sweep_r) break;  // idle for the rest of the pass
                continue;
            }
            if (v.index > 27) {
                s_pass_pos = f + 1;  // the sample a sound-RAM IRQ belongs to
                decode_next(n, v);
            }
            advance(v, pitch);
            continue;
        }
        if (v.index > 27) {
            s_pass_pos = f + 1;
            decode_next(n, v);
        }
        int32_t s;
        if (noise) {
            s = ((int32_t)(int16_t)s_noise[f] * v.env_level) >> 15;
        } else {
            s = (interpolate(v) * v.env_level) >> 15;
        }
        tap_voice(f, n, v, r);
        spu_envelope_step(&v, lo, hi);
        advance(v, pitch);
        if (capture) capture[2 * f] = s;
        if (!s) continue;
        const int32_t out_l = (s * (sweep_l ? sl.level : fixed_l)) >> 15;
        const int32_t out_r = (s * (sweep_r ? sr.level : fixed_r)) >> 15;
        s_dry[2 * f] += out_l;
        s_dry[2 * f + 1] += out_r;
        if (send) {
            s_rev[2 * f] += out_l;
            s_rev[2 * f + 1] += out_r;
        }
    }
    g_spu.voices[n] = v;
}

// Voice by voice over the whole pass, then the rest sample by sample: the same result as sample
// order when no voice reads what the pass writes (the noise is stepped first, and an IRQ from a
// voice's block read fires when its sample comes).
void mix_voice_by_voice(uint32_t k, const PassInputs &in, uint32_t *pass_peak) {
    std::memset(s_dry, 0, sizeof(int32_t) * 2 * k);
    std::memset(s_rev, 0, sizeof(int32_t) * 2 * k);
    std::memset(s_capture, 0, sizeof(int32_t) * 2 * k);
    bool noisy = false;
    for (int n = 0; n < SPU_VOICES; n++)
        noisy |= (in.noise >> n) & 1 && !voice_idle(g_spu.voices[n], g_spu.regs[n * 8 + 2] & 0x3FFF);
    for (int n = SPU_VOICES; n < voice_limit(); n++)
        noisy |= (g_spu.private_mode[n - SPU_VOICES] & 1) && g_spu.voices[n].on;
    if (noisy)
        for (uint32_t f = 0; f < k; f++) {
            s_noise[f] = g_spu.noise_lfsr;
            noise_step(in.cnt);
        }
    // In slices, so that the shadow tap's records of a slice stay in cache.
    spu_irq_defer(1);
    for (uint32_t from = 0; from < k; from += kSlice) {
        const uint32_t to = k - from < kSlice ? k : from + kSlice;
        for (int n = 0; n < voice_limit(); n++) mix_one_voice(n, from, to, in, noisy);
    }
    const uint32_t irq_at = spu_irq_deferred_sample();
    spu_irq_defer(0);
    for (uint32_t f = 0; f < k; f++) {
        s_pass_pos = f + 1;
        if (irq_at == f + 1) spu_irq_fire();
        finish_sample(f, in, s_dry[2 * f], s_dry[2 * f + 1], s_rev[2 * f], s_rev[2 * f + 1], s_capture[2 * f],
                      s_capture[2 * f + 1], !noisy, pass_peak);
    }
}

void run_pass(uint32_t k, bool suppressed) {
    PassInputs in;
    in.cnt = g_spu.regs[SPU_R_CNT];
    in.cd_vol[0] = (int16_t)g_spu.regs[SPU_R_CD_VOL_L];
    in.cd_vol[1] = (int16_t)g_spu.regs[SPU_R_CD_VOL_R];
    in.rev_send = g_spu.regs[SPU_R_REV_SEND_LO] | (uint32_t)(g_spu.regs[SPU_R_REV_SEND_HI] & 0xFF) << 16;
    in.noise = g_spu.regs[SPU_R_NOISE_LO] | (uint32_t)(g_spu.regs[SPU_R_NOISE_HI] & 0xFF) << 16;
    in.work = voice_needs_work();
    in.cd_held = spu_cd_frames_held() != 0;
    in.capture_irq = (in.cnt & SPU_CNT_IRQ) && g_spu.regs[SPU_R_IRQ_ADDR] < 0x1000 / 8;
    const bool enabled = in.cnt & SPU_CNT_ENABLE;
    const bool shadow = spu_shadow_enabled();
    uint32_t pass_peak = 0;
    s_tap_on = shadow;
    if (shadow) tap_begin(k);

    if (!enabled) {
        std::memset(s_block, 0, sizeof(int16_t) * 2 * k);
        std::memset(s_voice_sum, 0, sizeof(int16_t) * 2 * k);
    } else if (in.work && k > 1 && !voice_may_read_written_ram(k, in)) {
        mix_voice_by_voice(k, in, &pass_peak);
    } else {
        mix_in_sample_order(k, in, &pass_peak);
    }
    s_pass_pos = 0;
    if (enabled) audio_trace_pcm(3, s_voice_sum, k);
    s_stats.render_frames += k;
    s_stats.last_peak = pass_peak;
    if (pass_peak > s_stats.peak) s_stats.peak = pass_peak;
    s_tap_on = false;
    if (shadow) spu_shadow_process(s_block, k);
    if (s_overlay) s_overlay(s_block, k);
    audio_trace_pcm(0, s_block, k);
    if (!suppressed) spu_output_append(s_block, k);
}

}  // namespace

void spu_catch_up(void) {
    const uint64_t now = psx_get_cycle_count();
    if (!s_clock_valid) {
        s_clock = now;
        s_clock_valid = true;
        return;
    }
    if (now < s_clock) {
        s_clock = now;
        return;
    }
    if (now - s_clock < kCyclesPerSample || s_catching_up) return;
    s_catching_up = true;
    uint64_t n = (now - s_clock) / kCyclesPerSample;
    const uint64_t first = s_clock;
    s_clock += n * kCyclesPerSample;
    const bool suppressed = s_gate && s_gate(first, n);
    while (n) {
        const uint32_t k = n < SPU_PASS_MAX ? (uint32_t)n : SPU_PASS_MAX;
        run_pass(k, suppressed);
        n -= k;
    }
    s_catching_up = false;
}

void spu_set_output_gate(SpuOutputGate fn) { s_gate = fn; }

const SpuShadowFrame *spu_shadow_tap_buffer(void) {
    tap_materialise();
    return s_tap;
}
uint32_t spu_shadow_tap_count(void) { return s_tap ? s_tap_frames : 0; }
const int16_t *spu_shadow_tap_main(void) { return &s_tap_main[0][0]; }
const int32_t *spu_shadow_tap_enabled(void) { return s_tap_enabled; }
const float *spu_shadow_tap_sums(int side) { return s_tap_sum[side & 1]; }
void spu_set_pcm_overlay(SpuPcmOverlay fn) { s_overlay = fn; }

void spu_mix_stats(SpuMixStats *out) {
    *out = s_stats;
    out->key_on_count = g_spu.key_on_count;
}

void spu_note_irq(void) { s_stats.last_irq_frame = s_stats.render_frames + s_pass_pos; }
uint32_t spu_pass_position(void) { return s_pass_pos; }

void spu_mix_reset(void) {
    s_clock = 0;
    s_clock_valid = false;
    s_catching_up = false;
    s_stats = SpuMixStats{};
    s_pass_pos = 0;
    // The tap starts empty, whatever the last machine recorded.
    if (s_tap) std::memset(s_tap, 0, sizeof(SpuShadowFrame) * SPU_PASS_MAX);
    std::memset(s_tap_live, 0, sizeof s_tap_live);
    s_tap_frames = s_tap_frames_written = 0;
    s_tap_run_count = s_tap_point_count = 0;
    s_tap_pending = false;
}

uint64_t spu_clock_phase(void) { return s_clock_valid ? psx_get_cycle_count() - s_clock : 0; }

void spu_clock_anchor(uint32_t phase) {
    const uint64_t now = psx_get_cycle_count(), p = phase % kCyclesPerSample;
    s_clock = now < p ? now : now - p;
    s_clock_valid = true;
}
