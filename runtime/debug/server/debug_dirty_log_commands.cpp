#include "debug_dirty_log_commands.h"

#include <cstdint>

#include "debug_server_reply.h"
#include "psx_dirty_dispatch.h"

namespace {

uint32_t address_or(const char *line, const char *key, uint32_t def) {
    char text[32];
    return json_get_str(line, key, text, sizeof text) ? json_get_hex(line, key, def) : def;
}

}  // namespace

// The log holds one block, the latest: it is listed when its target lies in [target_lo,
// target_hi). "count" is read and has nothing to limit.
void handle_dirty_block_log(int id, const char *line) {
    const uint32_t lo = address_or(line, "target_lo", 0), hi = address_or(line, "target_hi", 0xFFFFFFFFu);
    DirtyRamBlockRecord b;
    const uint64_t total = dirty_ram_block_log_latest(&b);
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
