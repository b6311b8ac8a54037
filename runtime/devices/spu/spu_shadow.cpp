// Shadow mixer and verifier. The voice contributions arrive summed per frame from the mixing
// loop (spu_shadow_mix.h); here they meet the main volumes and the verifier.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "psx_env.h"
#include "psx_log.h"
#include "spu_internal.h"

namespace {

int s_enabled = -1;  // -1 not yet decided
int s_cfg;
uint8_t s_cd_bypass;
uint64_t s_cd_consumed;
SpuShadowInfo s_info;
ShadowVerifier s_ver;
float s_out_l[SPU_PASS_MAX], s_out_r[SPU_PASS_MAX];

constexpr int kHistory = 1024;
constexpr int kFirst = 56;   // first canonical entry correlated
constexpr int kLags = 29;

bool word_is(const char *v, const char *const *words) {
    for (; *words; words++)
        if (!strcasecmp(v, *words)) return true;
    return false;
}

// Whole words in any case; anything else is logged once and the setting decides.
int decide(void) {
    static const char *const kOn[] = {"1", "on", "true", "yes", nullptr};
    static const char *const kOff[] = {"0", "off", "false", "no", nullptr};
    const std::string v = psx_env_text("PSX_AUDIO_SHADOW", "");
    if (v.empty()) return s_cfg;
    if (word_is(v.c_str(), kOn)) return 1;
    if (word_is(v.c_str(), kOff)) return 0;
    static bool s_logged;
    if (!s_logged) {
        s_logged = true;
        psx_log_line(nullptr, "spu", "WARNING: PSX_AUDIO_SHADOW=\"%.40s\" is not one of 1/on/true/yes or 0/off/false/no; "
                     "the setting decides", v.c_str());
    }
    return s_cfg;
}

double mean_of(const float *a, int n) {
    double s = 0;
    for (int i = 0; i < n; i++) s += a[i];
    return s / n;
}

// Pearson correlation of a[0..n) and b[0..n); 0 when either is flat (usable = false).
double pearson(const float *a, const float *b, int n, bool *usable) {
    const double ma = mean_of(a, n), mb = mean_of(b, n);
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; i++) {
        const double da = a[i] - ma, db = b[i] - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    *usable = saa > 1e-12 && sbb > 1e-12;
    return *usable ? sab / std::sqrt(saa * sbb) : 0.0;
}

bool in_range(double t, double lo, double hi) { return t >= lo && t <= hi; }

int good_window(ShadowVerifier *v) {
    if (!v->active) {
        if (++v->good_windows >= v->windows_required) {
            v->active = 1;
            v->strikes = 0;
        }
    } else if (v->strikes > 0) {
        v->strikes--;
    }
    v->last_failed = 0;
    return 1;
}

int bad_window(ShadowVerifier *v, double l, double t) {
    v->last_failed = 1;
    if (!v->active) {
        v->good_windows = 0;
    } else if (++v->strikes >= 3) {
        std::snprintf(v->reason, sizeof v->reason,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", l, t);
        v->windows_required = v->windows_required * 2 > 16 ? 16 : v->windows_required * 2;
        v->active = 0;
        v->good_windows = 0;
        v->strikes = 0;
        v->degradations++;
    }
    return 2;
}

int judge_window(ShadowVerifier *v) {
    const double ml = mean_of(v->hist_canon[0], kHistory), mr = mean_of(v->hist_canon[1], kHistory);
    const double g = (ml + mr) / 2;
    if (g < 0.002) return 0;  // too quiet to judge
    const double t = (mean_of(v->hist_shadow[0], kHistory) + mean_of(v->hist_shadow[1], kHistory)) / 2 / g;
    double var = 0;
    for (int i = 0; i < kHistory; i++) {
        const double dl = v->hist_canon[0][i] - ml, dr = v->hist_canon[1][i] - mr;
        var += dl * dl + dr * dr;
    }
    const bool flat = var / kHistory <= 1e-10;
    double l = 1.0;
    bool correlated = true;
    if (!flat) {
        l = 0;
        correlated = false;
        for (int k = 0; k < kLags; k++) {
            double sum = 0;
            int usable_channels = 0;
            for (int ch = 0; ch < 2; ch++) {
                bool usable;
                const double r = pearson(v->hist_canon[ch] + kFirst, v->hist_shadow[ch] + kFirst - 2 * k,
                                         kHistory - kFirst, &usable);
                if (usable) {
                    sum += r;
                    usable_channels++;
                }
            }
            if (!usable_channels) continue;
            const double value = sum / usable_channels;
            if (!correlated || value > l) l = value;
            correlated = true;
        }
    }
    v->last_correlation = (float)l;
    v->last_ratio = (float)t;

    if (!v->calibrated && (l >= 0.7 || flat)) {
        const bool near = in_range(t, 0.85, 1.15);
        const bool wide = in_range(t, 0.55, 0.85) || in_range(t, 1.15, 1.6);
        if (near || (v->cal_count >= 6 && wide)) return good_window(v);
        if ((in_range(t, 0.2, 0.85) || in_range(t, 1.15, 5.0)) && v->cal_count < 6) {
            v->cal_samples[v->cal_count % 3] = (float)t;
            v->cal_count++;
            if (v->cal_count >= 3) {
                const double m = (v->cal_samples[0] + v->cal_samples[1] + v->cal_samples[2]) / 3;
                bool steady = true;
                for (float s : v->cal_samples) steady &= std::fabs(s - m) <= 0.1 * m;
                if (steady) {
                    const double gain = v->gain / m;
                    v->gain = (float)(gain < 0.25 ? 0.25 : gain > 4.0 ? 4.0 : gain);
                    v->calibrated = 1;
                    v->strikes = 0;
                }
            }
            return 0;
        }
        return bad_window(v, l, t);
    }
    if (t < 0.55 || t > 1.6) return bad_window(v, l, t);
    if (correlated && (l >= 0.5 || flat)) return good_window(v);
    return bad_window(v, l, t);
}

}  // namespace

void shadow_verifier_init(ShadowVerifier *v) {
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->windows_required = 1;
}

int shadow_verifier_judge(ShadowVerifier *v, float cl, float cr, float sl, float sr) {
    const float x[4] = {cl, cr, sl, sr};
    for (int i = 0; i < 4; i++) v->mag[i] += (std::fabs(x[i]) - v->mag[i]) * 0.0075f;
    if (++v->frame_counter < 64) return 0;
    v->frame_counter = 0;
    v->hist_canon[0][v->hist_count] = v->mag[0];
    v->hist_canon[1][v->hist_count] = v->mag[1];
    v->hist_shadow[0][v->hist_count] = v->mag[2];
    v->hist_shadow[1][v->hist_count] = v->mag[3];
    if (++v->hist_count < kHistory) return 0;
    v->hist_count = 0;
    return judge_window(v);
}

void spu_shadow_set_enabled(int on) {
    s_cfg = on != 0;
    s_enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_enabled < 0) s_enabled = decide();
    return s_enabled;
}

