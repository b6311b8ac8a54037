// Host audio output and pumping.
#include "psx_host_audio.h"

#include <SDL3/SDL.h>

#include <mutex>

#include "audio_trace.h"
#include "host_volume.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_log.h"
#include "psx_netplay.h"
#include "psx_sdl_audio.h"
#include "psx_selfcheck.h"
#include "spu.h"

// Carries the SPU's mixed output to an SDL playback device. sdl_audio_pump pops the frames,
// applies fade-in and volume, and pushes them into the resampling ring that sdl_drc_callback
// drains; legacy mode queues them on the device instead. psx_host_audio_vblank sets audio_gate
// each frame: 0 plays, 1 holds output back for a mute, and 2 pops and discards during
// fast-forward. The mid-frame pump obeys the same gate. Pushes and controller resets take the
// device lock because the callback moves the same ring, and drc_ready tells whether that ring may
// be used.
HostAudio g_host_audio;

namespace {

uint64_t g_legacy_underruns;

constexpr int kRate = 44100;
constexpr uint32_t kPumpFrames = 2048;
// 40 ms at 44100 Hz, used for both fade-out and fade-in.
constexpr int kFadeFrames = 1764;
constexpr uint32_t kLegacyQueueLimit = 35280;  // 200 ms of 44.1 kHz stereo

int16_t sdl_audio_buf[kPumpFrames * 2];
// -1 means that the environment has not been read yet.
int s_legacy = -1;
bool s_legacy_queued;        // legacy mode: audio has been queued since the last resync
uint64_t s_seen_underruns;   // ring underruns already traced
int s_audio_sync;
PsxHostAudioObserver s_observer;
bool s_sdl_audio_up;         // the SDL audio subsystem was initialised by the open

// The gain resumes where the previous call stopped. With 1764 frames left and n = 882 it runs from
// 0 towards 0.5; the next call starts at 0.5 with 882 left.
void apply_fade_in(int16_t *frames, uint32_t n) {
    const int f = g_host_audio.sdl_audio_fadein_left;
    if (f <= 0) return;
    const uint32_t m = n < (uint32_t)f ? n : (uint32_t)f;
    const double g0 = 1.0 - (double)f / kFadeFrames, g1 = 1.0 - (double)(f - (int)m) / kFadeFrames;
    const double step = (g1 - g0) / m;
    for (uint32_t i = 0; i < m; i++) {
        const double g = g0 + step * i;
        frames[2 * i] = (int16_t)(frames[2 * i] * g);
        frames[2 * i + 1] = (int16_t)(frames[2 * i + 1] * g);
    }
    g_host_audio.sdl_audio_fadein_left = f - (int)m;
}

void apply_volume(int16_t *frames, uint32_t n) {
    const int v = host_volume_get();
    // Full volume leaves the samples untouched.
    if (v >= 100) return;
    for (uint32_t i = 0; i < 2 * n; i++) frames[i] = (int16_t)(frames[i] * v / 100);
}

}  // namespace

int audio_legacy_mode(void) {
    if (s_legacy < 0) {
        const std::string v = psx_env_text("PSXZORVEK_AUDIO_LEGACY", "");
        // Any non-empty value that does not begin with 0 turns legacy mode on. The answer is
        // cached until audio_legacy_mode_forget.
        s_legacy = !v.empty() && v[0] != '0';
    }
    return s_legacy;
}

void audio_legacy_mode_forget(void) { s_legacy = -1; }

static void sdl_drc_callback(void *, uint8_t *buffer, int length) {
    int16_t *out = reinterpret_cast<int16_t *>(buffer);
    const uint32_t frames = (uint32_t)length / 4;
    // The acquire pairs with the release store in psx_host_audio_open, so a callback that sees the
    // flag also sees the finished ring. Until then it must write silence, since the device plays
    // whatever the buffer holds.
    if (!g_host_audio.drc_ready.load(std::memory_order_acquire)) {
        for (int i = 0; i < length; i++) buffer[i] = 0;
        return;
    }
    rab_pull(&g_host_audio.drc, out, frames);
    audio_trace_pcm(2, out, frames);
}

