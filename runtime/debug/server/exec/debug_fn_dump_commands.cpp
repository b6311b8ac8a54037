// fn_entry_tail, fn_entry_dump and fn_exit_dump: windows of the function-entry and
// function-exit rings by sequence number and function address.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "debug_exec_rows.h"
#include "debug_server_reply.h"
#include "debug_trace_rings.h"

namespace {

// Capacity assumed for both the entry and the exit ring; a record whose sequence number lies
// further behind the total counts as overwritten.
constexpr uint64_t kRingSize = 262144;

// Sequence number of the oldest record still held. A total of 300000 gives 37856, while 262144 or
// less gives 0, so the unsigned subtraction cannot wrap.
uint64_t oldest_of(uint64_t total) { return total > kRingSize ? total - kRingSize : 0; }

// The reply's room, allocated up front: false when it cannot be had.
bool reserve(std::string &out, size_t size) {
    // Failing here lets a handler answer "oom" before it has formatted a single record.
    try {
        out.reserve(size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The window keys: "seq_lo" (default total - 1048576, 0 below that) and "seq_hi" (default total)
// as text converted with base 0, "addr_lo" and "addr_hi" as hexadecimal text, "count" (256,
// clamped to 1..2048).
int fn_dump_parse(const char *json, uint64_t total, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo,
                  uint32_t *addr_hi, int *count) {
    char text[32];
    *seq_lo = total > 1048576 ? total - 1048576 : 0;
    *seq_hi = total;
    *addr_lo = 0;
    *addr_hi = 0xFFFFFFFFu;
    // Base 0 takes the radix from the prefix, so "0x10" and "16" both mean sixteen and "010" means
    // eight. Sending text keeps all 64 bits of a sequence number, which the int used for "count"
    // could not hold.
    if (json_get_str(json, "seq_lo", text, sizeof text)) *seq_lo = strtoull(text, nullptr, 0);
    if (json_get_str(json, "seq_hi", text, sizeof text)) *seq_hi = strtoull(text, nullptr, 0);
    // A missing key leaves the default set above in place, so without both bounds the address
    // range runs from 0 up to 0xFFFFFFFF.
    debug_exec_addr(json, "addr_lo", addr_lo);
    debug_exec_addr(json, "addr_hi", addr_hi);
    int n = json_get_int(json, "count", 256);
    *count = n < 1 ? 1 : n > 2048 ? 2048 : n;
    return *count;
}

// Appends one record as a JSON object. The caller must have put the header with its opening
// bracket into out first: the last character decides whether a comma is needed, and back() needs a
// non-empty string.
void put_entry(std::string &out, const FnEntryRecord *e, bool full) {
    char piece[640];
    // Even with a 20-digit seq this part stays well under 640 bytes, so n is a true offset into
    // piece and the remaining size passed below cannot wrap.
    int n = snprintf(piece, sizeof piece,
                     "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\"",
                     out.back() == '[' ? "" : ",", (unsigned long long)e->seq, e->func, e->ra, e->a0, e->a1, e->a2, e->a3,
                     e->t1, e->s0, e->s1, e->s2, e->s3);
    if (full)
        snprintf(piece + n, sizeof piece - n, ",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}", e->depth, e->frame,
                 (unsigned long long)e->exit_seq);
    else
        snprintf(piece + n, sizeof piece - n, ",\"frame\":%u}", e->frame);
    out += piece;
}

// Counterpart of put_entry for the exit ring, with the same reliance on the last character of out
// for the comma.
void put_exit(std::string &out, const FnExitRecord *e) {
    char piece[512];
    snprintf(piece, sizeof piece,
             "%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"depth\":%u,"
             "\"frame\":%u}",
             out.back() == '[' ? "" : ",", (unsigned long long)e->seq, (unsigned long long)e->entry_seq, e->func, e->v0,
             e->v1, e->depth, e->frame);
    out += piece;
}

// A window of one ring; record_room: the most text one record takes.
template <typename T>
void dump_window(int id, const char *line, int ring, size_t record_room, void (*put)(std::string &, const T *)) {
    // Checked first because the loop below dereferences the slots of this ring.
    if (!debug_trace_ring_data(ring)) return debug_server_send_fail(id, "not initialized");
    // Read once, so the clamping, the oldest number and the reply all use the same total even if
    // more records arrive meanwhile.
    const uint64_t total = debug_trace_ring_total(ring);
    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
    fn_dump_parse(line, total, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    const uint64_t oldest = oldest_of(total);
    // Both ends are pulled into what the ring still holds. With a total of 300000 the default
    // seq_lo of 0 becomes 37856. A window that ends up reversed or empty is no error: the loop
    // does not run and the reply has "emitted":0.
    if (seq_hi > total) seq_hi = total;
    if (seq_lo < oldest) seq_lo = oldest;
    // One full record_room per requested record plus 256 bytes for the header, for example 2048 *
    // 640 + 256 = 1310976 bytes for the largest entry dump.
    const size_t size = (size_t)count * record_room + 256;
    std::string out;
    if (!reserve(out, size)) return debug_server_send_fail(id, "oom");
    char head[256];
    snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
             id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)seq_lo,
             (unsigned long long)seq_hi);
    out += head;
    int emitted = 0;
    // The last condition keeps one record_room free before each append. As size is at least
    // record_room + 256 and the header is shorter than 256, the first match always gets in.
    for (uint64_t seq = seq_lo; seq < seq_hi && emitted < count && out.size() < size - record_room; seq++) {
        const T *e = debug_trace_ring_slot<T>(ring, seq);
        // addr_hi is exclusive. Records outside the range do not use up count, so a narrow range
        // may walk the entire ring. Matches come oldest first; a client continues by raising
        // seq_lo past the last seq it received.
        if (e->func < addr_lo || e->func >= addr_hi) continue;
        put(out, e);
        emitted++;
    }
    snprintf(head, sizeof head, "],\"emitted\":%d}", emitted);
    out += head;
    debug_server_send_line(out.c_str());
}

// Gives put_entry the two-parameter shape that dump_window calls through its put pointer.
void put_full_entry(std::string &out, const FnEntryRecord *e) { put_entry(out, e, true); }

}  // namespace

// Sends the newest records, oldest of them first, without an address filter and in the shorter
// form that leaves out depth and exit_seq.
void handle_fn_entry_tail(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_FN_ENTRY)) return debug_server_send_fail(id, "not initialized");
    int n = json_get_int(line, "count", 64);
    n = n < 1 ? 1 : n > 256 ? 256 : n;
    const uint64_t total = debug_trace_ring_total(DTR_FN_ENTRY), oldest = oldest_of(total);
    uint64_t start = 0;
    // With a total of 1000 and n of 64 the walk starts at 936; with a total of 40 it starts at 0,
    // since subtracting would wrap.
    if ((uint64_t)n < total) start = total - n < oldest ? oldest : total - n;
    // The loop stops once this length is reached. The reserved room is 512 bytes larger, which
    // takes the last record and the closing text. For n of 1 the limit is 256, still above the
    // header's length.
    const size_t limit = (size_t)n * 512 - 256;
    std::string out;
    if (!reserve(out, (size_t)n * 512 + 256)) return debug_server_send_fail(id, "oom");
    char head[96];
    snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    out += head;
    int emitted = 0;
    // A skipped slot is not replaced by an older one, so "emitted" can be lower than the requested
    // count.
    for (uint64_t seq = start; seq < total && out.size() < limit; seq++) {
        const FnEntryRecord *e = debug_trace_ring_slot<FnEntryRecord>(DTR_FN_ENTRY, seq);
        if (e->seq != seq) continue;   // being rewritten, or never written
        put_entry(out, e, false);
        emitted++;
    }
    snprintf(head, sizeof head, "],\"emitted\":%d}", emitted);
    out += head;
    debug_server_send_line(out.c_str());
}

void handle_fn_entry_dump(int id, const char *line) {
    // The room per record equals the size of the piece buffer in put_entry, the upper bound of
    // what one call can append.
    dump_window<FnEntryRecord>(id, line, DTR_FN_ENTRY, 640, put_full_entry);
}

// Here the room is 512, the size of the piece buffer in put_exit; the two must change together.
void handle_fn_exit_dump(int id, const char *line) { dump_window<FnExitRecord>(id, line, DTR_FN_EXIT, 512, put_exit); }
