// Shadow mixer: while enabled, the SPU's mixing loop records each voice's interpolation inputs
// (the tap); the mixer re-mixes the voices in floating point with cubic interpolation and a
// verifier compares the loudness envelopes with the console-exact block. Only once the verifier
// has confirmed that they follow each other does the shadow mix replace the block; on drift it
// reverts and says why. CD audio forces the exact mix. Main thread only.
#pragma once
#include <cstdint>

extern "C" {

struct SpuShadowVoice {  // 20 bytes
    int16_t s[4];        // samples n-1, n, n+1, n+2 around the position
    float frac;          // pitch counter fraction
    uint16_t env;
    int16_t vol_l, vol_r;  // effective volumes, halved
    uint8_t active;
};

struct SpuShadowFrame {  // 968 bytes
    SpuShadowVoice voice[48];
    int16_t main_l, main_r;  // effective main volumes, halved
    int32_t enabled;
};

struct SpuShadowInfo {
    int32_t processed;
    int32_t active;
    uint64_t degradations;
    float last_correlation, last_ratio, gain;
    char reason[160];
};

struct ShadowVerifier {
    float mag[4];  // smoothed magnitudes: canonical left, right, shadow left, right
    float hist_canon[2][1024], hist_shadow[2][1024];
    int hist_count;
    int frame_counter;  // 0..63
    int strikes;
    float gain;
    int calibrated;
    float cal_samples[3];
    int cal_count;
    int active;
    int windows_required;
    int good_windows;
    uint64_t degradations;
    char reason[160];
    float last_correlation, last_ratio;
    int last_failed;
};

void spu_shadow_set_enabled(int on);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(int16_t *block, uint32_t n);
void spu_shadow_get_info(SpuShadowInfo *out);
const SpuShadowFrame *spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

void shadow_verifier_init(ShadowVerifier *v);
// 0 collecting or calibrating, 1 window passed, 2 window failed; samples of full scale 1.0.
int shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float shadow_l, float shadow_r);
}