// With sink set, frames are popped and counted but never reach the device. The device's state is
// read first, because it decides whether this batch may be delivered.
void sdl_audio_pump(bool sink) {
    const int legacy = audio_legacy_mode();
    bool deliver = false;
    uint32_t queued = 0;
    double fill = 0;
    if (!sink && g_host_audio.sdl_audio_device) {
        if (legacy) {
            queued = psx_sdl_audio_queued_size();
            // An empty queue counts as an underrun only if something was queued since the last
            // resync; start-up silence does not.
            if (queued == 0 && s_legacy_queued) {
                g_legacy_underruns++;
                audio_trace_event(4, 0, 0);
            }
            // Above the limit this batch is still popped but then dropped, which keeps the latency
            // from growing.
            deliver = queued <= kLegacyQueueLimit;
            if (!deliver) audio_trace_event(3, queued, 0);
        } else if (g_host_audio.drc_ready.load(std::memory_order_relaxed)) {
            psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
            const uint64_t under = g_host_audio.drc.underruns.load(std::memory_order_relaxed);
            fill = g_host_audio.drc.last_fill_ms.load(std::memory_order_relaxed);
            psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
            // Underruns from a mute or another planned gap are marked as seen here, so the trace
            // does not report them.
            if (g_host_audio.audio_unmute_resync) {
                s_seen_underruns = under;
                g_host_audio.audio_unmute_resync = 0;
            } else if (under > s_seen_underruns) {
                audio_trace_event(4, (uint32_t)(under - s_seen_underruns), 1);
                s_seen_underruns = under;
            }
            deliver = true;
        }
    }
    spu_catch_up();
    // After a pause the pending output is stale, so it is flushed and this call delivers nothing.
    // Legacy mode also empties the device queue, while ring mode asks the next pump to ignore the
    // underruns of the gap.
    if (g_host_audio.audio_cycle_resync) {
        spu_output_flush();
        g_host_audio.audio_cycle_resync = 0;
        if (legacy && g_host_audio.sdl_audio_device) {
            psx_sdl_audio_clear();
            s_legacy_queued = false;
        } else {
            g_host_audio.audio_unmute_resync = 1;
        }
        return;
    }
    uint32_t n = spu_output_available();
    if (!n) return;
    // Caps the batch at the buffer size: with 3000 frames waiting, 952 are dropped. In sink mode
    // the dropped frames still count towards the total.
    if (n > kPumpFrames) {
        spu_output_drop(n - kPumpFrames);
        if (sink) g_host_audio.turbo_audio_sink_frames += n - kPumpFrames;
        n = kPumpFrames;
    }
    const uint32_t extra = sink || !g_host_audio.sdl_audio_device ? 0 : legacy ? queued : (uint32_t)fill;
    audio_trace_event(2, n, extra);
    n = spu_output_pop(sdl_audio_buf, n);
    // The observer gets the frames before fade and volume, even when they are about to be
    // discarded.
    if (s_observer) s_observer(sdl_audio_buf, n);
    if (sink) {
        g_host_audio.turbo_audio_sink_frames += n;
        audio_trace_event(10, n, 0);
        return;
    }
    // The check comes after the pop, so the SPU's output does not pile up when there is no device.
    if (!deliver) return;
    // The fade advances only for frames that are delivered, so a discarded batch does not use it
    // up.
    apply_fade_in(sdl_audio_buf, n);
    apply_volume(sdl_audio_buf, n);
    if (legacy) {
        audio_trace_pcm(2, sdl_audio_buf, n);
        if (psx_sdl_audio_queue(g_host_audio.sdl_audio_device, sdl_audio_buf, n * 4) == 0) s_legacy_queued = true;
    } else {
        psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
        rab_push(&g_host_audio.drc, sdl_audio_buf, n);
        psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
    }
}

void sdl_audio_pump_midframe(void) {
    if (g_host_audio.audio_gate == 1) return;
    sdl_audio_pump(g_host_audio.audio_gate == 2);
}

// Gate 2 does not suppress output, because the sink pump needs frames to pop and count. Only a
// mute or a resimulated stretch does.
int spu_output_suppressed(uint64_t, uint64_t) {
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || g_host_audio.audio_gate == 1;
}

void psx_host_audio_set_observer(PsxHostAudioObserver fn) { s_observer = fn; }

