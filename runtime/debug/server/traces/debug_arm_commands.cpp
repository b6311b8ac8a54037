// The commands that arm the observers of guest execution: I/O-read and write-trace ranges, the
// pc probe, the cycle watch, the one-shot dirty break, the function-trace set and the call/return
// window of the interpreter. Each only sets state, its armed flag last. Emulation thread only.
#include <algorithm>
#include <cstring>

#include "debug_dump.h"
#include "debug_probes.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "debug_trace_rings.h"
#include "fntrace.h"
#include "interp_diag.h"

namespace {

// Drops the top three address bits, so the cached and uncached mirrors of one location compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// "lo" and "hi" of a range command, or the refusal already sent.
bool read_range(int id, const char *line, uint32_t *lo, uint32_t *hi) {
    // When hi is missing, lo has already been written, so a caller must drop both on false. The
    // refusal has gone out by then and a second reply would be wrong.
    if (!dump_hex(line, "lo", lo)) {
        debug_server_send_fail(id, "missing lo");
        return false;
    }
    if (!dump_hex(line, "hi", hi)) {
        debug_server_send_fail(id, "missing hi");
        return false;
    }
    return true;
}

// Appends {lo, hi} (physical, hi not checked against lo) to a table holding `held` of its `most`.
void append_range(int id, const char *line, int held, int most, int (*add)(uint32_t lo, uint32_t hi)) {
    uint32_t lo, hi;
    // The full table is tested before the keys are read, so a full table answers with this error
    // even when lo or hi is missing.
    if (held >= most) return debug_server_send_fail(id, "max ranges reached");
    if (!read_range(id, line, &lo, &hi)) return;
    // The range is stored masked and the reply shows the masked values, which may differ from what
    // the client typed.
    const int slot = add(lo & kPhys, hi & kPhys);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo & kPhys,
                          hi & kPhys);
}

// "disarm" is an integer; the replies' own advice spells it true, which counts as well.
bool disarm_asked(const char *line) {
    // Eight bytes are enough because just the word true is compared. Any other text falls through
    // to the integer reading, where nonzero means yes and an absent key means no.
    char text[8];
    if (json_get_str(line, "disarm", text, sizeof text) && std::strcmp(text, "true") == 0) return true;
    return json_get_int(line, "disarm", 0) != 0;
}

// Zeroing hi first empties the window before the rest changes, since a window with hi <= lo does
// not record. Zeroing seq makes the listing show no records, though the ring's contents are not
// wiped.
void callret_disarm(void) {
    g_callret.hi = 0;
    g_callret.lo = 0;
    g_callret.seq = 0;
}

const char *yes(bool v) { return v ? "true" : "false"; }

// The newest min(count, 64) records of the call/return window, oldest first.
void callret_list(int id) {
    // 64 is also the ring's length, as the & 63 below shows; the two must change together.
    const uint64_t total = g_callret.seq, n = std::min<uint64_t>(total, 64);
    // Allows 512 bytes a record plus 512 for the header and tail, so a full listing takes 64 * 512
    // + 512 = 33280 bytes.
    DebugReplyBuffer out(n * 512 + 512);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
            yes(callret_armed()), g_callret.lo, g_callret.hi, (unsigned long long)total);
    // Sequence numbers run on without wrapping and just the slot is masked. With total 100 the
    // loop covers 36 to 99, in slots 36 to 63 and then 0 to 35. The room test stops before a
    // record that might not fit, so the JSON can still be closed.
    for (uint64_t s = total - n; s < total && out.room() >= 600; s++) {
        const CallRetRecord &r = g_callret.ring[s & 63];
        // Keys ending in _b hold registers from before the call and those ending in _a the
        // matching end_ fields. Several keys differ from their field names: path is result, rfe is
        // escape_pending, esc is escape_reason.
        out.put("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\","
                "\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\","
                "\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,"
                "\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%llu,\"last_func\":\"0x%08X\"}",
                s + n == total ? "" : ",", (unsigned long long)r.cycle, r.frame, r.pc, r.target, r.result, r.sp, r.ra,
                r.s0, r.s3, r.end_pc, r.end_ra, r.end_sp, r.end_s0, r.end_s3, r.end_v0, r.bail, r.escape_pending,
                r.escape_reason, r.in_exception, r.static_hits, r.blocks_run, (unsigned long long)r.exc_entries, r.func);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

}  // namespace

