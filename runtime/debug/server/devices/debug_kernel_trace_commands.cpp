// Traces of devices and of the guest's kernel: the device-event and parity traces, the
// execution core's event ring written to a file, the event control blocks (the server's ring
// and a snapshot now), the SIO rings around one byte, and the search of the guest threads'
// saved registers. They never change what they read. Emulation thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "debug_device_commands.h"
#include "debug_dump.h"
#include "debug_evcb.h"
#include "debug_pieces.h"
#include "debug_png.h"
#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_sio_entries.h"
#include "debug_trace_rings.h"
#include "device_trace.h"
#include "event_ring.h"
#include "parity_trace.h"
#include "sio.h"

namespace {

// The device-event and parity dumps: their reply buffer and where their listing stops.
constexpr size_t kBigReply = 12u << 20;
// Both limits lie just under the reply's 12 MiB, which is 0xC00000 bytes: 0xBFFF00 leaves 256
// bytes and 0xBFF800 leaves 2048. The loops compare used() before they write a row, so the gap is
// the room for the last row and the closing text. A parity row carries five lists of words and so
// gets the larger gap.
constexpr size_t kDevtraceStop = 0xBFFF00, kParityStop = 0xBFF800;

// Memory from malloc must go back through free, not delete. No destructor of T runs, so T has to
// be a plain record.
template <typename T> struct FreeDeleter {
    void operator()(T *p) const { free(p); }
};
// Owns a malloc'ed array although its type names a single T, so elements are reached through
// get()[i]. The early returns in the dump handlers release it without further code.
template <typename T> using Copy = std::unique_ptr<T, FreeDeleter<T>>;

// The window [byte_seq - before, byte_seq + after] around one byte of the SIO rings.
struct ByteWindow {
    // Both ends belong to the window, so lo equal to hi still holds one byte.
    uint64_t lo, hi;
    bool has(uint64_t s) const { return s >= lo && s <= hi; }
};
// The caller must have refused a negative byte_seq, since the cast below would turn it into a huge
// position. The sums are done in 64 bits, so a large "after" cannot overflow an int.
ByteWindow around(const char *line, int byte_seq) {
    const int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    const uint64_t b = (uint64_t)std::max(before, 0), at = (uint64_t)byte_seq;
    // The low end stops at 0 instead of wrapping: byte_seq 5 with the default 8 before and 16
    // after gives 0 to 21. A negative "before" counts as 0, and a negative "after" ends the window
    // at the byte itself.
    return {b > at ? 0 : at - b, after < 0 ? at : at + (uint64_t)after};
}

// The slot of sequence s in a ring whose next entry (sequence total) goes to slot index.
uint32_t slot_of(uint64_t s, uint64_t total, uint32_t index, uint32_t capacity) {
    // Steps back from index by the distance total - s. Capacity is added first so that the
    // unsigned subtraction cannot wrap. With capacity 8, index 2 and total 10, sequence 7 lies 3
    // back: (2 + 8 - 3) % 8 = 7. It needs s <= total, and the slot still holds s only if fewer
    // than capacity entries came after it.
    return (uint32_t)(((uint64_t)index + capacity - (total - s) % capacity) % capacity);
}

// Shared by the control-register window and trace, so a client parses one entry shape for both.
// Register words are quoted hex strings, because JSON has no hex numbers.
void sio_ctrl_element(DebugPieces &out, const SioCtrlRegEntry &e) {
    out.element("{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,\"cpu_pc\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                "\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,\"ctr\":%u}",
                (unsigned long long)e.seq, e.pc, e.func, e.value, e.byte_seq, e.cpu_pc, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1,
                e.a2, e.a3, e.sr, e.epc, e.istat, e.imask, e.width, e.in_exc, e.ctr);
}

// Six words as a list, quoted "0x%08X" or bare decimal.
template <typename W> void six(char *out, size_t size, const W *w, bool hex) {
    // pos adds up what snprintf wanted to write, not what fitted, so the caller's buffer must hold
    // the longest list. Six quoted hex words take 6 * 12 digits and marks, 5 commas and 2
    // brackets: 79 characters and the terminator. The hex form prints the low 32 bits of each
    // word.
    int pos = snprintf(out, size, "[");
    for (int i = 0; i < PARITY_TRACE_WATCHES; i++)
        pos += hex ? snprintf(out + pos, size - (size_t)pos, "%s\"0x%08X\"", i ? "," : "", (unsigned)w[i])
                   : snprintf(out + pos, size - (size_t)pos, "%s%llu", i ? "," : "", (unsigned long long)w[i]);
    snprintf(out + pos, size - (size_t)pos, "]");
}

// Decides whether two neighbouring records may be folded into one row. Records of any other kind
// never fold, even when identical. Sequence, frame, cycle, registers, target and the ww lists are
// not compared, so folded records may differ in them.
bool same_dispatch(const ParityRecord &a, const ParityRecord &b) {
    return a.kind == PARITY_DISPATCH && b.kind == PARITY_DISPATCH && a.epc == b.epc && a.state == b.state &&
           memcmp(a.w, b.w, sizeof a.w) == 0;
}

// Callback for debug_shot_publish: entries must point to a long. The count is stored even when it
// is negative, and the caller judges success by the return value.
long write_event_ring(FILE *f, void *entries) {
    const long n = event_ring_dump_stream(f);
    *(long *)entries = n;
    return n;
}

// The game's three yield routines.
bool is_yield(uint32_t func) { return func == 0x800223E0 || func == 0x800171D4 || func == 0x8005B40C; }

// At full width an entry is about 440 characters, within the 640 that handle_sreg_trace_find
// allows for each. Added fields must keep to that allowance or raise it there.
void sreg_element(DebugDump &d, const SregTraceEntry &e) {
    d.entry("%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\","
            "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\","
            "\"stk40\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
            d.sep(), (unsigned long long)e.seq, e.frame, e.tcb, e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2], e.s[3], e.prev_s[0],
            e.prev_s[1], e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk40, e.task_state, e.task_mode, e.reason);
}

}  // namespace