namespace {

bool s_muted;          // the movie mute's fade-out was done
int s_unmute_wait;     // frames until the fade-in after a mute
// Set while fast-forward discards audio, so that the first normal frame afterwards performs the
// recovery once.
bool s_sinking;

// Once per mute: up to 1764 frames fade from the current gain to 0 and go to the device.
void fade_out_for_mute(void) {
    spu_catch_up();
    const uint32_t n = spu_output_pop(sdl_audio_buf, kFadeFrames);
    // Starts from the level now being heard, so the fade begins without a jump. A fade-in that is
    // half done at volume 80 gives 0.4. The volume is included here because apply_volume is not
    // called on this path.
    const double g0 = (1.0 - (double)g_host_audio.sdl_audio_fadein_left / kFadeFrames) * host_volume_get() / 100.0;
    for (uint32_t i = 0; i < n; i++) {
        const double g = g0 * (1.0 - (double)i / n);
        sdl_audio_buf[2 * i] = (int16_t)(sdl_audio_buf[2 * i] * g);
        sdl_audio_buf[2 * i + 1] = (int16_t)(sdl_audio_buf[2 * i + 1] * g);
    }
    if (n && g_host_audio.sdl_audio_device) {
        if (audio_legacy_mode()) {
            psx_sdl_audio_queue(g_host_audio.sdl_audio_device, sdl_audio_buf, n * 4);
        } else if (g_host_audio.drc_ready.load(std::memory_order_relaxed)) {
            psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
            rab_push(&g_host_audio.drc, sdl_audio_buf, n);
            psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
        }
    }
    audio_trace_event(5, n, 1);
}

}  // namespace

void psx_host_audio_vblank(uint32_t frame, int movie_mute, int fast_forward_sink) {
    audio_trace_note_frame(frame);
    // The mute outlasts the movie flag by eight calls, and playback resumes on the ninth. If the
    // flag returns during the wait, the count starts again at 8, and s_muted prevents a second
    // fade-out.
    if (movie_mute || s_unmute_wait > 0) {
        if (movie_mute && !s_muted) fade_out_for_mute();  // what was mixed before the gate closes
        g_host_audio.audio_gate = 1;
        if (movie_mute) {
            s_muted = true;
            s_unmute_wait = 8;
        } else if (--s_unmute_wait == 0) {
            s_muted = false;
            // Arms the fade-in now; it begins with the first batch pumped after the gate opens.
            g_host_audio.sdl_audio_fadein_left = kFadeFrames;
            audio_trace_event(6, kFadeFrames, 1);
            g_host_audio.audio_unmute_resync = 1;
        }
        return;
    }
    if (fast_forward_sink) {
        // Traced once per fast-forward stretch, not on each frame.
        if (!s_sinking) audio_trace_event(5, 0, 2);
        s_sinking = true;
        g_host_audio.audio_gate = 2;
        sdl_audio_pump(true);
        return;
    }
    g_host_audio.audio_gate = 0;
    sdl_audio_pump(false);
    if (s_sinking) {
        s_sinking = false;
        // With audio sync on, the ring's controller forgets the error it gathered while no new
        // audio arrived, and playback waits for a refill if the ring is below its target.
        if (s_audio_sync && g_host_audio.sdl_audio_device && g_host_audio.drc_ready.load(std::memory_order_relaxed)) {
            psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
            rab_resume_after_sink(&g_host_audio.drc);
            psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
        }
        g_host_audio.sdl_audio_fadein_left = kFadeFrames;
        audio_trace_event(6, kFadeFrames, 2);
        g_host_audio.audio_unmute_resync = 1;
    }
}

void psx_host_audio_pause(int paused) {
    if (!g_host_audio.sdl_audio_device) return;
    psx_sdl_audio_set_paused(g_host_audio.sdl_audio_device, paused);
    // Resuming cancels any unfinished fade-in and makes the next pump that runs flush what is
    // pending.
    if (!paused) {
        g_host_audio.sdl_audio_fadein_left = 0;
        g_host_audio.audio_cycle_resync = 1;
    }
}

