// Audio trace: PCM taps and the audio event ring.
#include "audio_trace.h"

#include <atomic>

#include "psx_demand_zero.h"

namespace {

struct Tap {  // tap 2 is updated on the audio thread: relaxed atomics throughout
    std::atomic<uint64_t> total, nonsilent, loud;
    std::atomic<uint32_t> peak;
};

Tap s_taps[4];
uint32_t s_tap_rate[4] = {44100, 44100, 44100, 44100};
AudioTraceEvent (&s_events)[AUDIO_TRACE_EVENTS] = psx_zero_table<AudioTraceEvent[AUDIO_TRACE_EVENTS]>();  // zero pages until written
uint64_t s_event_head;
uint32_t s_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mutes, s_unmutes;
uint32_t s_queue_high, s_queue_low;
bool s_queue_low_set;

}  // namespace

void audio_trace_init(void) {
    for (Tap &t : s_taps) {
        t.total.store(0, std::memory_order_relaxed);
        t.nonsilent.store(0, std::memory_order_relaxed);
        t.loud.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    s_event_head = 0;
    s_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mutes = s_unmutes = 0;
    s_queue_high = s_queue_low = 0;
    s_queue_low_set = false;
}

void audio_trace_set_tap_rate(int tap, uint32_t rate) {
    if (tap >= 0 && tap < 4 && rate) s_tap_rate[tap] = rate;
}

uint32_t audio_trace_tap_rate(int tap) { return tap >= 0 && tap < 4 ? s_tap_rate[tap] : 44100; }

void audio_trace_note_frame(uint32_t frame) { s_frame = frame; }

void audio_trace_pcm(int tap, const int16_t *frames, uint32_t count) {
    if (tap < 0 || tap > 3 || !frames || !count || count > 0x7FFFFFFFu) return;
    Tap &t = s_taps[tap];
    uint64_t nonsilent = 0, loud = 0;
    uint32_t peak = t.peak.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; i++) {
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        const uint32_t ml = (uint32_t)(l < 0 ? -l : l), mr = (uint32_t)(r < 0 ? -r : r);
        const uint32_t m = ml > mr ? ml : mr;
        if (m > 0) nonsilent++;
        if (m > 256) loud++;
        if (m > peak) peak = m;
    }
    t.nonsilent.fetch_add(nonsilent, std::memory_order_relaxed);
    t.loud.fetch_add(loud, std::memory_order_relaxed);
    t.peak.store(peak, std::memory_order_relaxed);
    t.total.fetch_add(count, std::memory_order_relaxed);
}

void audio_trace_event(uint32_t kind, uint32_t value, uint32_t extra) {
    AudioTraceEvent &e = s_events[s_event_head % AUDIO_TRACE_EVENTS];
    e.seq = s_event_head;
    e.tap0_frames = s_taps[0].total.load(std::memory_order_relaxed);
    e.frame = s_frame;
    e.kind = (uint16_t)kind;
    e.zero = 0;
    e.value = (int32_t)value;
    e.extra = extra;
    s_event_head++;
    switch (kind) {
    case 2:
        s_pump_calls++;
        if (extra > s_queue_high) s_queue_high = extra;
        if (!s_queue_low_set || extra < s_queue_low) s_queue_low = extra;
        s_queue_low_set = true;
        break;
    case 3: s_pump_skips++; break;
    case 4: s_underruns++; break;
    case 5: s_mutes++; break;
    case 6: s_unmutes++; break;
    default: break;
    }
}

void audio_trace_get_stats(AudioTraceStats *out) {
    if (!out) return;
    *out = AudioTraceStats{};
    for (int i = 0; i < 4; i++) {
        out->tap_total[i] = s_taps[i].total.load(std::memory_order_relaxed);
        out->tap_nonsilent[i] = s_taps[i].nonsilent.load(std::memory_order_relaxed);
        out->tap_loud[i] = s_taps[i].loud.load(std::memory_order_relaxed);
        out->tap_peak[i] = s_taps[i].peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_high = s_queue_high;
    out->queue_low = s_queue_low_set ? s_queue_low : 0;
    out->mute_events = s_mutes;
    out->unmute_events = s_unmutes;
    out->events_recorded = s_event_head;
}

uint64_t audio_trace_tap_total(int tap) {
    return tap >= 0 && tap < 4 ? s_taps[tap].total.load(std::memory_order_relaxed) : 0;
}

uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t max) {
    if (!out) return 0;
    uint64_t n = max;
    if (n > s_event_head) n = s_event_head;
    if (n > AUDIO_TRACE_EVENTS) n = AUDIO_TRACE_EVENTS;
    for (uint64_t i = 0; i < n; i++) out[i] = s_events[(s_event_head - n + i) % AUDIO_TRACE_EVENTS];
    return (uint32_t)n;
}

int audio_trace_dump_wav(int, const char *, double) { return -1; }
