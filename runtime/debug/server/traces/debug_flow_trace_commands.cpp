// Dumps of the rings that follow guest control flow: call focus, saved s-registers, thread
// switches, the scheduler's context saves and restores, and context restores with their byte
// sequence numbers. Emulation thread only.
#include <algorithm>

#include "debug_dump.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "debug_trace_rings.h"
#include "psx_hle_threads.h"

namespace {

// Sequence-stamped rings: entry s, or null when its slot holds another (or the ring none).
template <typename T> const T *stamped(int ring, uint64_t s) {
    const T *e = debug_trace_ring_slot<T>(ring, s);
    return e && e->seq == s ? e : nullptr;
}

// The newest entries of a plain ring: what its window [total - n, total) holds, n at most count.
struct Window {
    uint64_t total, available, first, n;
};
// Counts back from the newest entry. With total 300, capacity 256 and count 50, available is 256,
// n is 50 and first is 250. A negative count is taken as 0, since the cast to unsigned would
// otherwise make it huge; an empty ring gives a window of zeros.
Window newest_window(int ring, int count) {
    const uint64_t total = debug_trace_ring_total(ring);
    const uint64_t available = std::min(total, debug_trace_ring_capacity(ring));
    const uint64_t n = std::min<uint64_t>(available, (uint64_t)std::max(count, 0));
    return {total, available, total - n, n};
}

// Both restore commands print through this, so their entries have the same shape, and both allow
// 512 bytes for one; a new field has to fit that allowance.
void put_restore(DebugDump &d, const RestoreTraceEntry &e) {
    d.entry("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
            "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\","
            "\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
            "\"in_exc\":%u}",
            d.sep(), (unsigned long long)e.seq, e.kind, restore_kind_name(e.kind), e.jmp, e.target, e.cpu_pc, e.func,
            e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.s0, e.s1, e.sr, e.epc, e.istat,
            e.imask, e.frame, e.in_exc);
}

// Values wide enough to be addresses or words are printed as quoted hexadecimal, the others as
// bare decimal numbers. Format and arguments are matched by position alone, so a field has to be
// added at the same place in both.
void put_call_focus(DebugDump &d, const CallFocusEntry &e) {
    d.entry("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"sp\":\"0x%08X\","
            "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
            "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
            "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
            "\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\",\"obj30\":\"0x%08X\","
            "\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,"
            "\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,\"obj4a\":%u,"
            "\"obj50\":%u,\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,\"obje8\":%u,\"obje9\":%u,"
            "\"objea\":%u}",
            d.sep(), (unsigned long long)e.seq, e.func, e.ra, e.pc, e.frame, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3,
            e.t0, e.t1, e.s0, e.s1, e.s2, e.s3, e.stk10, e.stk14, e.stk18, e.stk20, e.stk40, e.obj, e.obj10, e.obj14,
            e.obj18, e.obj30, e.obj30_0, e.obj30_1, e.obj34, e.obj35, e.obj36, e.obj37, e.obj38, e.obj3c, e.obj40,
            e.obj44, e.obj45, e.obj46, e.obj49, e.obj4a, e.obj50, e.obje0, e.obje3, e.obje4, e.obje5, e.obje6, e.obje8,
            e.obje9, e.objea);
}

// Of the previous s-registers the first four are printed, against all eight current ones.
void put_sreg(DebugDump &d, const SregTraceEntry &e) {
    d.entry("%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\","
            "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"s6\":\"0x%08X\","
            "\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
            "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\",\"stk40\":\"0x%08X\","
            "\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\","
            "\"frame\":%u,\"reason\":%u}",
            d.sep(), (unsigned long long)e.seq, e.tcb, e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2], e.s[3], e.s[4], e.s[5],
            e.s[6], e.s[7], e.prev_s[0], e.prev_s[1], e.prev_s[2], e.prev_s[3], e.a[0], e.a[1], e.a[2], e.a[3], e.stk10,
            e.stk14, e.stk18, e.stk1c, e.stk20, e.stk28, e.stk40, e.task_ptr, e.task_state, e.task_mode, e.task_submode,
            e.frame, e.reason);
}

}  // namespace