// Copies the events first and filters the copy. "count" therefore limits how many events are
// looked at, not how many pass: the reply's "count" is the number copied and "emitted" the number
// listed.
void handle_devtrace_dump(int id, const char *line) {
    const unsigned count = (unsigned)dump_int(line, "count", 65536, 1, DEVICE_TRACE_EVENTS);
    // The cycle range is half open: cyc_lo 100 and cyc_hi 200 keep cycles 100 and 199 but drop
    // 200. The starting values put no practical limit on either side.
    uint64_t lo = 0, hi = ~0ull;
    dump_number(line, "cyc_lo", &lo);
    dump_number(line, "cyc_hi", &hi);
    // A negative src, the default, accepts events of every source.
    const int src = json_get_int(line, "src", -1);
    Copy<DeviceEvent> events((DeviceEvent *)malloc(count * sizeof(DeviceEvent)));
    if (!events) return debug_server_send_fail(id, "oom");
    // The trace may hold fewer events than asked for, so the code below goes by n and not by
    // count.
    const unsigned n = device_trace_get(events.get(), count);
    DebugReplyBuffer out(kBigReply);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
            (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
    unsigned emitted = 0;
    // A nearly full buffer ends the listing early but still leaves a well-formed reply. "emitted"
    // can then be smaller than the number of matching events.
    for (unsigned i = 0; i < n && out.used() <= kDevtraceStop; i++) {
        const DeviceEvent &e = events.get()[i];
        if (e.cycle < lo || e.cycle >= hi || (src >= 0 && e.source != (uint32_t)src)) continue;
        // The comma depends on emitted, not on i, because events before the first listed one may
        // have been filtered out. A failed put ends the loop before the event is counted.
        if (!out.put("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
                     (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.source,
                     device_source_str(e.source), e.detail))
            break;
        emitted++;
    }
    out.close("],\"emitted\":%u}", emitted);
    debug_server_send_line(out.text());
}

// With "transitions" set, runs of equal dispatches become one row each. "count" in the reply stays
// the number of records copied, before any folding, so it can exceed "emitted".
void handle_parity_dump(int id, const char *line) {
    const unsigned count = (unsigned)dump_int(line, "count", PARITY_TRACE_RECORDS, 1, PARITY_TRACE_RECORDS);
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    Copy<ParityRecord> records((ParityRecord *)malloc(count * sizeof(ParityRecord)));
    if (!records) return debug_server_send_fail(id, "oom");
    const unsigned n = parity_trace_get(records.get(), count);
    DebugReplyBuffer out(kBigReply);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
            (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
    unsigned emitted = 0;
    const ParityRecord *r = records.get();
    for (unsigned i = 0; i < n && out.used() <= kParityStop; i++) {
        // The inner loop moves i itself to the last record of the run. If records 4, 5 and 6 are
        // equal dispatches, i ends at 6, reps is 3, and the outer loop goes on with 7.
        unsigned reps = 1;
        if (transitions)
            while (i + 1 < n && same_dispatch(r[i], r[i + 1])) i++, reps++;
        // Taken after the folding, so the row shows the last record of a run; its seq, frame and
        // cycle are those of the latest repeat.
        const ParityRecord &e = r[i];
        // Sizes follow the longest list six can build: 80 bytes for hex words, and 128 for six
        // 20-digit decimals, which the 140 of wwcy covers. Recheck them if PARITY_TRACE_WATCHES
        // grows.
        char w[96], wwpc[96], wwcy[140], wwf[80], wwt[96];
        six(w, sizeof w, e.w, true);
        six(wwpc, sizeof wwpc, e.wwpc, true);
        six(wwcy, sizeof wwcy, e.wwcy, false);
        six(wwf, sizeof wwf, e.wwf, false);
        six(wwt, sizeof wwt, e.wwt, true);
        if (!out.put("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
                     "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
                     "\"target\":\"0x%08X\",\"w\":%s,\"wwpc\":%s,\"wwcy\":%s,\"wwf\":%s,\"wwt\":%s}",
                     emitted ? "," : "", (unsigned long long)e.seq, e.frame, (unsigned long long)e.cycle, reps,
                     parity_kind_str(e.kind), e.cur_tcb, e.pc, e.ra, e.sp, e.epc, e.state, e.target, w, wwpc, wwcy, wwf, wwt))
            break;
        emitted++;
    }
    out.close("],\"emitted\":%u}", emitted);
    debug_server_send_line(out.text());
}

void handle_event_ring_dump(int id, const char *line) {
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, "event_ring.json", &path, &error)) return debug_server_send_fail(id, error);
    // Filled through the callback's context pointer. The lambda captures nothing, so this pointer
    // is its only way to hand the count back.
    long entries = -1;
    // The lambda turns the count into the 1 or 0 the publisher expects. An empty ring counts as
    // success with 0 entries; only a negative count is a failure.
    error = debug_shot_publish(
        path, [](FILE *f, void *ctx) { return write_event_ring(f, ctx) >= 0 ? 1 : 0; }, &entries,
        "event_ring file open failed", "event_ring file open failed");
    if (error) return debug_server_send_fail(id, error);
    // A path may contain backslashes or quotes, which would break the JSON string if copied
    // unescaped.
    char escaped[2048];
    json_escape_string(escaped, sizeof escaped, path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%ld}", id, escaped, entries);
}

void handle_evcb_walk_dump(int id, const char *line) {
    // Must come first: the loop below dereferences ring slots without a null test, and an error
    // can no longer be sent once the reply has begun.
    if (!debug_trace_ring_data(DTR_EVCB)) return debug_server_send_fail(id, "evcb ring not allocated");
    const uint64_t count = (uint64_t)dump_int(line, "count", 8, 1, 4096);
    const uint64_t total = debug_trace_ring_total(DTR_EVCB), cap = debug_trace_ring_capacity(DTR_EVCB);
    // Limited by what was ever recorded, what the ring can hold and what was asked for: total 5,
    // capacity 64 and count 8 show 5. This also keeps total - shown from wrapping.
    const uint64_t shown = std::min({total, cap, count});
    uint64_t entries = 0, exits = 0;
    debug_evcb_ring_tags(&entries, &exits);
    // The reply goes out in pieces from here to the closing "]}", so nothing in between may return
    // early or send another reply.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%llu,"
                          "\"snapshots\":[",
                          id, (unsigned long long)total, (unsigned long long)entries, (unsigned long long)exits,
                          (unsigned long long)shown);
    // Lists the newest snapshots, oldest first: total 100 and shown 8 give sequences 92 to 99.
    for (uint64_t s = total - shown; s < total; s++) {
        if (s != total - shown) debug_server_send_line(",");
        emit_evcb_snapshot_json(*debug_trace_ring_slot<EvcbSnapshot>(DTR_EVCB, s));
    }
    debug_server_send_line("]}");
}

