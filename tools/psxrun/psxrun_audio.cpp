/*
 * Carries the run's sound from the SPU to the speakers and a WAV file, and paces the run when a
 * device plays it. The start call picks one of two routes, and the later calls branch on that
 * choice. Without a device, a callback pops SPU output and the VBlank call only notes the frame;
 * with one, an observer collects the frames and the VBlank call blocks. Both routes append to the
 * same buffer, which the WAV writer turns into a file. Start has to come first because it clears
 * that buffer and sets the clock origin.
 */
#include "psxrun_audio.h"

#include <cerrno>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio_trace.h"
#include "psx_atomic_file.h"
#include "psx_clock.h"
#include "psx_host_audio.h"
#include "psx_sdl_audio.h"
#include "psx_log.h"
#include "spu.h"
#include "spu_shadow.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kLatencyMs = 180;
constexpr double kFrameRate = 60;  // 735 samples per NTSC VBlank
constexpr int kMaxWaitMs = 250;    // longest wait for the ring in one VBlank
bool s_keep;
bool s_device;
std::vector<int16_t> s_frames;  // interleaved left, right
timespec s_t0;
// The ring's fill at each VBlank once it has reached its target.
std::vector<double> s_fill_samples;

// count is in stereo frames, so twice as many values are copied.
void keep_frames(const int16_t *frames, uint32_t count) {
    s_frames.insert(s_frames.end(), frames, frames + 2 * (size_t)count);
}

void pump(void) {
    if (s_device) {
        sdl_audio_pump(false);
        return;
    }
    spu_catch_up();
    int16_t buf[2 * 1024];
    // The pop returns frames, not values, and zero ends the loop. Draining goes on even when
    // nothing is kept, so the SPU's output ring is emptied either way.
    while (uint32_t n = spu_output_pop(buf, 1024))
        if (s_keep) s_frames.insert(s_frames.end(), buf, buf + 2 * n);
}

// The ring is live when the device opened in ring mode; its consumption is then the clock.
bool ring_live(void) {
    // The tests run in this order so that a true result means there is a device handle to lock and
    // a prepared ring to read. When it is false, the VBlank call falls back to the monotonic
    // clock.
    return s_device && g_host_audio.sdl_audio_device && !audio_legacy_mode() && g_host_audio.drc_ready.load();
}

// Waits while the ring holds more than its target, in 1 ms steps, at most kMaxWaitMs (a device
// that stops pulling must not stall the run).
void wait_for_ring(double target_ms) {
    // The limit counts sleeps, not measured time, so late wakeups can stretch the wait past 250
    // ms.
    for (int waited = 0; waited < kMaxWaitMs; waited++) {
        // The lock covers just the read. Holding it through the sleep would block whoever else
        // needs it for that millisecond.
        psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
        const double fill = rab_fill_ms(&g_host_audio.drc);
        psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
        if (fill <= target_ms) return;
        timespec t{0, 1000000L};
        nanosleep(&t, nullptr);
    }
}

void put32(std::vector<uint8_t> &b, uint32_t v) {
    // Lowest byte first, as WAV requires: 44100 (0xAC44) is written as 44 AC 00 00.
    for (int k = 0; k < 4; k++) b.push_back((uint8_t)(v >> (8 * k)));
}

void put16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

}  // namespace

void psxrun_audio_start(bool keep, bool device) {
    s_keep = keep;
    s_device = device;
    s_frames.clear();
    if (!device) {
        psx_set_midframe_audio_pump(pump);
        return;
    }
    audio_trace_init();
    // Set before the device opens, so the observer is already in place when output begins.
    psx_host_audio_set_observer(keep ? keep_frames : nullptr);
    psx_host_audio_open(psx_audio_sync_target(kLatencyMs));
    // Origin of the clock fallback: VBlank deadlines are measured from here, so frame numbers must
    // count from this call.
    clock_gettime(CLOCK_MONOTONIC, &s_t0);
    s_fill_samples.clear();
}

