// The render thread as the session and the debug server see it: start with the 32 MiB ring
// and 1..8 frames in flight, stop, the frame boundary, the borrow for callers that need the
// CPU-side VRAM current, the cost measurement's switch and totals, and the reports.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "gl_internal.h"
#include "gl_present_thread.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gl_swap.h"
#include "gpu_services.h"
#include "present_thread.h"

namespace {
constexpr uint64_t kRingBytes = 32u << 20;

// Appends to a report, never past its end; the length stops at what fits.
struct Out {
    // len stays at or below size - 1, which leaves room for the terminating zero. A null buffer or
    // a size of 0 turns each put into a no-op and the report length is 0.
    char *buf;
    int size, len = 0;
    Out(char *b, int n) : buf(b), size(n) {
        if (buf && size > 0) buf[0] = 0;
    }
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf || size <= 0 || len >= size - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int room = size - len;
        const int n = std::vsnprintf(buf + len, (size_t)room, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length it wanted, not what it wrote. With size 16 and len 10, room
        // is 6: a 9-character text writes 5 and len becomes 15, after which further puts return at
        // once.
        len += n < room ? n : room - 1;
    }
};

double ms(uint64_t ns) { return (double)ns / 1e6; }
}  // namespace

void gl_renderer_set_present_thread(int want, int slots) { rth_set_present_thread(want, slots); }

// Returns 1 when the thread already runs, and frames_ahead is then ignored; a new limit needs a
// stop first.
int gl_renderer_render_thread_start(int frames_ahead) {
    if (gl_rth_on()) return 1;
    return gl_rth_start(gl_rth_exec, nullptr, kRingBytes, frames_ahead);
}

void gl_renderer_render_thread_stop(void) { gl_rth_stop(); }
int gl_renderer_render_thread_active(void) { return gl_rth_on(); }
int gl_renderer_render_thread_running(void) { return gl_rth_on(); }
int gl_renderer_present_thread_active(void) { return gl_pt_on(); }
void gl_renderer_render_thread_frame_boundary(void) { gl_rth_frame_boundary(); }
void gl_renderer_render_thread_sync(const char *reason) { rth_borrow(reason); }
int gl_renderer_render_thread_measure(int on) { return rthf_set_want(on); }

// A null out is ignored; otherwise it must have room for six totals.
void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (out) rthf_totals(out);
}

// Writes a named member without outer braces, for a caller to place inside an object. The average
// is guarded against zero presents; 3 presents that took 6,000,000 ns in total give 2.000.
int gl_renderer_present_thread_json(char *buf, int size) {
    PtStats p{};
    pt_get_stats(&p);
    Out o(buf, size);
    o.put("\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
          "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
          gl_pt_on(), p.slots, (unsigned long long)p.submits, (unsigned long long)p.presents,
          (unsigned long long)p.waits, ms(p.wait_ns), p.presents ? ms(p.present_ns_total) / (double)p.presents : 0.0,
          ms(p.present_ns_max), p.queued_high);
    return o.len;
}

// Writes the members of an object without its braces and returns the length written. The ring's
// statistics are one snapshot, but the present counts are read separately afterwards and may be
// slightly newer.
int gl_renderer_render_thread_json(char *buf, int size) {
    RtStats s{};
    rt_get_stats(&s);
    Out o(buf, size);
    using U = unsigned long long;
    o.put("\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
          "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
          "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
          "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
          "\"ring_high_water\":%llu,\"recent_acquires\":[",
          gl_rth_on(), s.held, s.max_frames, (U)s.records, (U)s.bytes, (U)s.frames_produced, (U)s.frames_consumed,
          (U)gl_rth_presents(), (U)rth_presents_stale(), (U)s.acquires, (U)s.releases, (U)s.oversize,
          (U)s.backpressure_waits, ms(s.backpressure_ns), (U)s.ring_full_waits, ms(s.ring_full_ns), ms(s.acquire_ns),
          ms(s.render_busy_ns), ms(s.render_idle_ns), (U)s.ring_high_water);
    // At most 16 events are listed, and a missing reason is written as "?". The reason goes in
    // unescaped, so reason strings must hold no quotes or backslashes.
    RtAcquireEvent ev[16];
    const int n = rt_acquire_events(ev, 16);
    for (int i = 0; i < n; i++)
        o.put("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "", (U)ev[i].frame,
              (double)ev[i].wait_ns / 1000.0, ev[i].reason ? ev[i].reason : "?");
    o.put("],");
    // The nested report starts on the terminating zero of this one and gets the room that is left,
    // so its returned length can simply be added. It is skipped when the buffer is full, and it
    // supplies the member that the comma before it calls for.
    if (o.buf && o.size > 0 && o.len < o.size - 1) o.len += gl_renderer_present_thread_json(buf + o.len, size - o.len);
    return o.len;
}

// The array is not cleared here, so gl_swap_gaps has to fill all 64 entries. The result is again a
// list of members without braces.
int gl_renderer_swap_timing_json(char *buf, int size) {
    uint64_t gaps[64];
    gl_swap_gaps(gaps);
    Out o(buf, size);
    o.put("\"measured\":%d,\"gap_ms\":[", gl_swap_timing_on());
    for (int i = 0; i < 64; i++) o.put("%s%llu", i ? "," : "", (unsigned long long)gaps[i]);
    o.put("]");
    return o.len;
}