// Adds to the I/O-read table, which holds up to 8 ranges; earlier ranges stay armed.
void handle_rtrace_arm(int id, const char *line) {
    append_range(id, line, debug_mmio_rtrace_range_count(), 8, debug_mmio_rtrace_range_add);
}

// Replaces the whole write-trace table with this one range, where handle_wtrace_add keeps the
// ranges already there.
void handle_wtrace_range(int id, const char *line) {
    uint32_t lo, hi;
    if (!read_range(id, line, &lo, &hi)) return;
    debug_wtrace_range_set_only(lo & kPhys, hi & kPhys);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo & kPhys, hi & kPhys);
}

// wtrace_add and wtrace_arm. A full table answers as the I/O-read table does.
void handle_wtrace_add(int id, const char *line) {
    append_range(id, line, debug_wtrace_range_count(), 64, debug_wtrace_range_add);
}

void handle_pc_probe_arm(int id, const char *line) {
    const int sample_max = dump_int(line, "n", 32, 1, 64), kx_intro = json_get_int(line, "kx_intro", 0);
    char pcs[512] = "";
    json_get_str(line, "pcs", pcs, sizeof pcs);
    const int held = debug_pc_probe_arm((uint32_t)sample_max, kx_intro, pcs);
    // Zero held means that neither pcs nor kx_intro gave anything to probe, so the client gets the
    // usage text instead of an armed reply.
    if (!held) return debug_server_send_fail(id, "pc_probe_arm needs pcs=... and/or kx_intro=1..5");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%d,\"kx_intro\":%d}", id, held,
                          sample_max, kx_intro);
}

void handle_cyc_watch(int id, const char *line) {
    char text[64];
    // The text itself is not used. It is read to tell a missing pc from pc=0, which the
    // hexadecimal reader with its default of 0 cannot do.
    if (!json_get_str(line, "pc", text, sizeof text)) return debug_server_send_fail(id, "cyc_watch requires pc");
    const uint32_t anchor = json_get_hex(line, "pc", 0), end = json_get_hex(line, "end", 0);
    const int max_hits = dump_int(line, "n", 16, 1, 1024);
    debug_cyc_watch_arm(anchor, end, (uint32_t)max_hits);
    // Region is 1 when end is nonzero after masking, so an end left out, or one of 0x80000000,
    // reports 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%d}",
                          id, anchor, anchor & kPhys, end, end & kPhys, (end & kPhys) ? 1 : 0, max_hits);
}

void handle_dirty_break_range(int id, const char *line) {
    uint32_t lo, hi;
    if (!read_range(id, line, &lo, &hi)) return;
    // An empty or reversed range is refused here, unlike in the trace tables. The bounds are also
    // passed on as typed, without the physical mask.
    if (lo >= hi) return debug_server_send_fail(id, "invalid range");
    debug_dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_fntrace_arm(int id, const char *line) {
    uint32_t target;
    if (!dump_hex(line, "target", &target)) return debug_server_send_fail(id, "missing target");
    // Target 0 is not an address to arm but the request to empty the set.
    if (!target) {
        fntrace_arm_clear();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    fntrace_arm((int)target);   // 0xFFFFFFFF is -1: record every dispatch
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

void handle_callret_watch(int id, const char *line) {
    uint32_t lo = 0, hi = 0;
    // Presence is kept apart from value because lo=0 has a meaning of its own further down.
    const bool has_lo = dump_hex(line, "lo", &lo), has_hi = dump_hex(line, "hi", &hi);
    // Disarming is tested first and wins even when lo and hi are sent along with it.
    if (disarm_asked(line)) {
        callret_disarm();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}", id);
    }
    if (has_lo && has_hi) {
        // The count restarts so that the listing holds records of the new window alone. Writing hi
        // last leaves the new window complete at the moment it opens.
        g_callret.seq = 0;
        g_callret.lo = lo;
        g_callret.hi = hi;
        // A window with hi <= lo is still stored, replacing the old one, but the reply reports
        // armed false with a note, so the client is not left waiting for records.
        const bool armed = callret_armed();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo, hi,
                                     yes(armed), armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    // A nonzero lo alone is taken as a mistake: it is refused, the running window goes on, and the
    // reply shows its bounds.
    if (has_lo && lo != 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}",
            id, yes(callret_armed()), g_callret.lo, g_callret.hi);
    if (has_lo) {
        callret_disarm();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                                     "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}",
                                     id);
    }
    // Reached when there is no disarm and no lo; a hi sent alone is ignored and gets the listing
    // too.
    callret_list(id);
}
