// dirty_ram_stats: the interpreter's counters, its per-address table filtered by address and
// the executed-page, text-modified and text-diverged bitmaps.
#include <cstdio>
#include <cstdlib>

#include "debug_exec_rows.h"
#include "debug_server_reply.h"
#include "dirty_ram.h"
#include "psx_dirty_dispatch.h"
#include "psx_interp.h"
#include "psx_native_guard.h"

namespace {

constexpr size_t kReplyLimit = 65536;
// The tail after the bitmap lists stops short of kReplyLimit; the slack keeps its closers.
constexpr size_t kBufferSize = kReplyLimit + 8192;

// Appends one named array of hex words at offset n and returns the new offset. The length is
// tested before each word, and a word with its comma takes 13 characters, so the list ends at most
// 13 past stop_past before its bracket. When n is already past the limit the array comes out empty
// but still closed, which keeps the reply valid JSON.
int put_words(char *out, int n, const char *key, uint32_t count, uint32_t (*word)(uint32_t), int stop_past) {
    n += snprintf(out + n, kBufferSize - n, ",\"%s\":[", key);
    for (uint32_t i = 0; i < count && n <= stop_past; i++)
        n += snprintf(out + n, kBufferSize - n, "%s\"0x%08X\"", i ? "," : "", word(i));
    return n + snprintf(out + n, kBufferSize - n, "]");
}

}  // namespace

void handle_dirty_ram_stats(int id, const char *line) {
    // The buffer lives until the free at the end of the handler; an early return added in between
    // would have to free it too.
    char *out = (char *)malloc(kBufferSize);
    if (!out) return debug_server_send_fail(id, "oom");
    const DirtyDispatchRecords &r = g_dirty_records;
    int n = snprintf(out, kBufferSize,
                     "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
                     "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                     id, (unsigned long long)r.blocks_run, (unsigned long long)g_dirty_ram_insns_run,
                     (unsigned long long)g_dirty_ram_aborts, (unsigned long long)r.guard_yields,
                     (unsigned long long)r.native_handoffs, dirty_ram_get_bitmap());
    // Given bounds lose their top three address bits, as each slot address does below, so
    // lo=0x80010000 also matches slots at 0x00010000 and 0xA0010000. The default hi stays unmasked
    // and lies above any masked pc, so it excludes nothing.
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    if (debug_exec_addr(line, "lo", &lo)) lo &= 0x1FFFFFFFu;
    if (debug_exec_addr(line, "hi", &hi)) hi &= 0x1FFFFFFFu;
    int skip = json_get_int(line, "skip", 0);
    // A negative skip would turn into a huge number in the uint64_t cast below and hide every row.
    if (skip < 0) skip = 0;
    const DirtyRamPcSlot *slots = dirty_ram_pc_table_slots();
    uint64_t matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_SLOTS; i++) {
        const DirtyRamPcSlot &s = slots[i];
        const uint32_t pc = s.addr & 0x1FFFFFFFu;
        // Slots without an address or without dispatches are passed over before they are counted.
        if (!s.addr || !s.dispatches || pc < lo || pc >= hi) continue;
        // The increment must come first: it counts each matching slot, including those skipped or
        // left out because the text has grown past 63487. A client can therefore page: with 250
        // matching, skip 100 and 120 emitted, the next request uses skip 220.
        if (matching++ < (uint64_t)skip || n > 63487) continue;
        // The comma depends on emitted, not on i, because the first row written is often not slot
        // 0.
        n += snprintf(out + n, kBufferSize - n,
                      "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
                      "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                      emitted ? "," : "", s.addr, (unsigned long long)s.dispatches, (unsigned long long)s.insns,
                      (unsigned long long)s.outside_entries, s.overlay_crc, s.overlay_flag, s.ra);
        emitted++;
    }
    // The skipped count is capped at the matches: skip 10 with 3 matching slots reports 3.
    n += snprintf(out + n, kBufferSize - n, "],\"per_pc_matching\":%llu,\"per_pc_skipped\":%llu,\"per_pc_emitted\":%llu",
                  (unsigned long long)matching,
                  (unsigned long long)((uint64_t)skip < matching ? (uint64_t)skip : matching),
                  (unsigned long long)emitted);
    // One word count serves all three bitmap lists, so the same index means the same word position
    // in each.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    n = put_words(out, n, "dirty_bitmap_words", words, dirty_ram_get_bitmap_word, 65471);
    uint64_t mismatches = 0;
    TextMismatchInfo last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    n += snprintf(out + n, kBufferSize - n,
                  ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                  "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
                  "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
                  (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
                  (unsigned long long)mismatches, last.range_start, last.range_length, last.mismatch_address,
                  last.live_byte, last.ref_byte);
    // The limit applies to the whole reply so far, not to this list, so a long earlier part
    // shortens these last two lists first.
    n = put_words(out, n, "text_modified_bitmap_words", words, dirty_ram_text_modified_bitmap_word, 65471);
    n = put_words(out, n, "text_diverged_bitmap_words", words, dirty_ram_text_diverged_bitmap_word, 65471);
    snprintf(out + n, kBufferSize - n, "}\n");
    debug_server_send_line(out);
    free(out);
}
