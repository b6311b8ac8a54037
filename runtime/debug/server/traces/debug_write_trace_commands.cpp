// The write-trace dumps (main, boot, all-writes and stack-transition rings), the boot summary,
// and the write-trace range table's listing and deletion. Emulation thread only; a dump never
// changes a ring.
#include <algorithm>
#include <cstdlib>

#include "debug_dump.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "debug_trace_rings.h"

namespace {

// Drops the top three address bits, so the MIPS cached and uncached views of a word compare equal:
// 0x80012345 and 0xA0012345 both become 0x00012345.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// addr_lo and addr_hi, physical, half-open; absent: everything.
struct AddrFilter {
    // The defaults leave a bound open when its argument is absent. The upper bound is exclusive:
    // 0x1000 to 0x1004 passes 0x1003 but not 0x1004.
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    // The address is compared as it is given, without masking, so the ring entries have to hold
    // physical addresses for the masked bounds to match them.
    bool pass(uint32_t addr) const { return addr >= lo && addr < hi; }
};

// Each bound is read independently and v is used only after a successful parse, so giving one
// bound keeps the default of the other. An addr_hi of 0x80200000 becomes 0x00200000.
AddrFilter read_addr_filter(const char *line) {
    AddrFilter f;
    uint32_t v;
    if (dump_hex(line, "addr_lo", &v)) f.lo = v & kPhys;
    if (dump_hex(line, "addr_hi", &v)) f.hi = v & kPhys;
    return f;
}

bool newest_first(const char *line) { return json_get_int(line, "newest", 0) != 0; }

// The keys every full write record starts with, up to t1.
#define WRITE_HEAD_FMT                                                                                            \
    "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\"," \
    "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","    \
    "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\""
// Supplies the values for WRITE_HEAD_FMT in the same order, starting with the separator for its
// leading %s; the two macros must be changed together. The arguments are evaluated many times, so
// pass plain names. The head leaves the JSON object open, and the caller's format adds the
// remaining keys and the closing brace.
#define WRITE_HEAD_ARGS(d, e)                                                                                      \
    (d).sep(), (unsigned long long)(e).seq, (e).addr, (e).old, (e).val_new, (e).ra, (e).func, (e).pc, (e).cpu_pc, \
        (e).sp, (e).v0, (e).v1, (e).a0, (e).a1, (e).a2, (e).a3, (e).t0, (e).t1

void put_wtrace(DebugDump &d, const WtraceEntry &e) {
    d.entry(WRITE_HEAD_FMT ",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
                           "\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
            WRITE_HEAD_ARGS(d, e), e.s0, e.s1, e.s2, e.s3, e.s4, e.s5, e.frame, e.w, e.dma_ch);
}

// Boot records use the same entry type as the main ring, but their reply leaves out s0 to s5 and
// dma_ch.
void put_boot(DebugDump &d, const WtraceEntry &e) {
    d.entry(WRITE_HEAD_FMT ",\"frame\":%u,\"w\":%u}", WRITE_HEAD_ARGS(d, e), e.frame, e.w);
}

// One distinct address of the boot summary.
struct BootAggregate {
    // A record has to start out zeroed: fold increments the counters and ORs into the flags
    // without setting them first, even for a new address.
    uint32_t addr;
    uint64_t writes, first_seq, last_seq, first_nonzero_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame, first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    uint8_t first_w, last_w;
    uint32_t nonzero_writes, min_new, max_new, or_new;
    bool has_ff, has_ffff;
    // Holds the first eight values of the run of changes, while transition_count keeps counting
    // beyond eight; a count above 8 therefore tells the reader that the list is cut short.
    uint32_t transitions[8];
    uint32_t transition_count;
};

// Adds one write to its address record; entries must arrive oldest first, or the first and last
// fields swap meaning. For the writes 0, 5, 5, 0xFF the result is 4 writes, 3 of them non-zero,
// transitions 0, 5, 0xFF with a count of 3, minimum 0, maximum 0xFF, and 5 as the first non-zero
// value.
void fold(BootAggregate &a, const WtraceEntry &e, bool created) {
    if (created) {
        a.addr = e.addr;
        a.first_seq = e.seq;
        a.first_new = e.val_new;
        a.first_pc = e.pc;
        a.first_ra = e.ra;
        a.first_func = e.func;
        a.first_frame = e.frame;
        a.first_w = e.w;
        // Seeding the minimum matters most: left at the zero of a fresh record, min_new could
        // never rise to the smallest value really written.
        a.min_new = a.max_new = a.or_new = e.val_new;
        a.transitions[0] = e.val_new;
        a.transition_count = 1;
    } else if (e.val_new != a.last_new) {
        // This branch compares with the previous write, so it has to run before last_new is
        // replaced below. A return to an earlier value counts as a change too: 1, 2, 1 gives three
        // transitions.
        if (a.transition_count < 8) a.transitions[a.transition_count] = e.val_new;
        a.transition_count++;
    }
    a.writes++;
    a.last_seq = e.seq;
    a.last_new = e.val_new;
    a.last_pc = e.pc;
    a.last_ra = e.ra;
    a.last_func = e.func;
    a.last_frame = e.frame;
    a.last_w = e.w;
    a.min_new = std::min(a.min_new, e.val_new);
    a.max_new = std::max(a.max_new, e.val_new);
    a.or_new |= e.val_new;
    // Both flags test the whole 32-bit value: 0x000000FF sets has_ff, whereas 0x000012FF does not.
    // Once set they stay set.
    a.has_ff |= e.val_new == 0xFFu;
    a.has_ffff |= e.val_new == 0xFFFFu;
    if (e.val_new) {
        // The post-increment makes this true for the first non-zero write alone, so later ones
        // raise the count but leave the recorded position as it is.
        if (a.nonzero_writes++ == 0) {
            a.first_nonzero_seq = e.seq;
            a.first_nonzero_new = e.val_new;
            a.first_nonzero_pc = e.pc;
            a.first_nonzero_frame = e.frame;
        }
    }
}

void put_aggregate(DebugDump &d, const BootAggregate &a) {
    // Stays empty when the address received nothing but zeros; the entry then lacks the four
    // first_nonzero keys instead of showing misleading zeros.
    char nonzero[160] = "";
    if (a.nonzero_writes)
        snprintf(nonzero, sizeof nonzero,
                 ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
                 "\"first_nonzero_frame\":%u",
                 (unsigned long long)a.first_nonzero_seq, a.first_nonzero_new, a.first_nonzero_pc, a.first_nonzero_frame);
    // A quoted value such as "0x0000001F" takes 12 characters and its comma one more, so eight
    // values and the terminator fit.
    char transitions[8 * 13 + 1];
    size_t pos = 0;
    // The count may exceed the array, so the walk stops at the eight stored values; the full count
    // is still sent as transition_count.
    for (uint32_t i = 0; i < std::min(a.transition_count, 8u); i++)
        pos += (size_t)snprintf(transitions + pos, sizeof transitions - pos, "%s\"0x%08X\"", i ? "," : "", a.transitions[i]);
    transitions[pos] = 0;
    d.entry("%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
            "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
            "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
            "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
            "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s%s,\"transitions\":[%s],"
            "\"transition_count\":%u}",
            d.sep(), a.addr, (unsigned long long)a.writes, (unsigned long long)a.first_seq,
            (unsigned long long)a.last_seq, a.first_new, a.last_new, a.first_pc, a.last_pc, a.first_ra, a.last_ra,
            a.first_func, a.last_func, a.first_frame, a.last_frame, a.first_w, a.last_w, a.nonzero_writes, a.min_new,
            a.max_new, a.or_new, a.has_ff ? "true" : "false", a.has_ffff ? "true" : "false", nonzero, transitions,
            a.transition_count);
}

}  // namespace

