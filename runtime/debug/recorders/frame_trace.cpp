// The frame trace: the open record, its ring of sequence-stamped copies (a slot is read only
// while it holds the sequence number expected of it), the never-decreasing clock, and the four
// exports. Main thread only.
#include "frame_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ull = unsigned long long;

PsxFrameTraceRecord s_pending;
int s_have_open = 0;
PsxFrameTraceRecord s_ring[PSX_FRAME_TRACE_CAP_MAX];
unsigned s_cap = PSX_FRAME_TRACE_CAP_DEFAULT;
uint64_t s_opened = 0, s_committed = 0;
uint64_t s_missing = 0;
uint64_t s_mono_high = 0;
uint64_t s_last_publish_ms = 0;
int s_have_publish = 0;
char s_runtime[128];
uint32_t s_target_period_us = 0;
uint64_t (*s_clock)(void) = nullptr;
int s_enabled = 0, s_configured = 0;

const char *const kStageNames[PSX_FRAME_TRACE_STAGES] = {
    "guest_sim",     "pair_total",  "eye_begin_l",   "eye_guest_l",    "eye_end_l",
    "eye_restore_l", "eye_begin_r", "eye_guest_r",   "eye_end_r",      "eye_restore_r",
    "xr_wait_frame", "xr_begin_frame", "xr_acquire", "xr_wait_image",  "xr_copy",
    "xr_release",    "xr_end_frame", "pose_age",     "hud_capture",    "hud_draw",
    "hud_readback",  "game_env",    "game_world",    "game_text",      "game_traverse",
    "game_icon",     "game_submit", "game_laser",    "game_select",
};
const char *const kFlagNames[] = {"published", "stale", "shed",         "failed",          "xr_empty",
                                  "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};

void copy_text(char (&dst)[PSX_FRAME_TRACE_TEXT], const char *text) {
    std::snprintf(dst, sizeof dst, "%s", text ? text : "");
}

unsigned cap_of(const char *v) {
    if (!v || !*v) return 0;
    const long n = std::strtol(v, nullptr, 0);
    if (n < PSX_FRAME_TRACE_CAP_MIN) return 0;
    unsigned cap = PSX_FRAME_TRACE_CAP_MIN;
    while (cap < (unsigned long)n && cap < PSX_FRAME_TRACE_CAP_MAX) cap <<= 1;
    return cap;
}

// The window of an export or a read: the newest records, at most max when max is non-zero.
uint64_t window(unsigned max) {
    uint64_t n = s_committed < s_cap ? s_committed : s_cap;
    if (max && max < n) n = max;
    return n;
}

// The record of sequence number seq while its slot holds it.
const PsxFrameTraceRecord *held(uint64_t seq) {
    const PsxFrameTraceRecord &r = s_ring[(seq - 1) % s_cap];
    return r.seq == seq ? &r : nullptr;
}

// Appends formatted text to a caller's buffer, counting the whole length even past its end.
class Export {
public:
    Export(char *out, int size) : out_(out), size_(size) {
        if (out_ && size_ > 0) out_[0] = 0;
    }
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char chunk[2048];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(chunk, sizeof chunk, fmt, ap);
        va_end(ap);
        if (n > 0) text(chunk, (size_t)n < sizeof chunk ? (size_t)n : sizeof chunk - 1);
    }
    void text(const char *s, size_t n) {
        if (out_ && size_ > 0 && len_ + 1 < (size_t)size_) {
            const size_t room = (size_t)size_ - 1 - len_, k = n < room ? n : room;
            std::memcpy(out_ + len_, s, k);
            out_[len_ + k] = 0;
        }
        len_ += n;
    }
    int result(void) const { return size_ < 0 || (out_ && size_ == 0) ? 0 : (int)len_; }

private:
    char *out_;
    int size_;
    size_t len_ = 0;
};

