// Resampling audio ring: polyphase Blackman-windowed sinc, rate control, fades on underrun.
#include "psx_audio_ring.h"

#include <cmath>
#include <cstdlib>

namespace {

// Converts 16-bit frames pushed at the input rate into frames pulled at the output rate. rab_push
// writes floats at write_pos, and rab_pull filters the samples around the fractional read_pos,
// then advances it by step. Before each pull, rate_control compares the buffered milliseconds with
// target_ms and adjusts step slightly to close the gap. Push and pull both move read_pos and take
// no lock, so the caller must keep them apart; only the atomic counters are meant for reading
// alongside.
constexpr double kPi = 3.14159265358979323846;

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Builds one filter row per fractional position p / phases, so rab_pull only has to pick a row.
void build_coefficients(RabState *s) {
    const RabConfig &c = s->cfg;
    // The cutoff follows the lower of the two rates, so downsampling filters out what the output
    // rate cannot carry.
    const double fc = 0.92 * std::fmin(1.0, c.output_rate / c.input_rate);
    for (int p = 0; p < c.phases; p++) {
        float *row = s->coef + (size_t)p * c.taps;
        double sum = 0;
        for (int k = 0; k < c.taps; k++) {
            // Distance of tap k from the read point. With 32 taps half is 16, so at phase 0 tap 15
            // sits exactly on it.
            const double x = (double)(k + 1 - s->half) - (double)p / c.phases;
            const double u = x / s->half;
            const double w = (u > -1 && u < 1) ? 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1)) : 0.0;
            const double a = kPi * fc * x;
            // At the centre sin(a) / a would be 0 / 0, so its limit is used.
            const double sinc = std::fabs(fc * x) < 1e-9 ? fc : fc * std::sin(a) / a;
            row[k] = (float)(w * sinc);
            sum += row[k];
        }
        // Each row is scaled to sum to 1; otherwise the level would vary with the phase.
        if (sum > 1e-12)
            for (int k = 0; k < c.taps; k++) row[k] = (float)(row[k] / sum);
    }
}

void rate_control(RabState *s, uint32_t count) {
    const RabConfig &c = s->cfg;
    const double fill = rab_fill_ms(s);
    s->last_fill_ms.store(fill, std::memory_order_relaxed);
    // Latches once the ring first reaches its target; until then pulls output silence.
    if (!s->started && fill >= c.target_ms) s->started = 1;
    const double dt = clampd(count * 1000.0 / c.output_rate, 0.1, 100.0);
    // Relative error, zero inside the dead band. A fill of 120 against a target of 80 gives 0.5 if
    // the band is narrower than 40.
    const double r = (fill > c.target_ms - c.dead_band_ms && fill < c.target_ms + c.dead_band_ms) ? 0.0 : (fill - c.target_ms) / c.target_ms;
    s->err_filt += dt / (c.error_tc_ms + dt) * (r - s->err_filt);
    const double e = s->err_filt;
    double u = c.kp * e + s->integral;
    // The integral moves only while the output is within its limit or the error pulls it back, so
    // it does not wind up during a long excess.
    if (std::fabs(u) <= c.max_adjust || (u > c.max_adjust && e < 0) || (u < -c.max_adjust && e > 0)) {
        s->integral = clampd(s->integral + e * c.ki * dt / 1000.0, -c.max_adjust, c.max_adjust);
        u = c.kp * e + s->integral;
    }
    u = clampd(u, -c.max_adjust, c.max_adjust);
    const double slew = c.slew_pct_per_s / 100.0 * dt / 1000.0;
    // Limits how fast the pitch may change: 1 percent per second over a 10 ms pull allows a move
    // of 0.0001.
    s->correction += clampd(u - s->correction, -slew, slew);
    s->correction_seen.store(s->correction, std::memory_order_relaxed);
    // A positive correction reads faster and drains a ring that is too full.
    s->step = c.input_rate / c.output_rate * (1.0 + s->correction);
}

