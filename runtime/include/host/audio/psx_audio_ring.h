// Resampling audio ring: carries 16-bit frames from the main thread (push) to the audio device's
// thread (pull), converting the input rate to the output rate with a polyphase windowed-sinc
// filter, and holds the buffered amount near a latency target by nudging the ratio (±0.5 %).
// The ring has no lock: the caller holds the audio lock around push, pull and every read or
// reset of the fields; only rab_get_stats reads counters without it.
#pragma once
#include <atomic>
#include <cstdint>

struct RabConfig {
    int channels;             // 1 or 2
    double input_rate;        // frames per second pushed
    double output_rate;       // frames per second pulled
    int taps;                 // filter length, even, >= 4
    int phases;               // filter phases, >= 16
    double target_ms;         // latency target
    double max_ms;            // input the ring must be able to hold
    double kp;                // proportional gain per unit of relative fill error
    double ki;                // integral gain per second (0 disables it)
    double max_adjust;        // limit of the rate correction
    double error_tc_ms;       // low-pass time constant of the fill error
    double slew_pct_per_s;    // how fast the correction may change
    double dead_band_ms;      // error counts as 0 within this distance of the target
};

struct RabStats {
    uint64_t frames_pushed, frames_pulled, underruns, overruns;
    double fill_ms, correction;
};

struct RabState {
    RabConfig cfg;
    int half;
    float *coef;   // phases x taps
    float *ring;   // ring_frames x channels
    uint32_t ring_frames;
    uint64_t write_pos;  // frames ever pushed
    double read_pos;     // in input frames
    double step;         // input frames per output frame
    double err_filt, correction, integral;
    double gain;  // 0..1
    int started;
    float last[2];
    // Read by other threads without the audio lock.
    std::atomic<uint64_t> pushed, pulled, underruns, overruns;
    std::atomic<double> last_fill_ms, correction_seen;
};

void rab_config_defaults(RabConfig *config);
// 0 on success; 1 null argument, 2 channels, 3 taps, 4 phases, 5 a rate <= 0, 6 no table, 7 no ring.
int rab_init(RabState *state, const RabConfig *config);
void rab_free(RabState *state);
void rab_push(RabState *state, const int16_t *frames, uint32_t count);
uint32_t rab_pull(RabState *state, int16_t *out, uint32_t count);
double rab_fill_ms(const RabState *state);
void rab_resume_after_sink(RabState *state);
void rab_get_stats(const RabState *state, RabStats *out);
