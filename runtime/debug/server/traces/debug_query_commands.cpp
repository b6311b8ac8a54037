// Trace statistics, function filter, dispatch and frame-history queries. Emulation thread only.
#include "debug_query_commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crash_trace.h"
#include "debug_frame_history.h"
#include "debug_server.h"
#include "debug_server_reply.h"
#include "debug_trace_rings.h"
#include "psx_dispatch.h"
#include "psx_machine.h"
#include "psx_segment_miss.h"

namespace {

// The capture freeze frame: stored and reported by capture_freeze; nothing else reads it.
uint32_t g_capture_freeze_frame = 0;

// Nothing inserts into the set of dispatched addresses in this build.
uint32_t s_dispatched[4096];

// Sequence numbers count from 0. An empty ring gives oldest 0 and newest 0, the same as a ring
// with one entry, so total is needed to tell them apart.
struct RingWindow {
    unsigned long long total, oldest, newest;
};

RingWindow window_of(int ring) {
    uint64_t t = debug_trace_ring_total(ring), k = debug_trace_ring_capacity(ring);
    // A total of 10 in a ring of 4 gives oldest 6 and newest 9. Both conditions keep the unsigned
    // subtractions from wrapping while the ring is part full or empty.
    return {(unsigned long long)t, (unsigned long long)(t < k ? 0 : t - k), (unsigned long long)(t ? t - 1 : 0)};
}

// extra lands just before the closing brace, so it must be empty or begin with a comma.
void send_ring_stats(int id, int ring, const char *extra) {
    RingWindow w = window_of(ring);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu%s}", id,
                          w.total, (int)debug_trace_ring_capacity(ring), w.oldest, w.newest, extra);
}

// Accepts the whole int range and leaves limits to the caller. Callers return on false without
// sending anything, relying on debug_arg_int to have answered the request.
bool read_number(int id, const char *line, const char *key, int def, int *out) {
    return debug_arg_int(id, line, key, def, INT_MIN, INT_MAX, out);
}

}  // namespace

void handle_wtrace_stats(int id, const char *) {
    char extra[32];
    snprintf(extra, sizeof extra, ",\"ranges\":%d", debug_wtrace_range_count());
    send_ring_stats(id, DTR_WTRACE, extra);
}

void handle_wtrace_boot_stats(int id, const char *) {
    uint64_t t = debug_trace_ring_total(DTR_WTRACE_BOOT);
    // Total can go on past the capacity while stored stops at 262144, at which point full turns
    // true. The same number is written into the reply text, so the two must change together.
    uint64_t stored = t < 262144 ? t : 262144;
    char err[200];
    json_escape_string(err, sizeof err, debug_wtrace_env_error());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":262144,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, (unsigned long long)t, (unsigned)stored, (unsigned long long)(t ? t - 1 : 0),
                          debug_wtrace_boot_range_count(), stored >= 262144 ? "true" : "false", debug_wtrace_env_ranges(), err);
}

void handle_wtrace_all_stats(int id, const char *) { send_ring_stats(id, DTR_WTRACE_ALL, ""); }

void handle_wtrace_trans_stats(int id, const char *) {
    char err[200], extra[300];
    json_escape_string(err, sizeof err, debug_wtrace_env_error());
    // The fixed text and three parts at full length come to about 260 characters, so extra holds
    // even the longest escaped error.
    snprintf(extra, sizeof extra, ",\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"", debug_wtrace_trans_range_count(),
             debug_wtrace_env_ranges(), err);
    send_ring_stats(id, DTR_WTRACE_TRANS, extra);
}

void handle_call_focus_stats(int id, const char *) { send_ring_stats(id, DTR_CALL_FOCUS, ""); }

void handle_rtrace_stats(int id, const char *) {
    char extra[32];
    snprintf(extra, sizeof extra, ",\"ranges\":%d", debug_mmio_rtrace_range_count());
    send_ring_stats(id, DTR_MMIO_READ, extra);
}

void handle_sreg_trace_stats(int id, const char *) {
    uint64_t t = debug_trace_ring_total(DTR_SREG);
    // available is the smaller of total and capacity: a total of 300000 reports 262144.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":262144}", id,
                          (unsigned long long)t, (unsigned long long)(t < 262144 ? t : 262144));
}