int psx_host_audio_open(double latency_ms) {
    const int legacy = audio_legacy_mode();
    s_sdl_audio_up = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!s_sdl_audio_up) {
        psx_log_line(nullptr, "audio", "WARNING: SDL audio unavailable: %s; sound is off", SDL_GetError());
    } else {
        PsxSdlAudioSpec wanted{};
        wanted.freq = kRate;
        wanted.format = 0x8010;
        wanted.channels = 2;
        wanted.samples = 1024;
        // Legacy mode has no callback, since the pump queues the samples itself.
        wanted.callback = legacy ? nullptr : sdl_drc_callback;
        PsxSdlAudioSpec obtained{};
        g_host_audio.sdl_audio_device = psx_sdl_audio_open(&wanted, &obtained);
        if (g_host_audio.sdl_audio_device) {
            if (!legacy) {
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.input_rate = kRate;
                // The device may grant another rate than the one requested, so the ring resamples
                // from 44100 Hz to whatever was obtained.
                cfg.output_rate = obtained.freq;
                cfg.target_ms = latency_ms;
                psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
                const int rc = rab_init(&g_host_audio.drc, &cfg);
                // If the ring is refused the flag stays 0: the callback plays silence and the pump
                // delivers nothing, although the device is open.
                g_host_audio.drc_ready.store(rc == 0, std::memory_order_release);
                psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
                if (rc) psx_log_line(nullptr, "audio", "WARNING: resampling ring refused (code %d); sound is off", rc);
            }
            g_host_audio.audio_host_rate = obtained.freq;
            audio_trace_set_tap_rate(2, (uint32_t)obtained.freq);
            if (psx_sdl_audio_resume(g_host_audio.sdl_audio_device, obtained.freq) != 0)
                psx_log_line(nullptr, "audio", "WARNING: cannot start the playback device: %s", SDL_GetError());
        }
    }
    // The hooks are installed even without a device, so the SPU's output is still popped and the
    // observer still receives it.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
    return g_host_audio.sdl_audio_device != 0;
}

// The device is closed first and the ring's buffers are freed last, because the callback reads
// them.
void psx_host_audio_close(void) {
    if (g_host_audio.sdl_audio_device) {
        psx_sdl_audio_clear();
        psx_sdl_audio_close(g_host_audio.sdl_audio_device);
    }
    g_host_audio.drc_ready.store(0, std::memory_order_release);
    rab_free(&g_host_audio.drc);
    g_host_audio.sdl_audio_device = 0;
    s_legacy_queued = false;
    // rab_init restarts its counter at 0; an old value here would hide new underruns from the
    // trace until the counter passed it.
    s_seen_underruns = 0;
    s_muted = s_sinking = false;
    s_unmute_wait = 0;
    // Balances only an initialisation that succeeded in psx_host_audio_open.
    if (s_sdl_audio_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s_sdl_audio_up = false;
}

// Returns 0 and leaves the outputs untouched unless the ring is in use. The fill is computed from
// the live positions, which the callback moves, so it is read under the device lock.
int psx_host_audio_catchup_read(uint64_t *pulls, double *fill_ms, double *target_ms) {
    const HostAudio &a = g_host_audio;
    if (!a.sdl_audio_device || audio_legacy_mode() || !a.drc_ready.load(std::memory_order_acquire)) return 0;
    psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
    *pulls = g_host_audio.drc.pulled.load(std::memory_order_relaxed);
    *fill_ms = rab_fill_ms(&g_host_audio.drc);
    *target_ms = g_host_audio.drc.cfg.target_ms;
    psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
    return 1;
}

// Every output pointer may be null. The result is 0 only when no device is open.
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overruns,
                        double *correction, int *legacy, int *rate) {
    const int lg = audio_legacy_mode();
    if (legacy) *legacy = lg;
    if (rate) *rate = g_host_audio.audio_host_rate;
    if (lg || !g_host_audio.drc_ready.load(std::memory_order_relaxed)) {
        // 176400 is the byte rate of 44.1 kHz 16-bit stereo, so 35280 queued bytes give 200 ms.
        if (fill_ms) *fill_ms = g_host_audio.sdl_audio_device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0;
        if (target_ms) *target_ms = 0;
        if (underruns) *underruns = g_legacy_underruns;
        if (overruns) *overruns = 0;
        if (correction) *correction = 0;
        return g_host_audio.sdl_audio_device != 0;
    }
    // Uses the ring's atomic counters, so no device lock is needed; the fill is the one measured
    // at the latest pull.
    RabStats st;
    rab_get_stats(&g_host_audio.drc, &st);
    if (fill_ms) *fill_ms = st.fill_ms;
    if (target_ms) *target_ms = g_host_audio.drc.cfg.target_ms;
    if (underruns) *underruns = st.underruns;
    if (overruns) *overruns = st.overruns;
    if (correction) *correction = st.correction;
    return 1;
}

// Only stores the flag. A ring that is already open keeps its target.
void psx_audio_sync_set_enabled(int on) { s_audio_sync = on != 0; }
int psx_audio_sync_enabled(void) { return s_audio_sync; }
// Sync mode ignores the caller's default and uses 80 ms.
double psx_audio_sync_target(double default_ms) { return s_audio_sync ? 80.0 : default_ms; }
