// frame_fingerprint: arms the fingerprint reset for the next loaded save state, or lists the
// fingerprint ring's entries oldest first, all of them or those of a frame range.
#include <algorithm>
#include <cinttypes>

#include "debug_frame_history.h"
#include "debug_reply_buffer.h"
#include "debug_server_input.h"
#include "debug_server_reply.h"
#include "debug_timing_commands.h"

namespace {

// Both ends are inclusive. The negative test comes first because a bound of -1 cast to unsigned
// would become the largest frame number.
bool in_range(uint32_t frame, int lo, int hi) {
    return (lo < 0 || frame >= (uint32_t)lo) && (hi < 0 || frame <= (uint32_t)hi);
}

}  // namespace

void handle_frame_fingerprint(int id, const char *line) {
    // Arming answers at once and lists nothing; the other keys of such a request are ignored.
    if (json_get_int(line, "reset_on_load", 0)) {
        debug_server_request_fp_reset_on_load();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    const int count = std::clamp(json_get_int(line, "count", 1024), 1, (int)DEBUG_FP_RING_ENTRIES);
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const uint64_t total = debug_fp_total();
    const uint32_t available = total < DEBUG_FP_RING_ENTRIES ? (uint32_t)total : DEBUG_FP_RING_ENTRIES;
    // Until the ring has filled, the oldest entry is at index 0; after that it is the one at the
    // head, the next to be overwritten.
    const uint32_t oldest = total >= DEBUG_FP_RING_ENTRIES ? debug_fp_head() : 0;
    // The buffer follows the count asked for, not the entries held: the default of 1024 takes
    // 328192 bytes even when the ring is nearly empty.
    DebugReplyBuffer out((size_t)count * 320 + 512);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"available\":%u,\"entries\":[", id, total, available);
    int listed = 0;
    // Entries outside the frame range use up no place in count, so a small count gives the oldest
    // matches, not the newest.
    for (uint32_t k = 0; k < available && listed < count; k++) {
        const DebugFpEntry *e = debug_fp_entry(oldest + k);
        if (!e || !in_range(e->frame, lo, hi)) continue;
        const uint64_t *w = e->words;
        out.put("%s{\"frame\":%u,\"wr\":\"0x%016" PRIx64 "\",\"pc\":\"0x%016" PRIx64 "\",\"wc\":%" PRIu64
                ",\"ws\":\"0x%016" PRIx64 "\",\"mmio\":\"0x%016" PRIx64 "\",\"mc\":%" PRIu64 ",\"sp\":\"0x%016" PRIx64
                "\",\"sc\":%" PRIu64 ",\"qc\":%" PRIu64 ",\"cyc\":%" PRIu64 "}",
                listed ? "," : "", e->frame, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], e->cycle);
        // This also decides the next separator, so it may advance only after an entry was put.
        listed++;
    }
    out.close("]}\n");
    debug_server_send_line(out.text());
}
