// Logs of what the guest asked of the BIOS and where execution went: the high-level BIOS
// emulation's call ring, the guest's TTY text, the dispatcher's function-entry trace with its
// armed set, and its segment misses. Emulation thread only.
#include <algorithm>
#include <cstdlib>

#include "bios_hle.h"
#include "debug_dump.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "fntrace.h"
#include "psx_hex.h"
#include "psx_bios_backend.h"
#include "psx_segment_miss.h"

namespace {

// Size ceilings of 8 MiB, 4 MiB and 512 KiB. The loops below stop short of them by a margin for
// one more entry and the closing text.
constexpr uint64_t kHleReply = 8u << 20, kFntraceReply = 4u << 20, kSegmentReply = 512u << 10;

}  // namespace

void handle_hle_dump(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0), since = json_get_int(line, "since", -1);
    const int fn = json_get_int(line, "fn", -1), route = json_get_int(line, "route", -1);
    const uint64_t total = psx_hle_ring_seq();
    // Without a positive tail the reply is a short status, so since, fn and route have no effect
    // unless tail is sent as well.
    if (tail <= 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                              "\"total\":%llu}\n",
                              id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
                              psx_bios_hle_boot_turbo_active(), (unsigned long long)total);
        return;
    }
    uint64_t start;
    // With no since, the newest tail calls are taken: total 1000 and tail 50 start at 950. With
    // since, tail no longer limits the count, and a start that has left the ring moves up to the
    // oldest entry held. Adding the ring size to since, rather than subtracting it from total,
    // avoids unsigned wrap while total is small.
    if (since < 0) start = total - std::min<uint64_t>({total, PSX_HLE_RING_SIZE, (uint64_t)tail});
    else start = (uint64_t)since + PSX_HLE_RING_SIZE < total ? total - PSX_HLE_RING_SIZE : (uint64_t)since;
    // A since beyond total must give an empty list; the plain subtraction would wrap to a huge
    // span.
    const uint64_t span = start < total ? total - start : 0;
    // The estimate ignores the filters, so it is an upper bound on entries, capped at 8388608 /
    // 320 = 26214.
    DebugDump d(std::min<uint64_t>(span, kHleReply / 320), 320);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)start);
    int truncated = 0;
    for (uint64_t s = start; s < total; s++) {
        const PsxHleCall *e = psx_hle_ring_entry(s);
        // A negative fn or route matches everything. Entries the ring cannot supply are skipped
        // without marking the reply truncated.
        if (!e || (fn >= 0 && e->fn != (uint32_t)fn) || (route >= 0 && e->route != (uint32_t)route)) continue;
        // Tested after the filters, so truncated means that at least one matching call was left
        // out. Entries run oldest first, so a client can go on with since set to the last seq plus
        // one.
        if (!d.below(kHleReply - 512)) {
            truncated = 1;
            break;
        }
        d.entry("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
                "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                d.sep(), (unsigned long long)e->seq, (unsigned long long)e->cycle, (unsigned long long)e->cycle_last, e->vec,
                e->fn, e->a0, e->a1, e->a2, e->a3, e->ra, e->v0, e->repeat, e->tcb, e->exc, e->route);
    }
    d.send("],\"truncated\":%d}\n", truncated);
}

void handle_guest_tty_dump(int id, const char *line) {
    const size_t want = (size_t)dump_int(line, "tail", 4096, 0, 65536);
    uint64_t total = 0;
    // The first call passes no buffer and just learns how many bytes are held, up to want.
    const size_t held = psx_guest_tty_snapshot(nullptr, want, &total);
    // One block serves both texts: for 4 held bytes it is 4 raw, 8 hexadecimal digits and the
    // terminator, 13 in all. The extra byte also keeps the size above zero when nothing is held.
    uint8_t *bytes = (uint8_t *)malloc(held * 3 + 1);   // the bytes, then their hexadecimal text
    if (!bytes) return debug_server_send_fail(id, "oom");
    const size_t n = psx_guest_tty_snapshot(bytes, held, &total);
    // The digits start after the space for held bytes, so encoding never overwrites input still to
    // be read.
    char *hex = (char *)bytes + held;
    psx_hex_encode(bytes, n, hex, held * 2 + 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"%s\"}\n", id,
                          (unsigned long long)total, (unsigned long long)n, hex);
    // Freed after the reply has been formatted, because hex points into this same block.
    free(bytes);
}