// JSON escaping of text into at most max characters; an escape that would not fit ends it.
void escape(const char *text, size_t max, char *out) {
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        char chunk[8];
        if (*p == '"' || *p == '\\')
            std::snprintf(chunk, sizeof chunk, "\\%c", *p);
        else if (*p == '\n')
            std::snprintf(chunk, sizeof chunk, "\\n");
        else if (*p < 0x20)
            std::snprintf(chunk, sizeof chunk, "\\u%04x", *p);
        else
            chunk[0] = (char)*p, chunk[1] = 0;
        const size_t k = std::strlen(chunk);
        if (n + k > max) break;
        std::memcpy(out + n, chunk, k);
        n += k;
    }
    out[n] = 0;
}

// A CSV field in quotes, an embedded quote doubled, so that commas and line breaks read back
// inside the field.
void put_csv_quoted(Export &e, const char *text) {
    e.text("\"", 1);
    for (const char *p = text; *p; p++) {
        e.text(p, 1);
        if (*p == '"') e.text("\"", 1);
    }
    e.text("\"", 1);
}

}  // namespace

void psx_frame_trace_configure_from_env(void) {
    s_configured = 1;
    const char *v = std::getenv("PSX_FRAME_TRACE");
    s_enabled = v && *v && *v != '0';
    if (const unsigned cap = cap_of(std::getenv("PSX_FRAME_TRACE_CAP"))) s_cap = cap;
}

int psx_frame_trace_enabled(void) {
    if (!s_configured) psx_frame_trace_configure_from_env();
    return s_enabled;
}

void psx_frame_trace_set_enabled(int on) {
    if (!s_configured) psx_frame_trace_configure_from_env();
    s_enabled = on != 0;
}

void psx_frame_trace_set_clock(uint64_t (*clock)(void)) { s_clock = clock; }

void psx_frame_trace_session(const char *runtime, uint32_t target_period_us) {
    if (!psx_frame_trace_enabled()) return;
    s_target_period_us = target_period_us;
    if (runtime && std::strncmp(runtime, s_runtime, sizeof s_runtime - 1) != 0)
        std::snprintf(s_runtime, sizeof s_runtime, "%s", runtime);
}

void psx_frame_trace_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_opened = s_committed = s_missing = 0;
    s_last_publish_ms = 0;
    s_have_publish = 0;
    s_runtime[0] = 0;
    s_target_period_us = 0;
    s_mono_high = 0;
    s_have_open = 0;
}

int psx_frame_trace_open(void) {
    if (!psx_frame_trace_enabled() || s_have_open) return 0;
    const uint64_t seq = s_opened + 1;
    s_pending = PsxFrameTraceRecord{};
    s_pending.seq = seq;
    s_pending.eye_failed = -1;
    const uint64_t now = s_clock ? s_clock() : 0;
    if (now > s_mono_high) s_mono_high = now;
    s_pending.open_ms = s_mono_high;
    s_opened = seq;
    s_have_open = 1;
    return 1;
}

void psx_frame_trace_add(unsigned stage, uint64_t us) {
    if (!s_have_open || stage >= PSX_FRAME_TRACE_STAGES) return;
    const uint64_t sum = (uint64_t)s_pending.stages_us[stage] + us;
    s_pending.stages_us[stage] = sum < us || sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)sum;
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!s_have_open) return;
    s_pending.guest_frame = guest_frame;
    s_pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
    if (!s_have_open) return;
    s_pending.attempt = attempt;
    s_pending.shed = shed;
    s_pending.shed_ms = shed_ms;
    if (shed) s_pending.flags |= PSX_FT_SHED;
}

void psx_frame_trace_draw(unsigned eye, uint32_t prims, uint32_t tex_prims) {
    if (!s_have_open || eye > 1) return;
    (eye ? s_pending.prims_r : s_pending.prims_l) = prims;
    (eye ? s_pending.tex_prims_r : s_pending.tex_prims_l) = tex_prims;
    s_pending.prims = prims;
    s_pending.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(unsigned eye, uint32_t cycles) {
    if (!s_have_open || eye > 1) return;
    (eye ? s_pending.cycles_r : s_pending.cycles_l) = cycles;
}

void psx_frame_trace_gpu(uint64_t bytes, uint32_t leaks) {
    if (!s_have_open) return;
    s_pending.tex_bytes += bytes;
    const uint64_t sum = (uint64_t)s_pending.vram_leaks + leaks;
    s_pending.vram_leaks = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)sum;
}