// The probe trace keeps no entries in this build (nothing records probes): the list is empty.
void handle_probe_trace(int id, const char *line) {
    // count is read only so that a malformed value gets an error; it doesn't affect the reply.
    int count;
    if (!read_number(id, line, "count", 200, &count)) return;
    uint64_t t = debug_trace_ring_total(DTR_PROBE);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)t,
                          (unsigned long long)(t < 65536 ? t : 65536));
    debug_server_send_fmt("]}\n");
}

void handle_rtrace_ranges(int id, const char *) {
    const int n = debug_mmio_rtrace_range_count();
    const TraceRange *r = debug_mmio_rtrace_ranges();
    // The object stays open across several sends, so no early return may come between here and the
    // closing "]}".
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, n);
    for (int i = 0; i < n; i++) {
        if (i) debug_server_send_fmt(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, r[i].lo, r[i].hi);
    }
    debug_server_send_fmt("]}");
}

// Both bounds are parsed before either is stored, so a bad hi leaves the old filter untouched. An
// absent bound keeps its previous value, and a request with no bounds just switches tracing on.
void handle_fn_filter(int id, const char *line) {
    DebugFnTraceState *s = debug_fn_trace_state();
    uint32_t lo = 0, hi = 0;
    const int has_lo = debug_arg_word(id, line, "lo", &lo);
    // After a bad lo, hi isn't parsed at all, so one request can't draw two error replies.
    const int has_hi = has_lo < 0 ? 0 : debug_arg_word(id, line, "hi", &hi);
    if (has_lo < 0 || has_hi < 0) return;
    if (has_lo) s->filter_lo = lo;
    if (has_hi) s->filter_hi = hi;
    s->active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}\n", id, s->filter_lo,
                          s->filter_hi);
}

// The bounds stay as they are, so a later fn_filter without arguments resumes with the same range.
void handle_fn_disable(int id, const char *) {
    debug_fn_trace_state()->active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

void handle_fn_stats(int id, const char *) {
    const DebugFnTraceState *s = debug_fn_trace_state();
    // The two capacities are literals in the text and aren't read from the rings, unlike in
    // send_ring_stats.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
                          "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":262144,"
                          "\"exit_capacity\":262144,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
                          "\"direct_seen\":%llu,\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}\n",
                          id, (unsigned long long)debug_trace_ring_total(DTR_FN_ENTRY),
                          (unsigned long long)debug_trace_ring_total(DTR_FN_EXIT), s->stack_top,
                          (unsigned long long)s->unmatched_returns, (unsigned long long)s->stack_overflows,
                          (unsigned long long)s->tail_calls, s->filter_lo, s->filter_hi, (int)s->active,
                          (unsigned long long)s->direct_seen, (unsigned long long)s->direct_no_cpu,
                          (unsigned long long)s->direct_filtered);
}

void handle_dispatch_stats(int id, const char *) {
    // Segment misses have their own total and unique count, separate from the unknown dispatch
    // targets counted by crash_trace.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, (unsigned long long)g_dispatch_counts.static_hits, (unsigned long long)crash_trace_unknown_seq_get(),
                          (int)crash_trace_unknown_unique_count(), (unsigned long long)psx_segment_miss_total(),
                          psx_segment_miss_unique());
}

void handle_dispatch_check(int id, const char *line) {
    // Text here takes an automatic base: decimal, "0x" hexadecimal or leading-zero octal, at most
    // 32 bits; a bare number is decimal.
    char text[32] = "";
    uint32_t addr = 0;
    const int has_text = json_read_text(line, "addr", text, sizeof text);
    // Text is parsed here, while a negative result falls through to the plain number. With 0
    // neither branch runs and addr stays 0, which is reported as not found.
    if (has_text > 0) {
        char *end = nullptr;
        // strtoull sets errno on overflow but doesn't clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        // Base 0 reads "10" as 10, "0x10" as 16 and "010" as 8.
        const unsigned long long v = strtoull(text, &end, 0);
        // strtoull accepts a minus sign and wraps the value, hence the test on the first
        // character. 4294967296 fits its 64-bit result, so the 32-bit limit needs a test of its
        // own.
        if (end == text || text[0] == '-' || errno == ERANGE || v > 0xFFFFFFFFull)
            return debug_server_send_fail(id, "addr must be a 32-bit number: decimal, 0x hexadecimal or octal text");
        addr = (uint32_t)v;
    } else if (has_text < 0 && debug_arg_word(id, line, "addr", &addr) < 0) {
        return;
    }
    bool found = false;
    // Linear probing from the word address: 0x80010008 starts at slot 2. An empty slot ends the
    // search, and the bound on i ends it if the table has none.
    for (uint32_t i = 0, slot = (addr / 4) % 4096; i < 4096; i++, slot = (slot + 1) % 4096) {
        // 0 marks an empty slot, so address 0 must not match one.
        if (s_dispatched[slot] == addr && addr) {
            found = true;
            break;
        }
        if (!s_dispatched[slot]) break;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":0}\n", id, addr,
                          found ? "true" : "false");
}