// Fills a local snapshot and checks it before the reply is opened. After the first piece is sent
// there is no way back to a failure reply.
void handle_evcb_snapshot(int id, const char *) {
    EvcbSnapshot s;
    if (!debug_evcb_snapshot_now(&s)) return debug_server_send_fail(id, "no cpu ptr");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    emit_evcb_snapshot_json(s);
    debug_server_send_line("}");
}

void handle_sio_irq_window(int id, const char *line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_fail(id, "missing byte_seq");
    const ByteWindow window = around(line, byte_seq);
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry *ring = nullptr;
    uint32_t index = 0;
    // Hands out a pointer to the ring itself along with its next slot, so entries are read in
    // place.
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    // A null ring gives 0 available entries, which keeps the loop from touching it.
    const uint32_t available = ring ? std::min(total, (uint32_t)SIO_IRQ_ENTRIES) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id, total,
             available, byte_seq, src);
    // Entries are picked by the byte they belong to, not by their own position, so the window
    // cannot be turned into slots and the held entries are tested one by one.
    for (uint32_t k = 0; k < available && out.room(); k++) {
        const SioIrqEntry &e = ring[dump_tail_slot(index, SIO_IRQ_ENTRIES, available, k)];
        if (window.has(e.byte_seq) && (src < 0 || e.source == src)) debug_sio_irq_element(out, e);
    }
    out.tail("],\"emitted\":%u}", out.emitted());
}

