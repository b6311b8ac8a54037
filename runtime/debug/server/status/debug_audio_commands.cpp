// Sound queries: the SPU's registers and voices, a peek into sound RAM, the SPU and audio-trace
// event logs, the trace taps with the host output path, and the WAV dump of a tap. Allocation
// failures answer with the key "err" and the text "alloc".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug_host_hooks.h"
#include "debug_png.h"
#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "spu.h"

namespace {

using ull = unsigned long long;

// The text is inserted without escaping, so it must contain no quotes or backslashes.
void send_err(int id, const char *text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

// Appends key texts, hexadecimal strings and decimal numbers (a voice is under 448 bytes).
struct VoiceWriter {
    // Write position in a buffer owned by the caller. Nothing here checks for room or adds a
    // terminator: the caller provides enough space, takes p back after each voice and ends the
    // text itself.
    char *p;
    void lit(const char *text) {
        const size_t n = std::strlen(text);
        std::memcpy(p, text, n);
        p += n;
    }
    // key brings its own punctuation, such as a leading comma and the trailing colon; this adds
    // only the quoted value.
    void hex(const char *key, uint32_t value, int digits) {
        lit(key);
        *p++ = '"';
        p = json_put_hex(p, value, digits);
        *p++ = '"';
    }
    void dec(int value) {
        // Digits are collected last first and then written backwards: -45 stores 5, 4 and comes
        // out as a minus sign, 4, 5.
        char digits[12];
        int n = 0;
        // Negating in unsigned arithmetic also handles the lowest int, whose magnitude 2147483648
        // does not fit an int.
        uint32_t u = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
        // The body runs at least once, so a value of 0 yields the digit 0 and not an empty field.
        do digits[n++] = (char)('0' + u % 10); while (u /= 10);
        if (value < 0) *p++ = '-';
        while (n) *p++ = digits[--n];
    }
};

// The table is indexed by the event's kind number, so its order is fixed by the recorder. The
// bound 6 must grow with the table; 0 and unknown kinds give "?".
const char *spu_event_kind(uint32_t k) {
    static const char *const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return k < 6 ? names[k] : "?";
}

// Works like spu_event_kind with its own numbering; the bound of 11 is the table's length.
const char *audio_event_kind(uint32_t k) {
    static const char *const names[] = {"?",    "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                        "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return k < 11 ? names[k] : "?";
}

}  // namespace

void handle_spu_status(int id, const char *) {
    SpuDebugInfo d{};
    SpuGlobalState g{};
    spu_debug_info(&d);
    spu_get_global_state(&g);
    // The first mask keeps one bit for each of the 24 voices, the second a 20-bit address, so the
    // values fit the six and five digits they are printed with.
    const uint32_t m24 = 0xFFFFFF, m20 = 0xFFFFF;
    // The CD volumes are cast through int16_t to print as signed numbers: 0xFFFF becomes -1.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
        "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.ctrl, d.active_mask & m24, d.main_l, d.main_r, (int)(int16_t)d.cd_vol_l, (int)(int16_t)d.cd_vol_r,
        d.key_on_count, (ull)d.render_frames, (ull)d.nonzero_frames, (int)d.last_peak, (int)d.peak, d.cd_frames,
        (ull)d.cd_push_frames, (ull)d.cd_overflow_frames, (ull)d.cd_underflow_frames, g.pmon & m24, g.non & m24,
        g.eon & m24, g.endx & m24, g.irq_flag, g.irq_addr & m20, g.reverb_on, g.reverb_base & m20, g.reverb_cur & m20,
        g.capture_pos & 0xFFF, g.noise_lfsr, g.sweep_l_mask & m24, g.sweep_r_mask & m24, g.sweep_main);
}

void handle_spu_voices(int id, const char *) {
    // Room for the 24 * 448 = 10752 bytes of voices, with more than 5000 left for the header and
    // the closing text.
    DebugReplyBuffer out(16384);
    if (!out.ok()) return send_err(id, "alloc");
    SpuGlobalState g{};
    spu_get_global_state(&g);
    const uint32_t m24 = 0xFFFFFF;
    out.put("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
            "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
            "\"active_mask\":\"0x%06X\",\"voices\":[",
            id, g.ctrl, g.main_vol_l, g.main_vol_r, g.kon & m24, g.koff & m24, g.pmon & m24, g.non & m24, g.eon & m24,
            g.endx & m24, g.active_mask & m24);
    // 24 voices of 18 fields: written digit by digit, a formatted print per field would cost
    // several times the rest of the reply.
    char voices[24 * 448];
    char *p = voices;
    for (uint32_t v = 0; v < 24; v++) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The writer continues at p and hands its end back after the last field; without that, the
        // next voice would overwrite this one.
        VoiceWriter w{p};
        w.lit(v ? ",{\"v\":" : "{\"v\":");
        w.dec((int)v);
        w.lit(",\"active\":");
        w.dec(s.on);
        w.hex(",\"vol_l\":", s.vol_l, 4);
        w.hex(",\"vol_r\":", s.vol_r, 4);
        w.hex(",\"pitch\":", s.pitch, 4);
        // start and repeat are held in units of 8 bytes and shown as byte addresses: 0x1000
        // becomes 0x8000. The two addresses further down are printed as they are held.
        w.hex(",\"start\":", (uint32_t)s.start * 8, 5);
        w.hex(",\"loop\":", (uint32_t)s.repeat * 8, 5);
        w.hex(",\"adsr_lo\":", s.adsr_lo, 4);
        w.hex(",\"adsr_hi\":", s.adsr_hi, 4);
        w.hex(",\"cur_addr\":", s.cur_addr, 5);
        w.hex(",\"repeat_addr\":", s.loop_addr, 5);
        w.hex(",\"flags\":", s.flags, 2);
        w.lit(",\"sample_idx\":");
        w.dec(s.sample_index);
        w.hex(",\"phase\":", s.pitch_counter, 4);
        // The cast keeps the low 16 bits, so a negative level would not be widened to 32 bits by
        // sign extension.
        w.hex(",\"env\":", (uint16_t)s.env_level, 4);
        w.lit(",\"env_phase\":");
        w.dec(s.env_phase);
        w.lit(",\"vol_cur_l\":");
        w.dec(s.vol_cur_l);
        w.lit(",\"vol_cur_r\":");
        w.dec(s.vol_cur_r);
        w.lit("}");
        p = w.p;
    }
    *p = 0;
    out.put("%s", voices);
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_spu_ram(int id, const char *line) {
    const int addr = json_get_int(line, "addr", 0);
    // The upper limit equals the size of bytes, so the peek cannot be asked for more than the
    // array holds.
    const int len = std::clamp(json_get_int(line, "len", 16), 1, 4096);
    uint8_t bytes[4096];
    // An address outside sound RAM (negative, or above 0x7FFFF) reads nothing.
    const size_t n = addr < 0 ? 0 : spu_ram_peek((uint32_t)addr, bytes, (size_t)len);
    std::string hex;
    hex.reserve(2 * n);
    static const char digits[] = "0123456789ABCDEF";
    // Two digits per byte, high half first: 0x3F becomes 3F. n may be smaller than the requested
    // length.
    for (size_t i = 0; i < n; i++) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    // "len" is the number of bytes actually read, so a client must use it and not its own request.
    // An address of -1 is echoed as 0xFFFFFFFF with length 0 and an empty "hex".
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, (uint32_t)addr,
                          (unsigned)n, hex.c_str());
}