void handle_dispatch_tail(int id, const char *line) {
    // count is checked for form only; the listing is empty whatever its value.
    int count;
    if (!read_number(id, line, "count", 0, &count)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_fmt("]}\n");
}

void handle_history(int id, const char *) {
    uint64_t c = debug_frame_history_count();
    // Frames are numbered from 0, so count - 1 is the newest. With nothing recorded, oldest and
    // newest are both 0 and only count shows it.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id, (unsigned long long)c,
                          (unsigned long long)(c < DEBUG_HISTORY_FRAMES ? 0 : c - DEBUG_HISTORY_FRAMES),
                          (unsigned long long)(c ? c - 1 : 0));
}

void handle_first_failure(int id, const char *) {
    uint64_t c = debug_frame_history_count();
    // Walks from the oldest frame still held to the newest, so the first hit is the earliest
    // failure in the window. One that has already left the history can't be found.
    for (uint64_t f = c < DEBUG_HISTORY_FRAMES ? 0 : c - DEBUG_HISTORY_FRAMES; f < c; f++) {
        const DebugFrameRecord *r = debug_frame_history_get(f);
        // Only a verify_pass of exactly 0 is a failure; any other value is passed over, as is a
        // frame without a record.
        if (r && r->verify_pass == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame, r->diff_count);
            return;
        }
    }
    // Finding no failure is still an ok reply; frame -1 is what tells the client.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_get_snapshots(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
    for (int i = 0; i < 4; i++) {
        uint32_t addr;
        int active;
        // addr and active have no initial value, so this call has to fill both for each of the
        // four slots.
        debug_frame_get_snapshot(i, &addr, &active);
        debug_server_send_fmt("%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", i ? "," : "", i, addr, active);
    }
    debug_server_send_fmt("]}");
}

void handle_display_ring_stats(int id, const char *) {
    // No render thread exists in this build, so there is no queued work to finish first.
    int valid = 0;
    uint32_t oldest = 0, newest = 0;
    for (uint32_t i = 0; i < DEBUG_DISPLAY_RING_SLOTS; i++) {
        const DebugDisplaySlot *s = debug_display_ring_slot(i);
        if (!s || !s->valid) continue;
        // While valid is 0 the first usable slot sets both ends, so the increment must come after
        // these two tests. Slots are visited by index, not by frame, so a minimum and a maximum
        // are needed.
        if (!valid || s->frame < oldest) oldest = s->frame;
        if (!valid || s->frame > newest) newest = s->frame;
        valid++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":64,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
                          valid, oldest, newest);
}

void handle_capture_freeze(int id, const char *line) {
    int f;
    if (!read_number(id, line, "frame", -1, &f)) return;
    // A missing or negative frame leaves the stored value alone and just reports it; 0 clears the
    // freeze.
    if (f >= 0) g_capture_freeze_frame = (uint32_t)f;
    uint32_t cur = (uint32_t)psx_frame_count();
    // Subtracting 1 unsigned folds two tests into one. A freeze frame of 0 wraps to 4294967295,
    // which no cur exceeds, so it isn't frozen. With 100 the test is 99 < cur: frame 99 gives 0
    // and frame 100 gives 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur, g_capture_freeze_frame - 1u < cur ? 1 : 0);
}