inline int16_t to_s16(double v) {
    return (int16_t)std::nearbyint(clampd(v * 32768.0, -32768.0, 32767.0));
}

}  // namespace

void rab_config_defaults(RabConfig *c) {
    *c = RabConfig{2, 48000, 48000, 32, 512, 180, 280, 0.02, 0, 0.005, 75, 0.75, 1};
}

// Returns 0, or a code from 1 to 7 naming the failed check or allocation. The state must hold no
// buffers, because their pointers are overwritten without being freed.
int rab_init(RabState *s, const RabConfig *config) {
    if (!s || !config) return 1;
    const RabConfig &c = *config;
    if (c.channels != 1 && c.channels != 2) return 2;
    if (c.taps < 4 || (c.taps & 1)) return 3;
    if (c.phases < 16) return 4;
    // The negated comparison also refuses NaN.
    if (!(c.input_rate > 0) || !(c.output_rate > 0)) return 5;
    s->cfg = c;
    s->half = c.taps / 2;
    s->coef = static_cast<float *>(std::calloc((size_t)c.phases * c.taps, sizeof(float)));
    if (!s->coef) return 6;
    build_coefficients(s);
    // With a target of 180 ms, a maximum of 280 ms, 48000 Hz and 32 taps, this gives 13440 + 32 +
    // 2 = 13474 frames.
    s->ring_frames = (uint32_t)std::floor(std::fmax(c.target_ms + 40, c.max_ms) * c.input_rate / 1000.0) + (uint32_t)c.taps + 2;
    s->ring = static_cast<float *>(std::calloc((size_t)s->ring_frames * c.channels, sizeof(float)));
    if (!s->ring) {
        std::free(s->coef);
        s->coef = nullptr;
        return 7;
    }
    s->write_pos = 0;
    // Puts the first filter window exactly on frames 0 to taps - 1.
    s->read_pos = s->half - 1;
    s->step = c.input_rate / c.output_rate;
    s->err_filt = s->correction = s->integral = 0;
    s->gain = 0;
    s->started = 0;
    s->last[0] = s->last[1] = 0;
    s->pushed.store(0, std::memory_order_relaxed);
    s->pulled.store(0, std::memory_order_relaxed);
    s->underruns.store(0, std::memory_order_relaxed);
    s->overruns.store(0, std::memory_order_relaxed);
    s->last_fill_ms.store(0, std::memory_order_relaxed);
    s->correction_seen.store(0, std::memory_order_relaxed);
    return 0;
}

void rab_free(RabState *s) {
    if (!s) return;
    std::free(s->coef);
    std::free(s->ring);
    s->coef = nullptr;
    s->ring = nullptr;
}

void rab_push(RabState *s, const int16_t *frames, uint32_t count) {
    if (!s || !s->ring || !frames) return;
    const int ch = s->cfg.channels;
    uint64_t overruns = 0;
    for (uint32_t i = 0; i < count; i++) {
        // When the ring is full the oldest frame is given up, not the new one. Moving by a whole
        // frame keeps the fractional phase.
        if ((double)s->write_pos - s->read_pos >= (double)s->ring_frames - 1) {
            overruns++;
            s->read_pos += 1;
        }
        float *slot = s->ring + (size_t)(s->write_pos % s->ring_frames) * ch;
        for (int c = 0; c < ch; c++) slot[c] = (float)(frames[(size_t)i * ch + c] * (1.0 / 32768.0));
        s->write_pos++;
    }
    if (overruns) s->overruns.fetch_add(overruns, std::memory_order_relaxed);
    s->pushed.fetch_add(count, std::memory_order_relaxed);
}