void psxrun_audio_vblank(uint64_t frame) {
    audio_trace_note_frame((uint32_t)frame);
    if (!s_device) return;
    double fill = 0, target = 0;
    psx_audio_out_stats(&fill, &target, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The first entry needs a fill at or above a nonzero target; after that, low fills are
    // recorded too. With a target of 180, fills of 50, 185 and 170 record 185 and 170, which keeps
    // the initial filling out of the statistics.
    if (!s_fill_samples.empty() || (target > 0 && fill >= target)) s_fill_samples.push_back(fill);
    if (ring_live()) {
        wait_for_ring(target);
        return;
    }
    // The deadline is computed from the start rather than from the previous frame, so sleep errors
    // don't add up, and a late frame returns at once. Frame 90 is due at 1.5 s.
    const double due = (double)frame / kFrameRate;
    timespec t;
    t.tv_sec = s_t0.tv_sec + (time_t)due;
    t.tv_nsec = s_t0.tv_nsec + (long)((due - (double)(time_t)due) * 1e9);
    // Both parts are below one second, so a single carry is enough: 700 ms plus 500 ms becomes one
    // second and 200 ms. clock_nanosleep rejects a larger nanosecond field.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec++;
        t.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

void psxrun_audio_finish(void) {
    if (!s_device) return;
    pump();
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overruns = 0;
    int legacy = 0, rate = 0;
    const int open = psx_audio_out_stats(&fill, &target, &underruns, &overruns, &correction, &legacy, &rate);
    RabStats st{};
    // The counters are read only from a prepared ring; otherwise the line prints zeros for pushed
    // and pulled.
    if (!legacy && g_host_audio.drc_ready.load()) rab_get_stats(&g_host_audio.drc, &st);
    int dev_rate = 0, dev_format = 0, dev_channels = 0, dev_frames = 0;
    if (psx_sdl_audio_device_format(&dev_rate, &dev_format, &dev_channels, &dev_frames))
        psx_log_line(stderr, "psxrun", "audio device: %d Hz, format 0x%04x, %d channels, %d-frame buffer", dev_rate,
                     dev_format, dev_channels, dev_frames);
    // Sorting a copy gives the extremes at the ends. With an even count the median is the upper
    // middle value, index 2 of 4.
    std::vector<double> f = s_fill_samples;
    std::sort(f.begin(), f.end());
    const double lo = f.empty() ? 0 : f.front(), hi = f.empty() ? 0 : f.back(), mid = f.empty() ? 0 : f[f.size() / 2];
    psx_log_line(stderr, "psxrun",
                 "audio: %s rate %d pushed %llu pulled %llu underruns %llu overruns %llu fill %.1f ms "
                 "(%.1f..%.1f, median %.1f) target %.0f ms correction %+.4f%% shadow %s",
                 open ? (legacy ? "legacy" : "ring") : "no device", rate, (unsigned long long)st.frames_pushed,
                 (unsigned long long)st.frames_pulled, (unsigned long long)underruns, (unsigned long long)overruns, fill,
                 lo, hi, mid, target, correction * 100, spu_shadow_enabled() ? "on" : "off");
    // Let what the ring holds reach the device before it closes.
    if (open) {
        const long ms = (long)(fill + 100);
        timespec t{ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
    psx_host_audio_close();
}

int psxrun_audio_write_wav(const std::string &path, char *err, size_t err_size) {
    pump();
    // The buffer's size counts 16-bit values, so 735 stereo frames are 1470 values and 2940 bytes.
    // With nothing kept, the file is just the 44-byte header.
    const uint32_t data_bytes = (uint32_t)(s_frames.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + data_bytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk header, hence 36 rather than 44.
    put32(b, 36 + data_bytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 2);  // channels
    put32(b, kRate);
    put32(b, kRate * 4);
    put16(b, 4);   // bytes per frame
    put16(b, 16);  // bits per sample
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, data_bytes);
    for (int16_t s : s_frames) put16(b, (uint16_t)s);
    if (!psx_atomic_write_file(path.c_str(), b.data(), b.size(), err, err_size)) return 0;
    return 1;
}