// Lists a window of sequence numbers, narrowed by function and frame. The filters are applied
// during the walk, so count limits the matches printed and not the entries looked at.
void handle_call_focus_dump(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_CALL_FOCUS)) return debug_server_send_fail(id, "call_focus not initialized");
    const uint64_t total = debug_trace_ring_total(DTR_CALL_FOCUS);
    const uint64_t available = std::min(total, debug_trace_ring_capacity(DTR_CALL_FOCUS)), oldest = total - available;
    // Both ends are clamped to what the ring holds. With total 1000 and 600 entries available,
    // oldest is 400: a seq_lo of 100 becomes 400 and a seq_hi of 2000 becomes 1000, which is
    // exclusive.
    uint64_t seq_lo = oldest, seq_hi = total;
    if (dump_number(line, "seq_lo", &seq_lo)) seq_lo = std::clamp(seq_lo, oldest, total);
    if (dump_number(line, "seq_hi", &seq_hi)) seq_hi = std::clamp(seq_hi, oldest, total);
    uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu, func;
    // An exact func is turned into a range of one address, so the walk has a single test to make;
    // func_lo and func_hi are then not read at all.
    if (dump_hex(line, "func", &func)) {
        func_lo = func;
        func_hi = func + 1;   // 0xFFFFFFFF wraps to an empty range
    } else {
        dump_hex(line, "func_lo", &func_lo);
        dump_hex(line, "func_hi", &func_hi);
    }
    // frame_hi is exclusive in this command, whereas the s-register and thread dumps include it.
    // Frames 10 to 12 are asked for here with frame_hi 13.
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    dump_number(line, "frame_lo", &frame_lo);
    dump_number(line, "frame_hi", &frame_hi);
    const int count = dump_int(line, "count", 128, 1, 512);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Reversed ends give an empty list instead of a subtraction that wraps.
    const uint64_t span = seq_hi > seq_lo ? seq_hi - seq_lo : 0;
    DebugDump d(std::min<uint64_t>(count, span), 1280);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
           "\"entries\":[",
           id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest,
           (unsigned long long)seq_lo, (unsigned long long)seq_hi);
    // As count is at least 1, the limit is never below 256 and the subtraction cannot wrap.
    for (uint64_t i = 0; i < span && d.emitted() < (uint32_t)count && d.below((uint64_t)count * 1280 - 1024); i++) {
        // Newest first starts at seq_hi - 1, so it honours an explicit window instead of starting
        // at the ring's end. A slot whose stamp is not the number asked for comes back as null and
        // is passed over.
        const CallFocusEntry *e = stamped<CallFocusEntry>(DTR_CALL_FOCUS, newest ? seq_hi - 1 - i : seq_lo + i);
        if (e && e->func >= func_lo && e->func < func_hi && e->frame >= frame_lo && e->frame < frame_hi) put_call_focus(d, *e);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// There is no test for an absent ring here: stamped() returns null for it, and the loop skips
// nulls.
void handle_sreg_trace_dump(int id, const char *line) {
    const uint64_t total = debug_trace_ring_total(DTR_SREG);
    const uint64_t available = std::min(total, debug_trace_ring_capacity(DTR_SREG)), oldest = total - available;
    uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu, seq_lo = 0;
    const bool by_tcb = dump_hex(line, "tcb", &tcb);
    dump_hex(line, "func_lo", &func_lo);
    dump_hex(line, "func_hi", &func_hi);
    dump_number(line, "frame_lo", &frame_lo);
    dump_number(line, "frame_hi", &frame_hi);
    // Tells whether the request narrows the search, which decides where the walk starts. A bound
    // given with its default value counts as no filter.
    const bool filtered = by_tcb || func_lo != 0 || func_hi != 0xFFFFFFFFu || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    const int count = dump_int(line, "count", 256, 1, 4096);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    uint64_t start;
    // An explicit seq_lo decides the start. Otherwise a filtered search begins at the oldest entry
    // held, so matches far back are found, and an unfiltered one at the last count entries: total
    // 1000 and count 256 start at 744, or at oldest if that is later.
    if (dump_number(line, "seq_lo", &seq_lo)) start = std::clamp(seq_lo, oldest, total);
    else if (filtered) start = oldest;
    else start = std::max<uint64_t>(oldest, total > (uint64_t)count ? total - count : 0);
    DebugDump d(std::min<uint64_t>(count, total - start), 1024);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id,
           (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest);
    for (uint64_t i = 0; i < total - start && d.emitted() < (uint32_t)count && d.below((uint64_t)count * 1024 - 768); i++) {
        // Both directions cover the same entries, start up to total - 1. They differ in which end
        // survives when count or the text limit stops the walk.
        const SregTraceEntry *e = stamped<SregTraceEntry>(DTR_SREG, newest ? total - 1 - i : start + i);
        // func_hi is exclusive, while the frame test that follows includes frame_hi.
        if (!e || (by_tcb && e->tcb != tcb) || e->func < func_lo || e->func >= func_hi) continue;
        if (e->frame >= frame_lo && e->frame <= frame_hi) put_sreg(d, *e);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// Lists thread switches. A count of 0 is allowed and gives an empty list that still reports total,
// available and oldest_seq.
void handle_thread_trace(int id, const char *line) {
    const int count = dump_int(line, "count", 200, 0, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = debug_trace_ring_total(DTR_THREAD);
    const uint64_t available = std::min(total, debug_trace_ring_capacity(DTR_THREAD)), oldest = total - available;
    // q is the most entries that may be printed; start is where the walk begins, at first just q
    // entries before the end. The keys below can move start without raising q.
    uint64_t q = std::min<uint64_t>(available, (uint64_t)count), seq_lo = 0, start = total - q;
    const bool by_seq = dump_number(line, "seq_lo", &seq_lo);
    if (by_seq) {
        start = std::clamp(seq_lo, oldest, total);
        // Fewer than q entries may remain after an explicit seq_lo: with total 1000, a seq_lo of
        // 990 leaves q at 10 at most.
        q = std::min(q, total - start);
    }
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, current = 0, target = 0, tcb = 0;
    dump_number(line, "frame_lo", &frame_lo);
    dump_number(line, "frame_hi", &frame_hi);
    // These keys go through dump_number, so a hexadecimal TCB needs its 0x. The tcb key of the
    // s-register dump goes through dump_hex, where the prefix is optional.
    const bool by_kind = dump_number(line, "kind", &kind), by_current = dump_number(line, "current_tcb", &current);
    const bool by_target = dump_number(line, "target_tcb", &target), by_tcb = dump_number(line, "tcb", &tcb);
    const bool filtered = by_kind || by_current || by_target || by_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    // With a filter and no seq_lo the whole ring is searched, while q still limits the matches.
    // Without this step only the last q entries would be tested.
    if (filtered && !by_seq) start = oldest;
    DebugDump d(q, 1152);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)available);
    // Signed, because q may be 0 and the limit is then -896.
    const int64_t limit = (int64_t)q * 1152 - 896;
    const uint64_t low = std::max(start, oldest), steps = newest ? total - low : total - start;
    for (uint64_t i = 0; i < steps && d.emitted() < q && (int64_t)d.used() <= limit; i++) {
        const ThreadTraceEntry *e = debug_trace_ring_slot<ThreadTraceEntry>(DTR_THREAD, newest ? total - 1 - i : start + i);
        if (!e || e->frame < frame_lo || e->frame > frame_hi) continue;
        // The tcb key matches a switch on either side, the thread left or the thread entered;
        // current_tcb and target_tcb each test one side. Filters given together all have to match.
        if ((by_kind && e->kind != kind) || (by_current && e->current_tcb != current) ||
            (by_target && e->target_tcb != target) || (by_tcb && e->current_tcb != tcb && e->target_tcb != tcb))
            continue;
        char text[1280];
        // append_thread_entry is told whether this is the first entry printed, so no sep() is
        // added here. The text is passed as an argument of "%s", which keeps a percent sign in it
        // from being read as a format. When it returns 0 the entry is neither printed nor counted.
        if (append_thread_entry(text, 0, sizeof text, e, d.emitted() == 0)) d.entry("%s", text);
    }
    d.send("],\"emitted\":%d,\"oldest_seq\":%llu}", (int)d.emitted(), (unsigned long long)oldest);
}

void handle_thread_ctx_ring(int id, const char *line) {
    const uint64_t total = g_thread_ctx_ring_seq, available = std::min<uint64_t>(total, PSX_THREAD_CTX_RING);
    // The window cannot exceed the ring or the entries recorded, so total - n stays at 0 or above.
    const uint64_t n = std::min<uint64_t>(available, (uint64_t)dump_int(line, "count", 64, 0, 256));
    DebugDump d(n, 224);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    const PsxThreadCtxEntry *ring = psx_thread_ctx_ring();
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)available);
    // The loop has no text limit of its own; d refuses what does not fit, and the remaining steps
    // then add nothing.
    for (uint64_t s = total - n; s < total; s++) {
        const PsxThreadCtxEntry &e = ring[s & (PSX_THREAD_CTX_RING - 1)];
        // Any nonzero kind is printed as a restore, 0 as a save.
        d.entry("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                d.sep(), e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
    }
    d.send("]}\n");
}

void handle_restore_trace(int id, const char *line) {
    const Window w = newest_window(DTR_RESTORE, dump_int(line, "count", 200, 0, 65536));
    DebugDump d(w.n, 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)w.total,
           (unsigned long long)w.available);
    // Signed for the sake of an empty window, where it is -256. With one entry it is 256, which
    // leaves the header room to pass the test.
    const int64_t limit = (int64_t)w.n * 512 - 256;
    for (uint64_t s = w.first; s < w.total && (int64_t)d.used() <= limit; s++) {
        const RestoreTraceEntry *e = debug_trace_ring_slot<RestoreTraceEntry>(DTR_RESTORE, s);
        if (e) put_restore(d, *e);
    }
    d.send("]}");
}

