/*
 * Answers a request for the latest dirty-RAM block with a list of one entry or none. The request's
 * bounds are read first, then the record is fetched, tested against them and formatted into a
 * local text that the single reply embeds.
 */
#include "debug_dirty_log_commands.h"

#include <climits>
#include <cstdint>

#include "debug_server_reply.h"
#include "psx_dirty_dispatch.h"

// The log holds one block, the latest: it is listed when its target lies in [target_lo,
// target_hi). "count" is read and has nothing to limit.
void handle_dirty_block_log(int id, const char *line) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    int count;
    // A key its reader rejects ends the command before the log is touched.
    if (debug_arg_word(id, line, "target_lo", &lo) < 0 || debug_arg_word(id, line, "target_hi", &hi) < 0 ||
        !debug_arg_int(id, line, "count", 0, INT_MIN, INT_MAX, &count))
        return;
    DirtyRamBlockRecord b;
    const uint64_t total = dirty_ram_block_log_latest(&b);
    // The record is looked at only when total says one was logged. The upper bound is exclusive,
    // so the default range leaves out a target of 0xFFFFFFFF.
    const bool shown = total > 0 && b.target >= lo && b.target < hi;
    char entry[512] = "";
    if (shown)
        snprintf(entry, sizeof entry,
                 "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                 "\"t2\":\"0x%08X\",\"frame\":%u}",
                 (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp, b.t0, b.t1, b.t2, b.frame);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
                          "\"target_hi\":\"0x%08X\",\"entries\":[%s],\"emitted\":%d}\n",
                          id, (unsigned long long)total, total > 0 ? 1ull : 0ull, lo, hi, entry, shown ? 1 : 0);
}