void handle_wtrace_dump(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_WTRACE)) return debug_server_send_fail(id, "trace not initialized");
    const AddrFilter addr = read_addr_filter(line);
    uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    const bool by_lo = dump_hex(line, "pc_lo", &pc_lo), by_hi = dump_hex(line, "pc_hi", &pc_hi);
    const bool by_pc = by_lo || by_hi;
    // PC bounds are masked like addresses. Without pc_hi the end is 0x20000000, one past the
    // largest value the mask can give, so nothing is cut off at the top. The reply echoes pc_lo
    // and pc_hi before masking.
    const uint32_t pc_from = by_lo ? pc_lo & kPhys : 0, pc_to = by_hi ? pc_hi & kPhys : 0x20000000u;
    // Unlike the address and PC ranges, the frame range includes both ends: frame_lo 10 with
    // frame_hi 12 keeps frames 10, 11 and 12. A negative bound is off.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = dump_int(line, "count", 256, 1, 2048);
    const bool newest = newest_first(line);
    const uint64_t total = debug_trace_ring_total(DTR_WTRACE), capacity = debug_trace_ring_capacity(DTR_WTRACE);
    // Until the ring has wrapped just total entries exist; afterwards it holds capacity of them.
    // With a total of 300 and a capacity of 256, 256 are available.
    const uint64_t available = std::min(total, capacity), head = debug_trace_ring_head(DTR_WTRACE);
    // The bytes-per-entry figure appears again in the below() test of the loop; change both if the
    // record grows.
    DebugDump d(std::min<uint64_t>(count, available), 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"entries\":[", id,
           (unsigned long long)total, (unsigned)available, pc_lo, pc_hi);
    // The count limits entries emitted, not entries examined, so a narrow filter can walk the
    // whole ring to find a few matches.
    for (uint64_t i = 0; i < available && d.emitted() < (uint32_t)count && d.below((uint64_t)count * 512); i++) {
        // The walk helper turns step i into a slot from the ring's total, capacity and head, in
        // the direction newest selects.
        const WtraceEntry &e = *debug_trace_ring_slot<WtraceEntry>(DTR_WTRACE, dump_walk_slot(total, capacity, head, newest, i));
        const uint32_t pc = e.pc & kPhys;
        // Once either PC bound is given, entries with a recorded PC of 0 are dropped, even if the
        // range starts at 0.
        if (!addr.pass(e.addr) || (by_pc && (!e.pc || pc < pc_from || pc >= pc_to))) continue;
        // The sign is tested before the cast, since -1 as unsigned would be 4294967295 and reject
        // practically every frame as too low.
        if ((frame_lo >= 0 && e.frame < (uint32_t)frame_lo) || (frame_hi >= 0 && e.frame > (uint32_t)frame_hi)) continue;
        put_wtrace(d, e);
    }
    // The number emitted is known only after filtering, so it closes the reply instead of standing
    // in its head.
    d.send("],\"emitted\":%u}", d.emitted());
}