void handle_chain_trace(int id, const char *line) {
    int count;
    // As in dispatch_tail, count is only validated and the listing is fixed.
    if (!read_number(id, line, "count", 0, &count)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

namespace {

// On false the error has already been sent and the caller must just return. On true both ends are
// 0 or more and span at most 200 frames.
bool read_series(int id, const char *line, int *start, int *end) {
    *start = *end = -1;
    const int has_start = json_read_int(line, "start", start), has_end = json_read_int(line, "end", end);
    // Checked before the missing case so that a bad value gets the more exact message; if both are
    // bad, start is the one named.
    if (has_start == 2 || has_end == 2) {
        debug_server_send_fail(id, has_start == 2 ? "start must be a whole number from 0 to 2147483647"
                                                  : "end must be a whole number from 0 to 2147483647");
        return false;
    }
    if (has_start < 0 || has_end < 0 || *start < 0 || *end < 0) {
        debug_server_send_fail(id, "missing start/end");
        return false;
    }
    // The range is inclusive, so a difference of 199 is 200 frames: 0 to 199 passes and 0 to 200
    // fails. An end below start passes too and gives an empty list.
    if ((int64_t)*end - *start >= 200) {
        debug_server_send_fail(id, "max 200 frames per request");
        return false;
    }
    return true;
}

}  // namespace

void handle_frame_timeseries(int id, const char *line) {
    int start, end;
    if (!read_series(id, line, &start, &end)) return;
    // Sized for the 200 frames read_series allows, at 320 bytes each plus the head. The appends
    // don't check for a full buffer, so raising that limit means enlarging this array as well.
    // Being static, it is shared by successive calls.
    static char buf[200 * 320 + 256];
    size_t pos = (size_t)snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    // 64-bit: an end at the top of the int range must still end the loop.
    for (int64_t f = start; f <= end; f++) {
        const DebugFrameRecord *r = debug_frame_history_get((uint64_t)f);
        // A frame without a record still takes a place, as null, so entry i is always frame start
        // + i.
        const char *sep = f > start ? "," : "";
        if (r)
            pos += (size_t)snprintf(buf + pos, sizeof buf - pos,
                                    "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                                    "\"dc\":%u}",
                                    sep, r->frame, r->verify_pass, r->sr, r->i_stat, r->i_mask, r->pad, r->dispatch_count);
        else pos += (size_t)snprintf(buf + pos, sizeof buf - pos, "%snull", sep);
    }
    snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

void handle_frame_range(int id, const char *line) {
    int start, end;
    if (!read_series(id, line, &start, &end)) return;
    // The same scheme as in frame_timeseries, with 256 bytes for each of at most 200 frames.
    static char buf[200 * 256 + 256];
    size_t pos = (size_t)snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    for (int64_t f = start; f <= end; f++) {
        const DebugFrameRecord *r = debug_frame_history_get((uint64_t)f);
        const char *sep = f > start ? "," : "";
        if (r)
            pos += (size_t)snprintf(buf + pos, sizeof buf - pos,
                                    "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep,
                                    r->frame, r->verify_pass, r->sr, r->i_stat, r->pad);
        else pos += (size_t)snprintf(buf + pos, sizeof buf - pos, "%s{\"frame\":%lld,\"available\":false}", sep, (long long)f);
    }
    snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

void handle_get_frame(int id, const char *line) {
    int f;
    if (!read_number(id, line, "frame", -1, &f)) return;
    if (f < 0) {
        debug_server_send_fail(id, "missing frame");
        return;
    }
    const uint64_t c = debug_frame_history_count();
    // Testing c against the history size first keeps the subtraction from wrapping early in a run,
    // when fewer frames have been recorded than the history holds.
    if ((uint64_t)f >= c || (c > DEBUG_HISTORY_FRAMES && (uint64_t)f < c - DEBUG_HISTORY_FRAMES)) {
        debug_server_send_fail(id, "frame not in buffer");
        return;
    }
    const DebugFrameRecord *r = debug_frame_history_get((uint64_t)f);
    if (!r) {
        // The frame number lies within the window, yet no record came back. Whether slot 0 exists
        // chooses between a mismatched record and no buffer.
        debug_server_send_fail(id, debug_frame_history_slot(0) ? "frame record mismatch" : "frame not in buffer");
        return;
    }
    static char buf[8192];
    int pos = snprintf(buf, sizeof buf,
                       "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
                       "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                       "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
                       "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                       "\"last_func\":\"%s\",\"gpr\":[",
                       id, r->frame, r->verify_pass, r->diff_count, r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->disp_x,
                       r->disp_y, r->disp_w, r->disp_h, r->disp_off, r->pad, r->sio_stat, r->sio_ctrl, r->dispatch_count,
                       (unsigned long long)r->total_dispatches, r->last_func);
    // The 32 registers add 415 characters: 12 for the first and 13, with the comma, for each of
    // the others.
    for (int i = 0; i < 32; i++) pos += snprintf(buf + pos, sizeof buf - (size_t)pos, "%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    snprintf(buf + pos, sizeof buf - (size_t)pos, "]}");
    debug_server_send_line(buf);
}
