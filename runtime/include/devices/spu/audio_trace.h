// Audio trace and SPU event ring: always-on, allocation-free counters of the sound path.
// PCM taps: 0 the final SPU mix, 1 CD pushes, 2 the host output, 3 the dry voice sum.
// Audio events: 1 register write, 2 pump, 3 pump skip, 4 underrun, 5 mute, 6 unmute,
// 7 CD push, 8 DMA to sound RAM, 9 XA delivery check, 10 fast-forward sink, 11 DMA from sound RAM.
// Everything runs on the main thread except tap 2 in ring mode (the audio device's thread),
// whose counters are relaxed atomics.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct AudioTraceEvent {  // 32 bytes
    uint64_t seq;
    uint64_t tap0_frames;
    uint32_t frame;
    uint16_t kind;
    uint16_t zero;
    int32_t value;
    uint32_t extra;
};

struct AudioTraceStats {
    uint64_t tap_total[4], tap_nonsilent[4], tap_loud[4];
    uint32_t tap_peak[4];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t queue_high, queue_low;  // low 0 when no pump was recorded
    uint64_t mute_events, unmute_events;
    uint64_t events_recorded;
};

constexpr uint32_t AUDIO_TRACE_EVENTS = 524288;

void audio_trace_init(void);
void audio_trace_set_tap_rate(int tap, uint32_t rate);
uint32_t audio_trace_tap_rate(int tap);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_pcm(int tap, const int16_t *frames, uint32_t count);
void audio_trace_event(uint32_t kind, uint32_t value, uint32_t extra);
void audio_trace_get_stats(AudioTraceStats *out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
// The newest min(max, recorded, ring size) events, oldest first.
uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t max);
// WAV dumping is not built in: -1 always.
int audio_trace_dump_wav(int tap, const char *path, double seconds);

// SPU events: 1 key on, 2 key off, 3 end, 4 loop, 5 IRQ (voice 0xFF).
struct SpuEvent {  // 32 bytes
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t voice;
    uint16_t pitch;
    uint32_t value;
    uint32_t adsr;
    int16_t vol_l, vol_r;
    uint8_t zero[4];
};
constexpr uint32_t SPU_EVENT_RING = 1048576;
void spu_event_record(uint32_t kind, uint32_t voice, uint32_t value);
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent *out, uint32_t max);
void spu_event_reset(void);
}
