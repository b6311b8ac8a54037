// The host timing rings as debug replies: the per-frame host stamps (frame_wall_ring), the host
// work spans (host_span_ring) and the starvation ring (starv_ring). Every entry is read through
// its ring's accessor, which skips a slot being written: a listing may miss an entry, never
// print a torn one.
#include <algorithm>
#include <cinttypes>

#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_timing_commands.h"
#include "host_span.h"
#include "starvation_ring.h"

namespace {

// The oldest entry a ring of `capacity` still holds, and where a listing asked to begin at
// "from" begins: there when it is 0 or more and not older than the oldest, else at the oldest.
struct RingStart {
    uint64_t oldest, from;
};
RingStart ring_start(const char *line, uint64_t total, uint64_t capacity) {
    const uint64_t oldest = total > capacity ? total - capacity : 0;
    const int from = json_get_int(line, "from", -1);
    return {oldest, from >= 0 && (uint64_t)from >= oldest ? (uint64_t)from : oldest};
}

}  // namespace

void handle_frame_wall_ring(int id, const char *line) {
    const int n = std::clamp(json_get_int(line, "n", 20000), 1, (int)HOST_FRAME_STAMP_CAPACITY);
    DebugReplyBuffer out(((size_t)n + 3) * 64);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    const uint64_t total = host_frame_stamp_total();
    const RingStart at = ring_start(line, total, HOST_FRAME_STAMP_CAPACITY);
    out.put("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"from\":%" PRIu64
            ",\"now_us\":%" PRIu64 ",\"stride\":6,\"f\":[",
            id, total, at.oldest, at.from, host_clock_us());
    int listed = 0;
    for (uint64_t seq = at.from; seq < total && listed < n && out.room() >= 96; seq++) {
        uint32_t frame, a, b, faults, read_kb;
        uint64_t us;
        if (!host_frame_stamp_get(seq, &frame, &us, &a, &b, &faults, &read_kb)) continue;
        out.put("%s%u,%" PRIu64 ",%u,%u,%u,%u", listed ? "," : "", frame, us, a, b, faults, read_kb);
        listed++;
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_host_span_ring(int id, const char *line) {
    const int n = std::clamp(json_get_int(line, "n", 4096), 1, (int)HOST_SPAN_CAPACITY);
    DebugReplyBuffer out((size_t)n * 96 + 160);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    const uint64_t total = host_span_total();
    const RingStart at = ring_start(line, total, HOST_SPAN_CAPACITY);
    out.put("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"now_us\":%" PRIu64 ",\"events\":[",
            id, total, at.oldest, host_clock_us());
    int listed = 0;
    for (uint64_t seq = at.from; seq < total && listed < n && out.room() >= 128; seq++) {
        HostSpan s;
        if (!host_span_get(seq, &s)) continue;
        out.put("%s[%" PRIu64 ",\"%s\",%" PRIu64 ",%u,%u,%u,%u]", listed ? "," : "", seq, host_span_kind_name(s.kind),
                s.start_us, s.duration_us, s.frame, s.on_main_thread, s.argument);
        listed++;
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

// The starvation ring keeps no records in this design, so there is nothing for "count" and
// "kind" to select: the listing is empty.
void handle_starv_ring(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"returned\":0,\"entries\":[]}", id,
                          starvation_ring_total());
}