void handle_wtrace_boot_dump(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_WTRACE_BOOT)) return debug_server_send_fail(id, "boot trace not initialized");
    const AddrFilter addr = read_addr_filter(line);
    const int count = dump_int(line, "count", 256, 1, 1024);
    const bool newest = newest_first(line);
    const uint64_t total = debug_trace_ring_total(DTR_WTRACE_BOOT);
    const uint64_t stored = std::min(total, debug_trace_ring_capacity(DTR_WTRACE_BOOT));
    DebugDump d(std::min<uint64_t>(count, stored), 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id, (unsigned long long)total, (unsigned)stored);
    for (uint64_t i = 0; i < stored && d.emitted() < (uint32_t)count && d.below((uint64_t)count * 512); i++) {
        // Slots are addressed from 0 without the ring's head, which relies on this ring keeping
        // its oldest entry in slot 0. With 100 stored, newest starts at slot 99 and ends at slot
        // 0.
        const WtraceEntry &e = *debug_trace_ring_slot<WtraceEntry>(DTR_WTRACE_BOOT, newest ? stored - 1 - i : i);
        if (addr.pass(e.addr)) put_boot(d, e);
    }
    d.send("],\"emitted\":%u}", d.emitted());
}

void handle_wtrace_boot_summary(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_WTRACE_BOOT)) return debug_server_send_fail(id, "boot trace not initialized");
    const AddrFilter addr = read_addr_filter(line);
    const int max_addrs = dump_int(line, "max_addrs", 256, 1, 1024);
    const uint64_t total = debug_trace_ring_total(DTR_WTRACE_BOOT);
    const uint64_t stored = std::min(total, debug_trace_ring_capacity(DTR_WTRACE_BOOT));
    // No more addresses than stored writes can be distinct.
    const size_t room = (size_t)std::min<uint64_t>(max_addrs, stored);
    // The zero fill is what fold needs in a new record. At least one element is requested, so that
    // a null result means a failed allocation even when the ring is empty.
    BootAggregate *aggs = (BootAggregate *)calloc(std::max<size_t>(room, 1), sizeof(BootAggregate));
    if (!aggs) return debug_server_send_fail(id, "oom");
    size_t distinct = 0;
    bool overflow = false;
    for (uint64_t i = 0; i < stored; i++) {
        const WtraceEntry &e = *debug_trace_ring_slot<WtraceEntry>(DTR_WTRACE_BOOT, i);
        if (!addr.pass(e.addr)) continue;
        // A linear search over the addresses found so far; the cost grows with stored writes times
        // distinct addresses, and the latter is capped at 1024.
        size_t k = 0;
        while (k < distinct && aggs[k].addr != e.addr) k++;
        // When the table is full, writes to new addresses are skipped but the scan goes on, so the
        // addresses already listed still get complete counts. If room is below max_addrs, stored
        // is the smaller figure and distinct cannot pass it, so the index stays inside the array.
        if (k == distinct && distinct == (size_t)max_addrs) {
            overflow = true;
            continue;
        }
        const bool created = k == distinct;
        if (created) distinct++;
        fold(aggs[k], e, created);
    }
    DebugDump d(distinct, 768);
    if (!d.ok()) {
        // The table comes from calloc and has no owner to release it, so this early exit must free
        // it, as the normal path does after the last entry.
        free(aggs);
        return debug_server_send_fail(id, "oom");
    }
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
           (unsigned long long)total, (unsigned)stored, (int)distinct, overflow ? "true" : "false");
    for (size_t k = 0; k < distinct; k++) put_aggregate(d, aggs[k]);
    free(aggs);
    d.send("]}");
}