void handle_spu_events(int id, const char *line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, 4096);
    std::vector<SpuEvent> ev;
    try {
        // The vector reports lack of memory by throwing, the reply buffer below through ok(); both
        // end in the same "alloc" reply.
        ev.resize((size_t)count);
    } catch (...) {
        return send_err(id, "alloc");
    }
    // n is the number of events delivered. The loop and "count" use it and not the requested
    // count, as the rest of the vector holds only blank events.
    const uint32_t n = spu_event_get(ev.data(), (uint32_t)count);
    DebugReplyBuffer out((size_t)count * 256 + 256);
    if (!out.ok()) return send_err(id, "alloc");
    out.put("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (ull)spu_event_total(), n);
    for (uint32_t i = 0; i < n; i++) {
        const SpuEvent &e = ev[i];
        // adsr packs both registers: 0xABCD1234 prints as adsr_lo 0x1234 and adsr_hi 0xABCD. The
        // volumes are cut to 16 bits, so -1 shows as 0xFFFF and not with eight digits.
        out.put("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                i ? "," : "", (ull)e.seq, e.frame, spu_event_kind(e.kind), e.voice, e.pitch, e.value, e.adsr & 0xFFFF,
                e.adsr >> 16, (uint16_t)e.vol_l, (uint16_t)e.vol_r);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_audio_events(int id, const char *line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, 8192);
    std::vector<AudioTraceEvent> ev;
    try {
        ev.resize((size_t)count);
    } catch (...) {
        return send_err(id, "alloc");
    }
    const uint32_t n = audio_trace_events_get(ev.data(), (uint32_t)count);
    // Allows 192 bytes per event, less than for SPU events as these have fewer fields; the maximum
    // of 8192 events needs 1573120 bytes.
    DebugReplyBuffer out((size_t)count * 192 + 256);
    if (!out.ok()) return send_err(id, "alloc");
    out.put("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (ull)audio_trace_events_total(), n);
    for (uint32_t i = 0; i < n; i++) {
        const AudioTraceEvent &e = ev[i];
        // "smp" is the event's tap0_frames value, a position in frames of the first tap. "a" and
        // "b" are printed without padding, and their meaning depends on the kind.
        out.put("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
                (ull)e.seq, (ull)e.tap0_frames, e.frame, audio_event_kind(e.kind), (uint32_t)e.value, e.extra);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_audio_stats(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    // The whole request is refused without this hook, even though the trace counters could be read
    // without a host.
    if (!host.audio_out_stats) return debug_server_send_fail(id, "no host");
    AudioTraceStats t{};
    audio_trace_get_stats(&t);
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overruns = 0;
    int legacy = 0, rate = 0;
    // Fills the "out" part of the reply. The host's overruns are sent there under the key
    // "overflow_drops".
    const int active = host.audio_out_stats(&fill, &target, &underruns, &overruns, &correction, &legacy, &rate);
    // The order is that of the tap index, which also selects the tap_* counters and the rate, so a
    // name must not move on its own.
    static const char *const taps[3] = {"spu_out", "cd_in", "host"};
    std::string list;
    for (int i = 0; i < 3; i++) {
        char item[256];
        std::snprintf(item, sizeof item,
                      "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                      i ? "," : "", taps[i], (ull)t.tap_total[i], (ull)t.tap_nonsilent[i], (ull)t.tap_loud[i],
                      (int)t.tap_peak[i], audio_trace_tap_rate(i));
        list += item;
    }
    // "underruns" appears twice: the outer one comes from the trace statistics, the one inside
    // "out" from the host. A host rate of 0 or less is shown as 44100.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"taps\":[%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
        "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
        "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
        "\"overflow_drops\":%llu,\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        id, list.c_str(), (ull)t.pump_calls, (ull)t.pump_skips, (ull)t.underruns, t.queue_high, t.queue_low,
        (ull)t.mute_events, (ull)t.unmute_events, (ull)t.events_recorded, active, legacy ? "legacy-push" : "bridge-pull",
        rate > 0 ? rate : 44100, fill, target, (ull)underruns, (ull)overruns, correction, spu_output_available(),
        (ull)spu_output_overflow_drops());
}

// The taps keep no audio, so the dump fails (its "start" and "count" have nothing to select);
// the path is still confined to the shots folder, for the writer a later tap may have.
void handle_audio_wav(int id, const char *line) {
    char raw[512];
    // raw is read only to insist on the key. debug_shot_path is given a default name, so without
    // this test a request lacking "path" could go ahead under audio.wav.
    if (!json_get_str(line, "path", raw, sizeof raw)) return send_err(id, "missing path");
    std::string path;
    const char *refusal = nullptr;
    if (!debug_shot_path(line, "audio.wav", &path, &refusal)) return send_err(id, refusal);
    const int tap = json_get_int(line, "tap", 0);
    const long long frames = audio_trace_dump_wav(tap, path.c_str(), 0.0);
    // Only a negative result is a failure; a dump of 0 frames would be answered as a success.
    if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          frames, audio_trace_tap_rate(tap), (ull)audio_trace_tap_total(tap));
}
