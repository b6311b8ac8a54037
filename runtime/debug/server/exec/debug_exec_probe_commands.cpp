// The execution probes: host overrides of guest functions, the kernel's code blessing, the RAM
// read recorder's frame, the interpreted/compiled boundary probe, the game options, the frame
// latency ring, the machine event ring and the static overlay dispatcher.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_exec_rows.h"
#include "debug_probes.h"
#include "debug_server_reply.h"
#include "event_ring.h"
#include "func_override.h"
#include "game_options.h"
#include "interp_diag.h"
#include "latency_ring.h"
#include "psx_machine.h"
#include "psx_native_guard.h"

namespace {
// These static buffers keep large texts off the stack. Each request overwrites them, so the
// handlers that share them must not run at the same time.
char s_xprobe_text[1048576];
char s_latency_summary[2048];
char s_latency_frames[16384];
}  // namespace

void handle_func_override(int id, const char *) {
    char out[16384];
    const uint32_t count = func_override_count();
    // The count comes from func_override_count, not from the rows written. The loop below ends at
    // the first index that func_override_get_ex refuses, or once the text has grown long, so a
    // client should not take count as the array length.
    int n = snprintf(out, sizeof out, "{\"id\":%d,\"ok\":true,\"count\":%u,\"overrides\":[", id, count);
    for (uint32_t i = 0;; i++) {
        char name[64], esc[400], credit_text[16];
        uint32_t addr = 0, guard = 0;
        uint64_t calls = 0, misses = 0;
        int32_t credit = 0;
        if (!func_override_get_ex(i, name, sizeof name, &addr, &calls, &misses, &guard, &credit)) break;
        // Override names are free text, so they are escaped before being placed in quotes.
        json_escape_string(esc, sizeof esc, name);
        // A negative credit becomes the quoted text "self", any other value a bare number. The
        // quotes are part of credit_text because the row format inserts it as is, and a reader of
        // the reply has to accept both types.
        if (credit < 0) snprintf(credit_text, sizeof credit_text, "\"self\"");
        else snprintf(credit_text, sizeof credit_text, "%d", credit);
        n += snprintf(out + n, sizeof out - n,
                      "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,\"credit\":%s}",
                      i ? "," : "", esc, addr, (unsigned long long)calls, (unsigned long long)misses, (int)guard,
                      credit_text);
        if (n > 16127) break;
    }
    snprintf(out + n, sizeof out - n, "]}");
    debug_server_send_line(out);
}

// Some reply keys differ from the field names: entries carries bodies, clean carries verified and
// mismatch carries mismatched. Renaming a field must not change the key clients read.
void handle_kernel_bless(int id, const char *) {
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, (unsigned long long)s.bodies, (unsigned long long)s.verified,
                          (unsigned long long)s.mismatched, (unsigned long long)s.native_hits,
                          (unsigned long long)s.verifies, (unsigned long long)s.invalidations,
                          (unsigned long long)s.patch_ranges, (unsigned long long)s.patch_skips);
}

// Without a frame key, -1 goes to debug_rec_arm. The reply asks the recorder for its armed frame
// after the call instead of echoing the request, and adds the current frame for comparison.
void handle_record_frame(int id, const char *line) {
    debug_rec_arm(json_get_int(line, "frame", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)debug_rec_frame(), (unsigned long long)psx_frame_count());
}

void handle_xprobe_watch(int id, const char *line) {
    char targets[512];
    // Without targets the watch set is left alone and the request is a plain query. The list below
    // is read back after the set, so it shows the targets actually held.
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[800] = "";
    size_t len = 0;
    // An item takes at most 13 characters with its comma, so starting one at length 743 or less
    // ends at 756 at most, inside the 800 bytes. The count in the reply can be larger than the
    // number of addresses listed.
    for (int i = 0; i < count && len <= 743; i++) {
        uint32_t addr;
        if (!dirty_ram_xprobe_watch_get(i, &addr)) break;
        len += snprintf(list + len, sizeof list - len, "%s\"0x%08X\"", i ? "," : "", addr);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                          count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless "
                                       "of what the game calls; pass targets=0x... to watch\""
                                     : "");
}

// All three values default to 0, so a request without keys still arms the probe, with zeros. The
// reply echoes the request and does not read the probe's state back.
void handle_xprobe_arm(int id, const char *line) {
    const int trip = json_get_int(line, "frame_trip", 0), stk = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(trip, stk, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, stk, warmup);
}

void handle_xprobe(int id, const char *) {
    // The writer is offered 56000 bytes, less than the array holds. On a result of 0 or less the
    // text becomes the JSON literal null, so that the reply still parses; the game options and
    // latency handlers do the same.
    if (dirty_ram_xprobe_json(s_xprobe_text, 56000) <= 0) snprintf(s_xprobe_text, sizeof s_xprobe_text, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, s_xprobe_text);
}

void handle_game_options(int id, const char *) {
    char text[3072];
    if (game_options_debug_json(text, (int)sizeof text) <= 0) snprintf(text, sizeof text, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, text);
}

// The summary over window is built for each request; a nonzero raw adds the list of frames, sized
// by count.
void handle_latency(int id, const char *line) {
    const int window = json_get_int(line, "window", 240), raw = json_get_int(line, "raw", 0);
    const int count = json_get_int(line, "count", 120);
    if (latency_ring_summary_json(s_latency_summary, (int)sizeof s_latency_summary, window) <= 0)
        snprintf(s_latency_summary, sizeof s_latency_summary, "null");
    // Leaves before the frame dump, so count has no effect unless raw is set.
    if (!raw) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, s_latency_summary);
    if (latency_ring_dump_json(s_latency_frames, (int)sizeof s_latency_frames, count) <= 0)
        snprintf(s_latency_frames, sizeof s_latency_frames, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, s_latency_summary, s_latency_frames);
}

void handle_event_ring_tail(int id, const char *line) {
    int n = json_get_int(line, "n", 64);
    // The clamp also bounds the allocation below: 0 or a negative number becomes 1, and 5000
    // becomes 4000.
    n = n < 1 ? 1 : n > 4000 ? 4000 : n;
    // Allows 256 bytes per event plus two spare units for the rest of the text: n = 64 gives 66 *
    // 256 = 16896 bytes, and the largest n gives 1024512.
    const size_t size = (size_t)(n + 2) * 256;
    char *text = (char *)malloc(size);
    if (!text) return debug_server_send_fail(id, "alloc failed");
    event_ring_dump_json(text, size, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, text);
    free(text);
}

// This row answers with a fixed refusal and reads nothing from the request.
void handle_overlay_static_entries(int id, const char *) {
    debug_server_send_fail(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}