void spu_shadow_reset(void) {
    s_cd_bypass = 0;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_ver);
    s_info = SpuShadowInfo{};
    s_info.processed = spu_shadow_enabled();
    s_info.gain = 1.0f;
}

void spu_shadow_get_info(SpuShadowInfo *out) {
    if (out) *out = s_info;
}

void spu_shadow_process(int16_t *block, uint32_t n) {
    if (!spu_shadow_enabled() || !block || !n) return;
    const uint64_t consumed = spu_cd_push_frames() - spu_cd_frames_held();
    if ((g_spu.regs[SPU_R_CNT] & SPU_CNT_CD) && (spu_cd_frames_held() || consumed != s_cd_consumed)) {
        s_cd_consumed = consumed;
        if (!s_cd_bypass) {
            s_cd_bypass = 1;
            shadow_verifier_init(&s_ver);
            s_info.active = 0;
            s_info.last_correlation = s_info.last_ratio = 0;
            s_info.gain = 1.0f;
            std::snprintf(s_info.reason, sizeof s_info.reason, "CD/XA input uses the complete canonical mix");
            std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
        }
        return;
    }
    s_cd_consumed = consumed;
    s_cd_bypass = 0;

    // The mixing loop summed each frame's voice contributions as it kept the tap.
    const uint32_t frames = n < spu_shadow_tap_count() ? n : spu_shadow_tap_count();
    const float *sum_l = spu_shadow_tap_sums(0), *sum_r = spu_shadow_tap_sums(1);
    const int16_t *main = spu_shadow_tap_main();
    const int32_t *enabled = spu_shadow_tap_enabled();
    const int was_active = s_ver.active;
    for (uint32_t i = 0; i < frames; i++) {
        float left = 0, right = 0;
        if (enabled[i]) {
            left = main[2 * i] / 16384.0f * sum_l[i];
            right = main[2 * i + 1] / 16384.0f * sum_r[i];
        }
        s_out_l[i] = left * s_ver.gain / 32768.0f;
        s_out_r[i] = right * s_ver.gain / 32768.0f;
        shadow_verifier_judge(&s_ver, block[2 * i] / 32768.0f, block[2 * i + 1] / 32768.0f, s_out_l[i], s_out_r[i]);
    }
    s_info.processed = 1;
    s_info.active = s_ver.active;
    s_info.degradations = s_ver.degradations;
    s_info.last_correlation = s_ver.last_correlation;
    s_info.last_ratio = s_ver.last_ratio;
    s_info.gain = s_ver.gain;
    if (was_active && !s_ver.active && s_ver.reason[0]) {
        std::memcpy(s_info.reason, s_ver.reason, sizeof s_info.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix — %s\n", s_ver.reason);
        s_ver.reason[0] = 0;
    }
    if (!s_ver.active) return;
    for (uint32_t i = 0; i < frames; i++) {
        const float o[2] = {s_out_l[i] * 32768.0f, s_out_r[i] * 32768.0f};
        for (int c = 0; c < 2; c++) block[2 * i + c] = (int16_t)(o[c] < -32768.0f ? -32768.0f : o[c] > 32767.0f ? 32767.0f : o[c]);
    }
}