void psx_frame_trace_xr_cadence(uint32_t delta_us, int fresh) {
    if (!s_have_open) return;
    s_pending.xr_display_delta_us = delta_us;
    s_pending.xr_submit_fresh = fresh != 0;
    if (!fresh) s_pending.flags |= PSX_FT_XR_REPEAT;
}

void psx_frame_trace_flag(uint32_t bits) {
    if (s_have_open) s_pending.flags |= bits;
}

void psx_frame_trace_note(const char *text) {
    if (s_have_open) copy_text(s_pending.note, text);
}

void psx_frame_trace_io(const char *text) {
    if (!s_have_open) return;
    s_pending.flags |= PSX_FT_IO;
    if (text) copy_text(s_pending.note, text);
}

void psx_frame_trace_source(uint32_t source) {
    if (s_have_open && !s_pending.source) s_pending.source = (uint8_t)source;
}

void psx_frame_trace_result(int presented, uint64_t pair_id, int eye_failed, const char *reason) {
    if (!s_have_open) return;
    s_pending.pair_id = pair_id;
    s_pending.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    if (presented) {
        s_pending.flags |= PSX_FT_PUBLISHED;
        s_pending.source = 1;
        return;
    }
    s_pending.flags |= PSX_FT_STALE;
    if (reason && *reason) {
        s_pending.flags |= PSX_FT_FAILED;
        copy_text(s_pending.failure, reason);
    }
}

void psx_frame_trace_commit(void) {
    if (!s_have_open) return;
    PsxFrameTraceRecord &r = s_pending;
    bool timed = false;
    for (uint32_t us : r.stages_us) timed = timed || us;
    if (!timed && !(r.flags & PSX_FT_SHED)) {
        s_missing++;
        r.flags |= PSX_FT_NO_TELEMETRY;
    }
    if (r.flags & PSX_FT_PUBLISHED) {
        s_last_publish_ms = r.open_ms;
        s_have_publish = 1;
        r.pair_age_ms = 0;
    } else if (s_have_publish) {
        r.pair_age_ms = r.open_ms - s_last_publish_ms;
    }
    s_ring[(r.seq - 1) % s_cap] = r;
    s_committed++;
    s_have_open = 0;
}

unsigned psx_frame_trace_capacity(void) { return s_cap; }
uint64_t psx_frame_trace_committed(void) { return s_committed; }
uint64_t psx_frame_trace_dropped(void) { return s_committed > s_cap ? s_committed - s_cap : 0; }
uint64_t psx_frame_trace_missing(void) { return s_missing; }

unsigned psx_frame_trace_read(void *out, unsigned max) {
    if (!out || !max) return 0;
    PsxFrameTraceRecord *records = static_cast<PsxFrameTraceRecord *>(out);
    unsigned n = 0;
    for (uint64_t seq = s_committed - window(max) + 1; seq <= s_committed; seq++)
        if (const PsxFrameTraceRecord *r = held(seq)) records[n++] = *r;
    return n;
}

const char *psx_frame_trace_stage_name(unsigned stage) {
    return stage < PSX_FRAME_TRACE_STAGES ? kStageNames[stage] : "?";
}

size_t psx_frame_trace_flag_names(uint32_t flags, char *out, size_t size) {
    size_t n = 0;
    if (out && size) out[0] = 0;
    for (size_t i = 0; i < sizeof kFlagNames / sizeof *kFlagNames; i++) {
        if (!(flags & (1u << i))) continue;
        const int k = std::snprintf(out && size > n ? out + n : nullptr, out && size > n ? size - n : 0, "%s%s",
                                    n ? "|" : "", kFlagNames[i]);
        n += (size_t)k;
    }
    return out && n >= size ? size - 1 : n;
}