// Here seq is the ring's own sequence, so the window is turned straight into slots instead of
// scanning. Both ends are fitted to what the ring still holds.
void handle_sio_trace_window(int id, const char *line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return debug_server_send_fail(id, "missing seq");
    const int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    const SioTraceEntry *ring = nullptr;
    uint32_t index = 0;
    const uint64_t total = sio_get_trace(&ring, &index);
    const uint64_t oldest = total > SIO_TRACE_ENTRIES ? total - SIO_TRACE_ENTRIES : 0;
    const uint64_t at = (uint64_t)seq, b = (uint64_t)std::max(before, 0);
    // The last sequence to list, inclusive. An empty ring gives 0, since total - 1 would wrap to a
    // huge number.
    const uint64_t end = std::min(after < 0 ? at : at + (uint64_t)after, total ? total - 1 : 0);
    // Falls back to the oldest held entry when the window would begin before it or before 0. A
    // window wholly outside the ring ends up with start > end and lists nothing: with total 1000,
    // seq 5000 starts at 4992 but ends at 999.
    const uint64_t start = b < at && at - b >= oldest ? at - b : oldest;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq\":%d,\"entries\":[", id, (unsigned long long)total,
             (unsigned long long)oldest, seq);
    // The total test matters for an empty ring, where start and end are both 0 and the loop would
    // otherwise run once.
    for (uint64_t s = start; ring && total && s <= end && out.room(); s++) {
        const SioTraceEntry &e = ring[slot_of(s, total, index, SIO_TRACE_ENTRIES)];
        // Lists a slot only if it really holds sequence s; the comparison uses the low 32 bits.
        if (e.seq == (uint32_t)s) debug_sio_byte_element(out, e);
    }
    out.tail("],\"emitted\":%u}", out.emitted());
}

void handle_sio_ctrl_reg_window(int id, const char *line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_fail(id, "missing byte_seq");
    const ByteWindow window = around(line, byte_seq);
    const uint64_t total = debug_trace_ring_total(DTR_SIO_CTRL_REG), cap = debug_trace_ring_capacity(DTR_SIO_CTRL_REG);
    // A ring that is not allocated counts as holding nothing, so the slot dereference below is
    // never reached.
    const uint64_t available = debug_trace_ring_data(DTR_SIO_CTRL_REG) ? std::min(total, cap) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
             (unsigned long long)total, (unsigned long long)available, byte_seq);
    for (uint64_t s = total - available; s < total; s++) {
        const SioCtrlRegEntry &e = *debug_trace_ring_slot<SioCtrlRegEntry>(DTR_SIO_CTRL_REG, s);
        // Several register entries can carry the same byte_seq, and each of them in the window is
        // listed.
        if (window.has(e.byte_seq)) sio_ctrl_element(out, e);
    }
    out.tail("],\"emitted\":%u}", out.emitted());
}

