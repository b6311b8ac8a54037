// Host audio: moves the SPU's mixed frames to the audio device. In ring mode the pump pushes
// them into the resampling ring and the device's thread pulls from it; in legacy mode
// (PSXZORVEK_AUDIO_LEGACY) they are queued straight into the stream. The pump runs on the main
// thread at every VBlank and mid-frame; a device that fails to open leaves the SPU running with
// its output discarded.
#pragma once
#include <atomic>
#include <cstdint>

#include "psx_audio_ring.h"

// The host audio's state: what the per-VBlank work and menus set (main thread), the device,
// and the resampling ring the device's thread pulls from.
struct HostAudio {
    int sdl_audio_fadein_left;      // fade-in frames still to apply (1764 after unmuting)
    int audio_cycle_resync;         // flush the SPU output at the next pump (after pauses)
    int audio_unmute_resync;        // re-base the underrun count at the next pump
    int audio_gate;                 // 0 normal, 1 muted, 2 fast-forward sink
    uint64_t turbo_audio_sink_frames;
    int audio_host_rate;
    uint32_t sdl_audio_device;      // nonzero while open
    RabState drc;
    std::atomic<int> drc_ready;
};
extern HostAudio g_host_audio;

int audio_legacy_mode(void);
// Tests only: read PSXZORVEK_AUDIO_LEGACY again at the next audio_legacy_mode.
void audio_legacy_mode_forget(void);

// The start-up sequence: SDL audio, one S16LE 44.1 kHz stereo stream on the default playback
// device, the ring with the given latency target, the mid-frame pump and the output gate, and
// one pump. 1 when a device is open, 0 when the system stays silent (the reason is logged).
int psx_host_audio_open(double latency_ms);
// Teardown: clears and closes the stream, frees the ring; the pump keeps discarding.
void psx_host_audio_close(void);

void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe(void);
int spu_output_suppressed(uint64_t first_sample_cycle, uint64_t count);

// The host's per-VBlank sound step: notes the frame for the trace, then either the movie mute
// (one fade-out of up to 1764 frames, the gate closed until 8 frames after it ends, then a
// fade-in), the fast-forward sink, or a normal pump (restarting the rate control and fading in
// after the sink).
void psx_host_audio_vblank(uint32_t frame, int movie_mute, int fast_forward_sink);
// Pause loop and menus: pauses the device; on leaving, resumes it, cancels any fade-in and
// flushes what the SPU produced meanwhile at the next pump.
void psx_host_audio_pause(int paused);

// Sees every frame the pump takes from the SPU, before fades and volume (psxrun --wav).
typedef void (*PsxHostAudioObserver)(const int16_t *frames, uint32_t count);
void psx_host_audio_set_observer(PsxHostAudioObserver fn);

// The catch-up sink's reading, under the audio lock: frames pulled by the audio thread, the
// resampler's fill and target. 0 (nothing read) without a device or a ready resampler.
int psx_host_audio_catchup_read(uint64_t *pulls, double *fill_ms, double *target_ms);
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overruns,
                        double *correction, int *legacy, int *rate);

void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
double psx_audio_sync_target(double default_ms);