uint32_t rab_pull(RabState *s, int16_t *out, uint32_t count) {
    if (!s || !out) return 0;
    if (!s->ring) {
        for (uint32_t i = 0; i < count * (s->cfg.channels == 1 ? 1u : 2u); i++) out[i] = 0;
        return count;
    }
    const RabConfig &c = s->cfg;
    const int ch = c.channels, taps = c.taps, half = s->half;
    rate_control(s, count);
    // The gain crosses its full range in 3 ms, which is 144 frames at 48000 Hz.
    const double gain_step = 1.0 / (c.output_rate * 0.003);
    uint64_t underruns = 0;
    for (uint32_t i = 0; i < count; i++) {
        const int64_t k = (int64_t)std::floor(s->read_pos);
        double target;
        // The window covers frames k - half + 1 to k + half, and all of them must be written. With
        // k = 15 and half = 16, that takes 32 pushed frames.
        if (s->started && k + half < (int64_t)s->write_pos && k - half >= -1) {
            int phase = (int)((s->read_pos - (double)k) * c.phases);
            if (phase > c.phases - 1) phase = c.phases - 1;
            const float *w = s->coef + (size_t)phase * taps;
            const uint64_t first = (uint64_t)(k - half + 1) % s->ring_frames;
            float acc[2] = {0, 0};
            if (first + (uint64_t)taps <= s->ring_frames) {
                const float *p = s->ring + first * ch;
                if (ch == 2) {
                    for (int j = 0; j < taps; j++) {
                        acc[0] += p[2 * j] * w[j];
                        acc[1] += p[2 * j + 1] * w[j];
                    }
                } else {
                    for (int j = 0; j < taps; j++) acc[0] += p[j] * w[j];
                }
            } else {  // the window wraps around the ring's end
                for (int j = 0; j < taps; j++) {
                    const uint64_t at = (first + (uint64_t)j) % s->ring_frames;
                    for (int side = 0; side < ch; side++) acc[side] += s->ring[at * ch + side] * w[j];
                }
            }
            // The last output is kept so that an underrun fades out from it instead of cutting to
            // zero. read_pos stands still meanwhile.
            for (int side = 0; side < ch; side++) s->last[side] = acc[side];
            s->read_pos += s->step;
            target = 1.0;
        } else {
            // Silence before the first fill is not counted as an underrun.
            if (s->started) underruns++;
            target = 0.0;
        }
        if (s->gain < target) s->gain = std::fmin(target, s->gain + gain_step);
        else if (s->gain > target) s->gain = std::fmax(target, s->gain - gain_step);
        for (int side = 0; side < ch; side++) out[(size_t)i * ch + side] = to_s16(s->last[side] * s->gain);
    }
    if (underruns) s->underruns.fetch_add(underruns, std::memory_order_relaxed);
    s->pulled.fetch_add(count, std::memory_order_relaxed);
    return count;
}

double rab_fill_ms(const RabState *s) {
    const double frames = (double)s->write_pos - s->read_pos;
    return (frames > 0 ? frames : 0) * 1000.0 / s->cfg.input_rate;
}

// Clears the controller's history and goes back to the nominal step. Output waits for the target
// again only if the ring has dropped below it.
void rab_resume_after_sink(RabState *s) {
    if (!s) return;
    if (rab_fill_ms(s) < s->cfg.target_ms) s->started = 0;
    s->integral = s->correction = s->err_filt = 0;
    s->correction_seen.store(0, std::memory_order_relaxed);
    s->step = s->cfg.input_rate / s->cfg.output_rate;
}

// Each value is loaded separately, so together they may span a pull; fill_ms is the level at the
// start of the latest pull.
void rab_get_stats(const RabState *s, RabStats *out) {
    if (!s || !out) return;
    out->frames_pushed = s->pushed.load(std::memory_order_relaxed);
    out->frames_pulled = s->pulled.load(std::memory_order_relaxed);
    out->underruns = s->underruns.load(std::memory_order_relaxed);
    out->overruns = s->overruns.load(std::memory_order_relaxed);
    out->fill_ms = s->last_fill_ms.load(std::memory_order_relaxed);
    out->correction = s->correction_seen.load(std::memory_order_relaxed);
}