// Finds the restores around one byte sequence number. The match is on the byte_seq stored in each
// entry, not on the entry's place in the ring.
void handle_restore_trace_window(int id, const char *line) {
    // The default of -1 doubles as the mark of a missing key, so a negative byte_seq is refused
    // with the same message.
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_fail(id, "missing byte_seq");
    const int64_t before = std::max(json_get_int(line, "before", 8), 0), after = json_get_int(line, "after", 16);
    // Both ends are inclusive and worked out in 64 bits, so a byte_seq near INT_MAX cannot
    // overflow. With the defaults, byte_seq 100 gives 92 to 116, and byte_seq 5 gives 0 to 21. A
    // negative before counts as 0; a negative after ends the range at byte_seq itself.
    const int64_t low = before < byte_seq ? byte_seq - before : 0, high = after < 0 ? byte_seq : byte_seq + after;
    const Window w = newest_window(DTR_RESTORE, 65536);
    constexpr uint64_t kBuffer = 4u << 20;
    // Room is kept for at most 8192 entries, 4 MiB at 512 bytes each, although up to 65536 are
    // searched.
    DebugDump d(std::min<uint64_t>(w.n, kBuffer / 512), 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
           (unsigned long long)w.total, (unsigned long long)w.available, byte_seq);
    // The walk does not stop at the first entry past high, so it does not depend on byte_seq
    // rising from one entry to the next.
    for (uint64_t s = w.first; s < w.total && d.used() <= kBuffer - 512; s++) {
        const RestoreTraceEntry *e = debug_trace_ring_slot<RestoreTraceEntry>(DTR_RESTORE, s);
        if (e && e->byte_seq >= low && e->byte_seq <= high) put_restore(d, *e);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}
