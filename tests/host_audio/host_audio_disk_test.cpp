// psxrun --audio through SDL's disk driver: what reached the device is the run's own SPU output
// (from --wav) as the resampling ring delivers it. The ring's rate control moves the output rate
// a little all the time, so the device file is compared in windows of 1024 frames, each aligned
// to the SPU's samples by a fit of its position and rate; what the fit leaves over is the noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

struct Stereo {
    std::vector<double> ch[2];
    size_t size() const { return ch[0].size(); }
};

// 16-bit stereo frames from skip on.
Stereo stereo_of(const std::string &bytes, size_t skip) {
    Stereo s;
    for (size_t i = skip; i + 4 <= bytes.size(); i += 4) {
        int16_t v[2];
        std::memcpy(v, bytes.data() + i, 4);
        s.ch[0].push_back(v[0]);
        s.ch[1].push_back(v[1]);
    }
    return s;
}

// Band-limited value of a signal between its samples: a Kaiser-windowed sinc of 64 taps,
// tabulated at 4096 phases and interpolated linearly between them.
class SincInterpolator {
public:
    SincInterpolator() : table_((kPhases + 1) * kTaps) {
        for (int p = 0; p <= kPhases; p++)
            for (int j = 0; j < kTaps; j++) table_[p * kTaps + j] = kernel((double)p / kPhases - (j - (kHalf - 1)));
    }

    double at(const std::vector<double> &x, double t) const {
        const double k0 = std::floor(t);
        const double ph = (t - k0) * kPhases;
        const int p = (int)ph;
        const double w = ph - p;
        const double *a = &table_[p * kTaps], *b = a + kTaps;
        const long first = (long)k0 - (kHalf - 1);
        double sum = 0;
        for (int j = 0; j < kTaps; j++) {
            const long i = first + j;
            if (i >= 0 && i < (long)x.size()) sum += x[i] * (a[j] + w * (b[j] - a[j]));
        }
        return sum;
    }

private:
    static constexpr int kHalf = 32, kTaps = 2 * kHalf, kPhases = 4096;
    static double bessel_i0(double x) {
        double sum = 1, term = 1;
        for (int k = 1; k < 40; k++) {
            term *= (x / (2 * k)) * (x / (2 * k));
            sum += term;
        }
        return sum;
    }
    static double kernel(double d) {
        const double u = d / kHalf;
        if (std::fabs(u) >= 1) return 0;
        constexpr double kBeta = 9;
        const double window = bessel_i0(kBeta * std::sqrt(1 - u * u)) / bessel_i0(kBeta);
        const double sinc = std::fabs(d) < 1e-12 ? 1 : std::sin(M_PI * d) / (M_PI * d);
        return sinc * window;
    }
    std::vector<double> table_;
};

// One window of the device output (one device buffer, which one pull of the ring filled at one
// rate), fitted as ref(centre + (i - size / 2) * rate).
struct WindowFit {
    double centre, rate;
    double signal, residual;  // energies over both channels
    double snr_db() const { return 10 * std::log10(signal / residual); }
};

WindowFit fit_window(const SincInterpolator &si, const Stereo &ref, const Stereo &dev, size_t start, int size,
                     double centre, double rate) {
    WindowFit fit{centre, rate, 0, 0};
    constexpr double h = 0.01;
    for (int iter = 0; iter < 6; iter++) {
        // Gauss-Newton on (centre, rate): residual = device - model, gradient by central difference.
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < size; i++) {
                const double n = i - size / 2, t = fit.centre + n * fit.rate;
                const double e = dev.ch[c][start + i] - si.at(ref.ch[c], t);
                const double g = (si.at(ref.ch[c], t + h) - si.at(ref.ch[c], t - h)) / (2 * h);
                a11 += g * g;
                a12 += g * g * n;
                a22 += g * g * n * n;
                b1 += g * e;
                b2 += g * e * n;
            }
        const double det = a11 * a22 - a12 * a12;
        if (det <= 0) break;
        const double dc = (b1 * a22 - b2 * a12) / det, dr = (a11 * b2 - a12 * b1) / det;
        fit.centre += dc;
        fit.rate += dr;
        if (std::fabs(dc) < 1e-6 && std::fabs(dr) < 1e-10) break;
    }
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < size; i++) {
            const double d = dev.ch[c][start + i];
            const double e = d - si.at(ref.ch[c], fit.centre + (i - size / 2) * fit.rate);
            fit.signal += d * d;
            fit.residual += e * e;
        }
    return fit;
}

// The integer centre of the device window at start within ±range of guess that correlates best.
double coarse_centre(const Stereo &ref, const Stereo &dev, size_t start, int size, long guess, long range) {
    double best = -1e300;
    long best_at = guess;
    for (long at = guess - range; at <= guess + range; at++) {
        double dot = 0;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < size; i++) {
                const long r = at - size / 2 + i;
                if (r >= 0 && r < (long)ref.size()) dot += dev.ch[c][start + i] * ref.ch[c][r];
            }
        if (dot > best) {
            best = dot;
            best_at = at;
        }
    }
    return (double)best_at;
}

struct AudioLine {
    int buffer_frames = 0;
    unsigned long long underruns = 0, overruns = 0;
    double fill_min = 0, fill_max = 0, fill_median = 0, target = 0;
    bool found = false;
};