void handle_fntrace_dump(int id, const char *line) {
    // The target filter is half-open: target_lo is included and target_hi is not.
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    dump_hex(line, "target_lo", &target_lo);
    dump_hex(line, "target_hi", &target_hi);
    const int count = dump_int(line, "count", 256, 1, (int)FNTRACE_RING);
    const uint64_t total = g_fntrace.seq, available = std::min<uint64_t>(total, FNTRACE_RING), oldest = total - available;
    uint64_t seq_lo = 0, seq_hi = 0, lo = 0, hi = 0;
    const bool by_lo = dump_number(line, "seq_lo", &seq_lo), by_hi = dump_number(line, "seq_hi", &seq_hi);
    const bool window = by_lo || by_hi;
    if (window) {
        // seq_hi is exclusive; 0, absent or beyond total means up to the newest. With total 1000,
        // and those entries still held, seq_lo=900 and seq_hi=950 give 900 to 949. Clamping lo to
        // hi keeps the later hi - lo from wrapping when the request is reversed or already
        // overwritten.
        hi = seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
        lo = std::min(hi, std::max(seq_lo, oldest));
    }
    const uint64_t steps = window ? hi - lo : available;
    DebugDump d(std::min<uint64_t>({(uint64_t)count, steps, kFntraceReply / 192}), 192);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\","
           "\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
           id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)lo, (unsigned long long)hi,
           target_lo, target_hi, fntrace_arm_count());
    // The count limits entries sent, not entries examined, so a narrow target filter can search
    // everything available.
    for (uint64_t i = 0; i < steps && d.emitted() < (uint32_t)count && d.used() <= kFntraceReply - 256; i++) {
        // A window is listed oldest first, while without one the walk goes back from the newest.
        // Clients must read seq rather than assume an order.
        const uint64_t s = window ? lo + i : total - 1 - i;
        // Masking with the size minus one works as a remainder just while FNTRACE_RING is a power
        // of two.
        const uint32_t *r = g_fntrace.ring[s & (FNTRACE_RING - 1)];
        const uint32_t target = r[FNTRACE_F_TARGET];
        if (target < target_lo || target >= target_hi) continue;
        d.entry("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                d.sep(), (unsigned long long)s, target, r[FNTRACE_F_RA], r[FNTRACE_F_A0], r[FNTRACE_F_A1],
                r[FNTRACE_F_A2], r[FNTRACE_F_A3], r[FNTRACE_F_S3], r[FNTRACE_F_SP], r[FNTRACE_F_FRAME]);
    }
    d.send("],\"emitted\":%d}\n", (int)d.emitted());
}

void handle_fntrace_armed(int id, const char *) {
    const uint32_t n = fntrace_arm_count();
    // Each target takes at most 13 characters with its comma and quotes, within the 16 allowed.
    DebugDump d(n, 16);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
    for (uint32_t i = 0; i < n; i++) d.entry("%s\"0x%08X\"", d.sep(), fntrace_arm_get(i));
    d.send("]}");
}

void handle_segment_misses(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    const uint32_t unique = psx_segment_miss_unique();
    if (tail < 1) {
        // The four arrays are parallel, with index i describing one miss address in each. At most
        // 200 are listed, while unique is reported separately and may be larger.
        uint32_t pcs[200], homes[200], kinds[200];
        uint64_t counts[200];
        const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
        DebugDump d(n, 128);
        if (!d.ok()) return debug_server_send_fail(id, "oom");
        d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id, (unsigned long long)total, unique);
        for (uint32_t i = 0; i < n && d.used() <= kSegmentReply - 112; i++)
            d.entry("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", d.sep(), pcs[i], homes[i],
                    (unsigned long long)counts[i], psx_segment_miss_kind_name(kinds[i]));
        d.send("]}\n");
        return;
    }
    // Limiting n to total keeps total - n from wrapping: tail 100 with 30 misses gives n = 30 and
    // a start of 0.
    const uint64_t n = std::min<uint64_t>({(uint64_t)tail, total, PSX_SEGMENT_MISS_RING});
    DebugDump d(n, 160);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    // The tail in the reply is the limited n, not the number asked for.
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%d,\"entries\":[", id, (unsigned long long)total,
           unique, (int)n);
    for (uint64_t s = total - n; s < total && d.used() <= kSegmentReply - 160; s++) {
        const PsxSegmentMissEvent e = psx_segment_miss_get(s);
        d.entry("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
                "\"kind\":\"%s\"}",
                d.sep(), (unsigned long long)e.seq, e.address, e.home, e.ra, e.sp, e.frame, psx_segment_miss_kind_name(e.kind));
    }
    d.send("]}\n");
}