int psx_frame_trace_to_json(char *out, int size, unsigned max) {
    Export e(out, size);
    char runtime[256];
    escape(s_runtime, 255, runtime);
    e.put("{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
          "\"target_period_us\":%u,\"records\":[",
          psx_frame_trace_enabled(), s_cap, (ull)s_committed, (ull)psx_frame_trace_dropped(), (ull)s_missing, runtime,
          s_target_period_us);
    bool first = true;
    for (uint64_t seq = s_committed - window(max) + 1; seq <= s_committed; seq++) {
        const PsxFrameTraceRecord *r = held(seq);
        if (!r) continue;
        char failure[56], note[56];
        escape(r->failure, 55, failure);
        escape(r->note, 55, note);
        e.put("%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
              "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
              "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
              "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
              "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
              first ? "" : ",", (ull)r->seq, (ull)r->open_ms, (ull)r->guest_frame, (ull)r->guest_cycle,
              (ull)r->attempt, (ull)r->pair_id, (ull)r->pair_age_ms, r->source, r->eye_failed, r->shed, r->shed_ms,
              r->prims, r->tex_prims, r->prims_l, r->prims_r, r->tex_prims_l, r->tex_prims_r, r->cycles_l,
              r->cycles_r, r->vram_leaks, (ull)r->tex_bytes, r->flags, r->xr_display_delta_us, r->xr_submit_fresh,
              failure, note);
        for (unsigned s = 0; s < PSX_FRAME_TRACE_STAGES; s++)
            e.put("%s\"%s\":%u", s ? "," : "", kStageNames[s], r->stages_us[s]);
        e.put("}}");
        first = false;
    }
    e.put("]}");
    return e.result();
}

int psx_frame_trace_to_csv(char *out, int size, unsigned max) {
    Export e(out, size);
    e.put("seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
          "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
          "xr_display_delta_us,xr_submit_fresh");
    for (const char *name : kStageNames) e.put(",%s", name);
    e.put(",failure,note\n");
    for (uint64_t seq = s_committed - window(max) + 1; seq <= s_committed; seq++) {
        const PsxFrameTraceRecord *r = held(seq);
        if (!r) continue;
        char flags[96];
        psx_frame_trace_flag_names(r->flags, flags, sizeof flags);
        e.put("%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
              (ull)r->seq, (ull)r->open_ms, (ull)r->guest_frame, (ull)r->guest_cycle, (ull)r->attempt,
              (ull)r->pair_id, (ull)r->pair_age_ms, r->source, r->eye_failed, flags, r->shed, r->shed_ms, r->prims,
              r->tex_prims, r->prims_l, r->prims_r, r->tex_prims_l, r->tex_prims_r, r->cycles_l, r->cycles_r,
              r->vram_leaks, (ull)r->tex_bytes, r->xr_display_delta_us, r->xr_submit_fresh);
        for (uint32_t us : r->stages_us) e.put(",%u", us);
        e.text(",", 1);
        put_csv_quoted(e, r->failure);
        e.text(",", 1);
        put_csv_quoted(e, r->note);
        e.text("\n", 1);
    }
    return e.result();
}

int psx_frame_trace_to_chrome_json(char *out, int size, unsigned max) {
    Export e(out, size);
    e.put("{\"traceEvents\":[");
    bool first = true;
    for (uint64_t seq = s_committed - window(max) + 1; seq <= s_committed; seq++) {
        const PsxFrameTraceRecord *r = held(seq);
        if (!r) continue;
        char flags[96];
        psx_frame_trace_flag_names(r->flags, flags, sizeof flags);
        uint64_t ts = r->open_ms * 1000;
        for (unsigned s = 0; s < PSX_FRAME_TRACE_STAGES; s++) {
            if (!r->stages_us[s]) continue;
            e.put("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
                  "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                  first ? "" : ",", kStageNames[s], (ull)ts, (ull)r->stages_us[s], (ull)r->seq, (ull)r->attempt,
                  (ull)r->pair_id, flags);
            ts += r->stages_us[s];
            first = false;
        }
    }
    e.put("]}");
    return e.result();
}