AudioLine audio_line(const std::string &err) {
    AudioLine a;
    const size_t dev = err.find("audio device: 44100 Hz, format 0x8010, 2 channels, ");
    if (dev == std::string::npos || sscanf(err.c_str() + dev, "audio device: 44100 Hz, format 0x8010, 2 channels, %d-frame",
                                           &a.buffer_frames) != 1)
        return a;
    const size_t at = err.find("psxrun: audio: ring");
    if (at == std::string::npos) return a;
    const size_t u = err.find("underruns", at);
    if (u == std::string::npos) return a;
    double fill;
    a.found = sscanf(err.c_str() + u, "underruns %llu overruns %llu fill %lf ms (%lf..%lf, median %lf) target %lf",
                     &a.underruns, &a.overruns, &fill, &a.fill_min, &a.fill_max, &a.fill_median, &a.target) == 7;
    return a;
}

TEST(HostAudioDisk, DeviceOutputIsTheSpuOutputResampledWithoutGaps) {
    PsxTempDir dir;
    const std::string raw = (dir.path() / "device.raw").string(), wav = (dir.path() / "ref.wav").string();
    setenv("SDL_AUDIO_DRIVER", "disk", 1);
    setenv("SDL_AUDIO_DISK_OUTPUT_FILE", raw.c_str(), 1);
    setenv("PSX_IDLE_SKIP", "1", 1);  // the guest's idle loop must not make the run slower than the device
    PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", std::string(PSX_GUEST_DIR) + "/spu_tone.exe", "--frames", "180",
                                                  "--audio", "--wav", wav});
    unsetenv("SDL_AUDIO_DRIVER");
    unsetenv("SDL_AUDIO_DISK_OUTPUT_FILE");
    unsetenv("PSX_IDLE_SKIP");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("psxrun: audio: ring rate 44100"), std::string::npos) << r.err;

    // Paced by the ring, the run neither starves nor floods it after the start. The run waits
    // whenever the ring holds more than its target, so the fill never passes it by more than
    // what a frame adds, whatever the host does. Below the target only a host that does not run
    // the program in time takes it (the device keeps pulling meanwhile): a few frames after such
    // a stall sit low while the run catches up, so the fill's median, not its minimum, shows
    // where the pacing holds it.
    const AudioLine line = audio_line(r.err);
    ASSERT_TRUE(line.found) << r.err;
    const int window = line.buffer_frames;
    ASSERT_GE(window, 256);
    EXPECT_EQ(line.underruns, 0u) << r.err;
    EXPECT_EQ(line.overruns, 0u) << r.err;
    EXPECT_EQ(line.target, 180);
    EXPECT_LE(line.fill_max, line.target + 40) << r.err;
    EXPECT_GE(line.fill_median, line.target - 20) << r.err;
    EXPECT_LE(line.fill_median, line.target + 20) << r.err;
    printf("fill %.1f..%.1f ms, median %.1f ms\n", line.fill_min, line.fill_max, line.fill_median);

    const Stereo ref = stereo_of(psx_test_read_file(wav), 44);
    const Stereo dev = stereo_of(psx_test_read_file(raw), 0);
    ASSERT_GE(ref.size(), 180u * 735);
    size_t first = 0;
    while (first < dev.size() && dev.ch[0][first] == 0 && dev.ch[1][first] == 0) first++;
    ASSERT_LT(first + 4 * (size_t)window, dev.size());

    // The ring starts reading its input at frame 15 (half its taps, less one), at a gain that
    // rises over 3 ms: begin at the first device buffer past the fade-in.
    const SincInterpolator si;
    size_t start = (first + 132 + window - 1) / window * window;
    double centre = coarse_centre(ref, dev, start, window, (long)(15 + (start - first) + window / 2), 64), rate = 1;
    std::vector<WindowFit> fits;
    while (start + window <= dev.size() && centre + window * 0.51 + 64 < (double)ref.size()) {
        const WindowFit f = fit_window(si, ref, dev, start, window, centre, rate);
        fits.push_back(f);
        centre = f.centre + window * f.rate;
        rate = f.rate;
        start += window;
    }
    // Nearly the whole run reached the device (less the target's worth at the start).
    ASSERT_GE(fits.size() * window, ref.size() - 44100 / 2) << fits.size() << " windows of " << ref.size();

    double signal = 0, residual = 0, worst = 1e9, rate_min = 2, rate_max = 0, jump = 0;
    for (size_t i = 0; i < fits.size(); i++) {
        const WindowFit &f = fits[i];
        signal += f.signal;
        residual += f.residual;
        worst = std::fmin(worst, f.snr_db());
        rate_min = std::fmin(rate_min, f.rate);
        rate_max = std::fmax(rate_max, f.rate);
        // Consecutive windows join (each half window at its own rate): no frame lost or repeated.
        if (i) {
            const WindowFit &p = fits[i - 1];
            jump = std::fmax(jump, std::fabs(f.centre - (p.centre + window / 2 * (p.rate + f.rate))));
        }
    }
    const double snr = 10 * std::log10(signal / residual);
    printf("%zu windows: SNR %.1f dB (worst window %.1f dB), rate %.6f..%.6f, largest join %.4f frames\n", fits.size(),
           snr, worst, rate_min, rate_max, jump);
    EXPECT_GE(snr, 60);
    EXPECT_GE(worst, 60);
    // Pitch: the rate correction stays within its ±0.5 %.
    EXPECT_GE(rate_min, 0.995);
    EXPECT_LE(rate_max, 1.005);
    EXPECT_LT(jump, 0.05);
}

}  // namespace
