// The disc and memory-card paths as their owners kept them: CD-ROM DMA transfers, every DMA
// channel event, the drive's register and event trace, its commands and delivered sectors, the
// bytes of the last sector, a card image's raw bytes, and the game's card-manager trace.
// Emulation thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom.h"
#include "debug_device_commands.h"
#include "debug_dump.h"
#include "debug_server_reply.h"
#include "debug_trace_rings.h"
#include "dma.h"
#include "memcard.h"

namespace {

// The oldest entry still held of a ring of `capacity` holding `total`.
uint64_t oldest_held(uint64_t total, uint64_t capacity) { return total > capacity ? total - capacity : 0; }

// The drive trace's event letter as a word. Case matters: 'S' is a sector and 's' a skipped one,
// 'D' a DMA event and 'd' a CD audio sector.
const char *cdrom_trace_kind(uint8_t kind) {
    switch (kind) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

const char *dma_trace_kind(uint32_t kind) {
    return kind == DMA_TRACE_START ? "start" : kind == DMA_TRACE_DICR_WRITE ? "write" : kind == DMA_TRACE_COMPLETE ? "complete" : "unknown";
}

// A list of quoted words, always closed.
void word_list(char *out, size_t size, const uint32_t *words, unsigned n) {
    // append_word_array takes a running position, so a list that stands alone starts at 0.
    uint64_t pos = 0;
    append_word_array(out, size, &pos, words, n);
}

// Lower-case hexadecimal of n bytes into out (2n + 1 bytes).
void hex_lower(char *out, const uint8_t *bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    // The terminator is written even for n = 0, which leaves an empty string rather than an unset
    // buffer.
    out[2 * n] = 0;
}

}  // namespace

// Lists CD-ROM DMA transfers in rising sequence. Without "newest" the search starts at the oldest
// one held and runs until count transfers have passed the frame filter. With it, the search covers
// only the last count transfers, and the filter can then leave fewer.
void handle_dma_cdrom_history(int id, const char *line) {
    constexpr uint64_t kCap = 8192;
    const int count = dump_int(line, "count", 256, 1, (int)kCap);
    const DumpFrames frames = dump_frames(line, -1, -1);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const CdromDmaHistoryEntry *ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring), oldest = oldest_held(total, kCap);
    DebugDump d((uint64_t)count, 1152);
    // The allocation is checked before the head is written, so a failure goes out as a plain error
    // reply and not behind a half-written one.
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    // The allowance is 256 bytes for the head plus 1152 for each entry but the last: count 1 gives
    // 256, count 2 gives 1408. An entry that starts below it therefore has at least 896 bytes of
    // its budget left. The other dumps here derive their limits the same way from their own entry
    // sizes.
    const uint64_t limit = (uint64_t)count * 1152 - 896;
    // With 10000 transfers recorded the oldest held is 1808. A newest request for 256 starts at
    // 9744, any other at 1808. The comparison before the subtraction keeps a total smaller than
    // count from wrapping around.
    for (uint64_t s = newest ? std::max(oldest, total > (uint64_t)count ? total - count : 0) : oldest;
         ring && s < total && d.emitted() < (uint32_t)count && d.below(limit); s++) {
        // The mask acts as a remainder because the capacity is a power of two: sequence 9744 lies
        // in slot 1552.
        const CdromDmaHistoryEntry &e = ring[s & (kCap - 1)];
        // A slot whose stored sequence differs from the one looked for is passed over, so no entry
        // is shown under a wrong number. The frame filter looks at the starting frame alone: a
        // transfer that began before the range and ended inside it is left out.
        if (e.seq != s || !frames.pass(e.frame_start)) continue;
        // Thirteen characters hold one quoted eight-digit word with its comma. Sixteen words are
        // the most either list prints, whatever count the entry states.
        char first[16 * 13 + 32], last[16 * 13 + 32];
        word_list(first, sizeof first, e.first_words, std::min<unsigned>(e.first_count, 16));
        word_list(last, sizeof last, e.last_words, std::min<unsigned>(e.last_count, 16));
        d.entry("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
                "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
                "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
                "\"completed\":%u,\"first_words\":%s,\"last_words\":%s}",
                d.sep(), (unsigned long long)e.seq, e.frame_start, e.frame_end, e.start_addr, e.final_addr,
                e.requested_words, e.moved_words, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end, e.i_stat_start,
                e.i_stat_end, e.func, e.pc, e.lba, e.sector_size, e.sector_read_pos_start, e.sector_read_pos_end, e.mode,
                e.sector_available_start, e.sector_available_end, e.completed, first, last);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// Lists the last events of all DMA channels, oldest of them first. There is no frame filter, and
// the start already limits the walk to count entries, so the loop needs no check of the number
// emitted.
void handle_dma_trace_dump(int id, const char *line) {
    constexpr uint64_t kCap = 16384;
    const int count = dump_int(line, "count", 256, 1, (int)kCap);
    const DmaTraceEntry *ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring), oldest = oldest_held(total, kCap);
    DebugDump d((uint64_t)count, 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    const uint64_t limit = (uint64_t)count * 512 - 256;
    for (uint64_t s = std::max(oldest, total > (uint64_t)count ? total - count : 0); ring && s < total && d.below(limit); s++) {
        const DmaTraceEntry &e = ring[s & (kCap - 1)];
        if (e.seq != s) continue;
        d.entry("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
                "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
                "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                d.sep(), (unsigned long long)e.seq, e.frame, dma_trace_kind(e.kind), (uint32_t)e.ch, e.words, e.madr, e.bcr,
                e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.i_stat_before, e.i_stat_after, e.func, e.pc);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// Lists the last count events of the drive trace in rising sequence. The frame filter is applied
// inside that window, so events of an earlier frame can still be in the ring and yet not be
// listed. A caller looking for an older frame has to raise count, up to the ring's size.
void handle_cdrom_trace_dump(int id, const char *line) {
    constexpr uint64_t kCap = CDROM_TRACE_SIZE;
    const int count = dump_int(line, "count", 256, 1, (int)kCap);
    const DumpFrames frames = dump_frames(line, -1, -1);
    const CdromTraceEntry *ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring), oldest = oldest_held(total, kCap);
    DebugDump d((uint64_t)count, 640);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    const uint64_t limit = (uint64_t)count * 640 - 384;
    for (uint64_t s = std::max(oldest, total > (uint64_t)count ? total - count : 0); ring && s < total && d.below(limit); s++) {
        // The mask replaces a remainder only if CDROM_TRACE_SIZE is a power of two. The command
        // and sector rings below depend on the same property of their sizes.
        const CdromTraceEntry &e = ring[s & (kCap - 1)];
        if (e.seq != s || !frames.pass(e.frame)) continue;
        // Several keys differ from the fields behind them: "addr" is arg, "w" is extra, "param" is
        // param_count, and "sector_avail" is fifo_has_unread. The arguments have to stay in the
        // order of the keys.
        d.entry("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
                "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
                "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
                "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\","
                "\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                d.sep(), (unsigned long long)e.seq, cdrom_trace_kind(e.kind), e.arg, e.value, e.extra, e.func, e.store_pc,
                e.frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg,
                e.param_count, e.response_read, e.response_count, e.fifo_has_unread, e.fifo_pos, e.fifo_size,
                e.pending_cmd, e.pending_active, e.pending_due_in, e.reading, e.read_cmd, e.read_delay);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// Lists drive commands from the newest back. In contrast to the event trace, the frame filter does
// not use up the count: the walk goes on through the whole ring until count commands have matched
// or the oldest is reached.
void handle_cdrom_command_history(int id, const char *line) {
    constexpr uint64_t kCap = CDROM_COMMAND_HISTORY_SIZE;
    const int count = dump_int(line, "count", 128, 1, (int)kCap);
    const DumpFrames frames = dump_frames(line, -1, -1);
    const CdromCommandRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring), oldest = oldest_held(total, kCap);
    DebugDump d((uint64_t)count, 800);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    const uint64_t limit = (uint64_t)count * 800 - 544;
    // Here s is one past the entry it reads: with a total of 5 it runs from 5 to 1 and reads
    // sequences 4 to 0. That way the unsigned counter stops at the oldest entry without ever
    // passing below zero.
    for (uint64_t s = total; ring && s > oldest && d.emitted() < (uint32_t)count && d.below(limit); s--) {
        const CdromCommandRecord &e = ring[(s - 1) & (kCap - 1)];
        if (e.seq != s - 1 || !frames.pass(e.frame)) continue;
        char params[16 * 7 + 4], response[16 * 7 + 4];
        // Both lists are held to the 16 bytes their text buffers have room for. "param_count"
        // prints the recorded number even if it is larger.
        dump_byte_list(params, sizeof params, e.params, std::min<unsigned>(e.param_count, 16));
        dump_byte_list(response, sizeof response, e.response, std::min<unsigned>(e.response_count, 16));
        d.entry("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":%s,"
                "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
                "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\","
                "\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":%s}",
                d.sep(), (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame,
                e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown", e.cmd, e.param_count, params, e.stat_reg,
                e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg, e.seek_min, e.seek_sec, e.seek_sect, e.read_min,
                e.read_sec, e.read_sect, e.read_cmd, e.reading, e.pending_cmd, e.pending_active, e.queued_cmd,
                e.queued_valid, e.func, e.store_pc, e.i_stat, response);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// Lists delivered and skipped sectors from the newest back, on request only those of one address.
// As with the commands, sectors of other addresses do not use up the count, so a sector read long
// ago is found as long as the ring still holds it.
void handle_cdrom_sector_history(int id, const char *line) {
    constexpr uint64_t kCap = CDROM_SECTOR_HISTORY_SIZE;
    const int count = dump_int(line, "count", 64, 1, (int)kCap);
    uint32_t lba = 0;
    // The address is asked for in hexadecimal, but the reply prints it in decimal: a request for
    // 0x96 finds entries with "lba":150.
    const bool by_lba = dump_hex(line, "lba", &lba);
    const CdromSectorRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring), oldest = oldest_held(total, kCap);
    DebugDump d((uint64_t)count, 760);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    const uint64_t limit = (uint64_t)count * 760 - 504;
    for (uint64_t s = total; ring && s > oldest && d.emitted() < (uint32_t)count && d.below(limit); s--) {
        const CdromSectorRecord &e = ring[(s - 1) & (kCap - 1)];
        // The cast compares both as signed numbers, so 0xFFFFFFFF finds entries recorded with an
        // address of -1.
        if (e.seq != s - 1 || (by_lba && e.lba != (int32_t)lba)) continue;
        // Two digits for each of 128 bytes and the terminator. The copy is limited by the size of
        // the entry's data array and not by this one, so if that array grows past 128 this buffer
        // has to grow with it.
        char hex[2 * 128 + 1];
        hex_lower(hex, e.data, std::min<size_t>(e.copied, sizeof e.data));
        d.entry("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":\"0x%02X\","
                "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
                "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"%s\"}",
                d.sep(), (unsigned long long)e.seq, e.lba, e.length, e.frame, e.mode_reg, e.have_raw, e.raw_mode, e.file,
                e.channel, e.submode, e.coding, e.delivered, e.xa_decoded, e.filter_skipped, e.copied, hex);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

// Prints part of the last sector with the state of the sector buffer. A negative offset counts as
// 0, and the length is held between 1 and the local buffer's size, so the copy has room. The
// reply's "len" is the number of bytes obtained, which may be less than asked for.
void handle_cdrom_sector_dump(int id, const char *line) {
    constexpr int kSector = 2340;
    const uint32_t offset = (uint32_t)std::max(json_get_int(line, "offset", 0), 0);
    const uint32_t len = (uint32_t)dump_int(line, "len", 128, 1, kSector);
    uint8_t bytes[kSector], info[28];
    const uint32_t copied = cdrom_debug_copy_last_sector(offset, len, bytes, info);
    // The info block begins with six 32-bit values, 24 bytes in all, followed by the mode at byte
    // 24 and the raw flag at byte 25. Copying them out avoids reading a byte array through an
    // int32_t pointer, which alignment and aliasing rules forbid.
    int32_t words[6];
    memcpy(words, info, sizeof words);
    char *hex = (char *)malloc((size_t)copied * 2 + 512);
    if (!hex) return debug_server_send_fail(id, "oom");
    hex_lower(hex, bytes, copied);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
                          "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,"
                          "\"len\":%u,\"hex\":\"%s\"}",
                          id, words[0], words[1], words[2], words[3], words[4], (uint32_t)words[5], info[24], info[25],
                          (int)offset, copied, hex);
    free(hex);
}

// Prints raw bytes of a card image. Every argument is checked before memory is taken, so the early
// returns have nothing to free. Past the allocation both buffers are freed on each way out.
void handle_card_buffer_dump(int id, const char *line) {
    constexpr int kCard = 131072;
    const int slot = json_get_int(line, "slot", 0);
    if (slot != 0 && slot != 1) return debug_server_send_fail(id, "bad slot");
    const int offset = json_get_int(line, "offset", 0);
    // An offset equal to the card's size is accepted here. The length then shrinks to 0, nothing
    // is read, and the reply is the failure for an empty slot.
    if (offset < 0 || offset > kCard) return debug_server_send_fail(id, "bad offset");
    int len = json_get_int(line, "len", 256);
    if (len <= 0) return debug_server_send_fail(id, "bad len");
    // Offset 131000 with length 256 leaves 72 bytes. The subtraction cannot overflow because the
    // offset has already been checked against both ends.
    len = std::min(len, kCard - offset);
    // At least one byte is requested because malloc(0) may return null, which the test below would
    // take for a failed allocation.
    uint8_t *bytes = (uint8_t *)malloc((size_t)std::max(len, 1));
    char *hex = (char *)malloc((size_t)len * 2 + 1);
    if (!bytes || !hex) {
        // Either pointer may be the null one, and free accepts null, so both are released without
        // a test.
        free(bytes);
        free(hex);
        return debug_server_send_fail(id, "alloc failed");
    }
    const size_t got = len ? memcard_debug_read_buffer(slot, (size_t)offset, (size_t)len, bytes) : 0;
    if (got == 0) debug_server_send_fail(id, "slot empty or read failed");
    else {
        hex_lower(hex, bytes, got);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}", id, slot, offset,
                              (int)got, hex);
    }
    free(bytes);
    free(hex);
}

// No card access trace is kept: the bounds are read and echoed, the list is empty.
void handle_card_trace_dump(int id, const char *line) {
    char text[32];
    // The count is only echoed. It has an upper bound but no lower one, so a negative request
    // comes back unchanged.
    const int count = std::min(json_get_int(line, "count", 200), 65536);
    const bool filtered = json_get_str(line, "addr_lo", text, sizeof text) || json_get_str(line, "addr_hi", text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, count,
                          filtered ? 1 : 0);
}

// Lists the card-manager trace in pages. "before" ends the page just ahead of that sequence, so
// passing the lowest sequence of one reply fetches the entries preceding it. "newest" changes only
// the order within the page, not which entries it holds.
void handle_card_mgr_trace(int id, const char *line) {
    const uint64_t cap = debug_trace_ring_capacity(DTR_CARD_MGR);
    const uint64_t count = (uint64_t)dump_int(line, "count", 256, 1, (int)cap);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const int before = json_get_int(line, "before", -1);
    const uint64_t total = debug_trace_ring_total(DTR_CARD_MGR), oldest = oldest_held(total, cap);
    // Suppose a capacity of 4096, a total of 10000, before 9000 and count 256: the oldest held is
    // 5904, the end is 9000, and the page covers 8744 to 8999. A "before" older than anything held
    // is raised to the oldest, which makes the page empty instead of letting end - oldest wrap
    // around.
    const uint64_t end = std::max(before >= 0 && (uint64_t)before < total ? (uint64_t)before : total, oldest);
    const uint64_t n = debug_trace_ring_data(DTR_CARD_MGR) ? std::min(count, end - oldest) : 0;
    DebugDump d(n, 688);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    // With n = 0 the expression n * 688 - 432 would wrap to a huge number, but k < n is tested
    // first and already ends the loop.
    for (uint64_t k = 0; k < n && d.below(n * 688 - 432); k++) {
        // Both orders cover the same sequences, from end - n to end - 1.
        const uint64_t s = newest ? end - 1 - k : end - n + k;
        // The slot is dereferenced without a test. That relies on n being 0 when the ring has no
        // storage, and on s lying between the oldest held entry and the total.
        const CardMgrTraceEntry &e = *debug_trace_ring_slot<CardMgrTraceEntry>(DTR_CARD_MGR, s);
        d.entry("%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"v0\":\"0x%08X\",\"t0\":\"0x%08X\","
                "\"t1\":\"0x%08X\",\"s9f20\":\"0x%08X\",\"s9f24\":\"0x%08X\",\"s9f28\":\"0x%08X\",\"s9f2c\":\"0x%08X\","
                "\"s9f30\":\"0x%08X\",\"s9f34\":\"0x%08X\",\"s7258\":\"0x%08X\",\"s725c\":\"0x%08X\",\"s7264\":\"0x%08X\","
                "\"s74bc\":\"0x%08X\",\"s7500\":\"0x%08X\",\"s7504\":\"0x%08X\",\"s7508\":\"0x%08X\",\"s750c\":\"0x%08X\","
                "\"s7510\":\"0x%08X\",\"s7514\":\"0x%08X\",\"s7518\":\"0x%08X\",\"s751c\":\"0x%08X\",\"s7520\":\"0x%08X\","
                "\"s7528\":\"0x%08X\",\"s752c\":\"0x%08X\",\"s7558\":\"0x%08X\",\"s7568\":\"0x%08X\",\"s756c\":\"0x%08X\"}",
                d.sep(), (unsigned long long)e.seq, e.src, e.rep, e.frame, e.func, e.pc, e.ra, e.a0, e.a1, e.a2, e.a3, e.v0,
                e.t0, e.t1, e.s9f20, e.s9f24, e.s9f28, e.s9f2c, e.s9f30, e.s9f34, e.s7258, e.s725c, e.s7264, e.s74bc,
                e.s7500, e.s7504, e.s7508, e.s750c, e.s7510, e.s7514, e.s7518, e.s751c, e.s7520, e.s7528, e.s752c,
                e.s7558, e.s7568, e.s756c);
    }
    // Unlike the other dumps, the close carries no "emitted" figure, so a reader has to count the
    // entries.
    d.send("]}");
}