void handle_wtrace_all_dump(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_WTRACE_ALL)) return debug_server_send_fail(id, "wtrace_all not initialized");
    const AddrFilter addr = read_addr_filter(line);
    const int count = dump_int(line, "count", 256, 1, 2048);
    const bool newest = newest_first(line);
    const uint64_t total = debug_trace_ring_total(DTR_WTRACE_ALL), capacity = debug_trace_ring_capacity(DTR_WTRACE_ALL);
    const uint64_t available = std::min(total, capacity), head = debug_trace_ring_head(DTR_WTRACE_ALL);
    // These entries carry fewer keys, hence the smaller per-entry figure, which again has to match
    // the one in the loop.
    DebugDump d(std::min<uint64_t>(count, available), 200);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
           (unsigned)available);
    for (uint64_t i = 0; i < available && d.emitted() < (uint32_t)count && d.below((uint64_t)count * 200); i++) {
        const WtraceAllEntry &e =
            *debug_trace_ring_slot<WtraceAllEntry>(DTR_WTRACE_ALL, dump_walk_slot(total, capacity, head, newest, i));
        if (!addr.pass(e.addr)) continue;
        d.entry("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,"
                "\"w\":%u}",
                d.sep(), (unsigned long long)e.seq, e.addr, e.val_new, e.pc, e.ra, e.frame, e.w);
    }
    d.send("],\"emitted\":%u}", d.emitted());
}

void handle_wtrace_trans_dump(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_WTRACE_TRANS)) return debug_server_send_fail(id, "wtrace_trans not initialized");
    const AddrFilter addr = read_addr_filter(line);
    const int count = dump_int(line, "count", 256, 1, 2048);
    const bool newest = newest_first(line);
    const uint64_t total = debug_trace_ring_total(DTR_WTRACE_TRANS);
    // This dump works with sequence positions, not slots. With a total of 1000 and a capacity of
    // 256 the oldest position still held is 744.
    const uint64_t available = std::min(total, debug_trace_ring_capacity(DTR_WTRACE_TRANS)), oldest = total - available;
    uint64_t start = oldest;
    // In that example seq_lo 100 moves up to 744, while 2000 moves down to 1000 and yields no
    // entries. The clamp also keeps total - start from wrapping below zero.
    if (dump_number(line, "seq_lo", &start)) start = std::clamp(start, oldest, total);
    DebugDump d(std::min<uint64_t>(count, newest ? available : total - start), 448);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)available);
    const uint64_t steps = newest ? available : total - start;
    for (uint64_t i = 0; i < steps && d.emitted() < (uint32_t)count && d.below((uint64_t)count * 448 - 192); i++) {
        // Newest-first order walks back from total - 1 and ignores seq_lo. The position is handed
        // over unreduced, so it may exceed the capacity and the slot helper has to map it into the
        // ring.
        const uint64_t s = newest ? total - 1 - i : start + i;
        const WtraceTransEntry &e = *debug_trace_ring_slot<WtraceTransEntry>(DTR_WTRACE_TRANS, s);
        if (!addr.pass(e.addr)) continue;
        d.entry("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                d.sep(), (unsigned long long)e.seq, e.addr, e.old, e.val_new, e.pc, e.func, e.ra, e.sp, e.s0, e.s1, e.s2,
                e.s3, e.stk20, e.stk40, e.frame, e.w);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

void handle_wtrace_ranges(int id, const char *) {
    const int n = debug_wtrace_range_count();
    const TraceRange *r = debug_wtrace_ranges();
    DebugDump d((uint64_t)n, 64);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, n);
    // The slot shown is the index into the table, the same kind of number wtrace_del takes as its
    // argument.
    for (int i = 0; i < n; i++) d.entry("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", d.sep(), i, r[i].lo, r[i].hi);
    d.send("]}");
}

// wtrace_del and wtrace_disarm.
void handle_wtrace_del(int id, const char *line) {
    // A missing slot is passed on as -1, and the delete function decides whether it is valid; a
    // false result becomes the error reply.
    if (!debug_wtrace_range_delete(json_get_int(line, "slot", -1))) return debug_server_send_fail(id, "invalid slot");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