void handle_sio_ctrl_reg_trace(int id, const char *line) {
    // Unlike the other counts here, 0 is allowed: it returns the totals with an empty list.
    const uint64_t count = (uint64_t)dump_int(line, "count", 200, 0, 65536);
    const uint64_t total = debug_trace_ring_total(DTR_SIO_CTRL_REG), cap = debug_trace_ring_capacity(DTR_SIO_CTRL_REG);
    const uint64_t available = debug_trace_ring_data(DTR_SIO_CTRL_REG) ? std::min(total, cap) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
             (unsigned long long)available);
    // Starts at the smaller of the held and wanted amounts before the end: total 1000 with count
    // 200 lists 800 to 999, provided that many are held.
    for (uint64_t s = total - std::min(available, count); s < total; s++)
        sio_ctrl_element(out, *debug_trace_ring_slot<SioCtrlRegEntry>(DTR_SIO_CTRL_REG, s));
    out.tail("]}");
}

// No trace of the SIO's guest pcs is kept: the other keys are read and ignored.
void handle_sio_pc_window(int id, const char *line) {
    // Still required, so a request without it gets the same error as in the other byte windows.
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_fail(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[", id, byte_seq);
    debug_server_send_line("],\"emitted\":0}");
}

// Finds one matching entry, then lists its neighbours on both sides. Finding nothing is a normal
// reply with "found" false, not an error.
void handle_sreg_trace_find(int id, const char *line) {
    const uint64_t total = debug_trace_ring_data(DTR_SREG) ? debug_trace_ring_total(DTR_SREG) : 0;
    if (total == 0) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
    const uint64_t available = std::min(total, debug_trace_ring_capacity(DTR_SREG)), oldest = total - available;
    uint32_t tcb = 0;
    // A separate flag tells "no tcb given" from a request for tcb 0.
    const bool by_tcb = dump_hex(line, "tcb", &tcb);
    // Unlike the cycle range of the device trace, both frame ends are included.
    uint64_t frame_lo = 0, frame_hi = ~0ull;
    dump_number(line, "frame_lo", &frame_lo);
    dump_number(line, "frame_hi", &frame_hi);
    // Both filters are on by default, so a bare request looks for a yield with s0 and s1 both
    // zero.
    const bool zero = json_get_int(line, "zero", 1) != 0, yield_only = json_get_int(line, "yield_only", 1) != 0;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t window = (uint64_t)dump_int(line, "window", 24, 0, 80);
    // Returns an entry only if its slot still carries the asked sequence, else null. Both loops
    // below test for that.
    auto held = [](uint64_t s) -> const SregTraceEntry * {
        const SregTraceEntry *e = debug_trace_ring_slot<SregTraceEntry>(DTR_SREG, s);
        return e && e->seq == s ? e : nullptr;
    };
    const SregTraceEntry *match = nullptr;
    // Stops at the first match: the earliest held one by default, the latest with "newest" set.
    for (uint64_t k = 0; k < available && !match; k++) {
        const SregTraceEntry *e = held(newest ? total - 1 - k : oldest + k);
        if (!e || (by_tcb && e->tcb != tcb) || e->frame < frame_lo || e->frame > frame_hi) continue;
        if ((yield_only && !is_yield(e->func)) || (zero && (e->s[0] || e->s[1]))) continue;
        match = e;
    }
    if (!match)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,"
                                     "\"found\":false,\"entries\":[]}",
                                     id, (unsigned long long)total, (unsigned long long)available,
                                     (unsigned long long)oldest);
    // The match plus window entries on each side: the default 24 gives 49 entries and a limit of
    // 49 * 640 = 31360 bytes, of which the loop keeps the last 128 for the end.
    const uint64_t m = match->seq, span = 2 * window + 1;
    DebugDump d(span, 640);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":true,\"match_seq\":%llu,"
           "\"match_frame\":%u,\"entries\":[",
           id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest,
           (unsigned long long)m, match->frame);
    // last is exclusive, hence the + 1. Match 10 with window 24 gives 0 to 34, cut to what the
    // ring holds; the test window < m keeps the subtraction from wrapping.
    const uint64_t first = std::max(oldest, window < m ? m - window : 0), last = std::min(total, m + window + 1);
    for (uint64_t s = first; s < last && d.below(span * 640 - 128); s++) {
        const SregTraceEntry *e = held(s);
        // Only the tcb filter still applies. Neighbours outside the frame range, with non-zero
        // registers or from other routines are shown as context.
        if (e && (!by_tcb || e->tcb == tcb)) sreg_element(d, *e);
    }
    d.send("]}");
}
