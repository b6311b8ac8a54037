// Memory-card and SIO traffic as the SIO port, the interrupt-mask tracer and the card recorders
// kept it: card transactions with their bytes, the SIO byte and interrupt rings, hand-offs
// between pad and card, interrupt-mask changes, card data writes and reads, the pacing model
// and the card images. Read only, on the emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debug_device_commands.h"
#include "debug_dump.h"
#include "debug_evcb.h"
#include "debug_pieces.h"
#include "debug_server_reply.h"
#include "debug_sio_entries.h"
#include "debug_trace_rings.h"
#include "interp_diag.h"
#include "memcard.h"
#include "psx_memory.h"
#include "sio.h"

namespace {

const char *yes(bool b) { return b ? "true" : "false"; }

// The name for a transaction's end code, taken by position, so the table's order has to follow the
// codes end_kind carries. The bound comes from the array itself: codes 0 to 6 have names, 7 and up
// give "unknown", and a name added at the end widens the range without another change.
const char *txn_end_name(unsigned code) {
    static const char *const kNames[] = {"open",         "success",       "abort_reselect", "abort_reset",
                                         "abort_slot",   "abort_bad_cmd", "abort_other"};
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown";
}

// The name for a hand-off's kind, by position in the table. Kind 0 and a kind past the table both
// print "?", so the reply does not tell the two apart.
const char *handoff_kind_name(unsigned kind) {
    static const char *const kNames[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

const char *bus_owner_name(uint64_t owner) { return owner == 1 ? "card" : owner == 2 ? "pad" : owner == 0 ? "none" : "unknown"; }

// One card transaction as an array element, used for the closed ones from the ring and for the one
// still running. The byte lists stop at 256 entries while "bytes" prints the full count: a
// transaction of 300 bytes shows "bytes":300 with 256 in each list.
void card_txn_element(DebugPieces &out, const SioCardTxn &t, bool live) {
    const unsigned n = std::min<unsigned>(t.bytes, 256);
    // Seven characters for each listed byte and four over, 1796 for a full list of 256. A change
    // to the limit of 256 has to be made here too.
    char tx[256 * 7 + 4], rx[256 * 7 + 4];
    dump_byte_list(tx, sizeof tx, t.sent, n);
    dump_byte_list(rx, sizeof rx, t.received, n);
    out.element("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":%s,\"rx\":%s}",
                t.seq, t.slot, t.cmd, t.sector, t.bytes, t.probe_answered, t.trace_seq_open, t.trace_seq_last,
                t.func_open, t.func_close, txn_end_name(t.end_kind), t.end_state, yes(live), tx, rx);
}

}  // namespace

// Lists the last closed transactions, then the one in progress. The slot filter is applied after
// the last n have been picked: count 16 with slot 1 looks at 16 transactions of both slots and may
// show only a few. The head's "count" is therefore the number looked at, and "emitted" in the
// tail, taken after the loop, tells what was written.
void handle_card_txn_dump(int id, const char *line) {
    const int count = std::clamp(json_get_int(line, "count", 16), 1, 65536);
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn *ring = nullptr;
    uint32_t index = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &index, &open);
    // The total keeps growing after the ring is full, so it is held to the ring's size as well as
    // to the request: 5 closed with count 16 gives 5. Without a ring, n is 0 and the loop never
    // indexes the null pointer.
    const uint32_t n = ring ? std::min({closed, (uint32_t)SIO_TXN_ENTRIES, (uint32_t)count}) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,\"entries\":[", id,
             closed, yes(open != 0), slot, (int)n);
    // The loop also ends when the reply runs out of room, so fewer than n elements can follow even
    // without a slot filter.
    for (uint32_t k = 0; k < n && out.room(); k++) {
        const SioCardTxn &t = ring[dump_tail_slot(index, SIO_TXN_ENTRIES, n, k)];
        if (slot < 0 || t.slot == slot) card_txn_element(out, t, false);
    }
    // The running transaction comes from its own getter and not from the ring, and is not part of
    // n: count 1 can yield two elements, the last with "live":true. A null pointer means there is
    // none to add.
    const SioCardTxn *live = sio_get_card_txn_live();
    if (live && (slot < 0 || live->slot == slot)) card_txn_element(out, *live, true);
    out.tail("],\"emitted\":%d}\n", (int)out.emitted());
}

// Lists the last hand-offs between pad and card. The ring's capacity is asked of the SIO port at
// run time, and a count of zero or less gives an empty list here, where the transaction dump
// raises it to 1.
void handle_card_handoff(int id, const char *line) {
    const int count = json_get_int(line, "count", 64);
    uint32_t index = 0, total = 0;
    const SioCardHandoff *ring = sio_get_card_handoff(&index, &total);
    const uint32_t cap = sio_card_handoff_cap();
    // The test for a positive count has to come before the cast: -1 would turn into 4294967295,
    // and the minimum would then return everything held.
    const int n = ring && count > 0 ? (int)std::min({(uint32_t)count, cap, total}) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id, sio_card_handoff_armed(),
             (int)total, n);
    for (int k = 0; k < n; k++) {
        const SioCardHandoff &h = ring[dump_tail_slot(index, cap, (uint32_t)n, (uint32_t)k)];
        // Control and status are cut to 16 bits so that each prints as exactly four hexadecimal
        // digits.
        out.element("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                    "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                    handoff_kind_name(h.kind), h.byte, h.imask, h.last_store, h.func, h.ctrl & 0xFFFFu, h.stat & 0xFFFFu,
                    h.mc_state, (unsigned long long)h.cycle);
    }
    out.tail("]}\n");
}

// Lists the last interrupt-mask changes, with the totals of bit 7 being set and cleared. With
// only_b7c the entries that did not clear bit 7 are dropped after the last n are picked, so count
// 64 may show three elements under "count":64. This reply has no "emitted" figure, so a reader has
// to count the elements.
void handle_imask_trace(int id, const char *line) {
    // The getter reports an index and a total but no length, so this constant stands for the
    // ring's length when slots are wrapped and has to agree with the ring memory_get_imask_trace
    // returns.
    constexpr uint32_t kHeld = 4096;
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    int index = 0;
    uint32_t total = 0;
    const ImaskTraceEntry *ring = memory_get_imask_trace(&index, &total);
    // The request is raised to 1 while still signed, so a negative count asks for one entry and
    // not for billions. The upper bound comes from what the ring holds.
    const uint32_t n = ring ? std::min((uint32_t)std::max(json_get_int(line, "count", 64), 1), std::min(total, kHeld)) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
             (int)memory_get_imask_bit7_set_count(), (int)memory_get_imask_bit7_clear_count(), (int)total, (int)n);
    for (uint32_t k = 0; k < n; k++) {
        const ImaskTraceEntry &e = ring[dump_tail_slot((uint32_t)index, kHeld, n, k)];
        if (only_b7c && !e.bit7_off) continue;
        out.element("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,"
                    "\"b7c\":%d,\"exc\":%d}",
                    e.mask_before, e.mask_after, e.func_addr, e.store_pc, e.width_bits, e.bit7_on, e.bit7_off,
                    e.in_exception);
    }
    out.tail("]}\n");
}

// Lists the last SIO interrupts, for one source if src is 0 or more. As in the transaction dump,
// the filter works inside the chosen n: "shown" is written before it runs, and "emitted" is the
// figure to trust for the length of the list.
void handle_sio_irq_dump(int id, const char *line) {
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 64), 1, (int)SIO_IRQ_ENTRIES);
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry *ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t n = ring ? std::min({total, (uint32_t)SIO_IRQ_ENTRIES, count}) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total, (int)n, src);
    for (uint32_t k = 0; k < n && out.room(); k++) {
        const SioIrqEntry &e = ring[dump_tail_slot(index, SIO_IRQ_ENTRIES, n, k)];
        if (src < 0 || e.source == src) debug_sio_irq_element(out, e);
    }
    out.tail("],\"emitted\":%d}\n", (int)out.emitted());
}

// Lists the last bytes that passed through the SIO port, unfiltered. The loop may end early for
// want of room, and as the tail gives no "emitted" figure, "count" is an upper bound for the
// elements that follow.
void handle_sio_trace(int id, const char *line) {
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 64), 1, (int)SIO_TRACE_ENTRIES);
    const SioTraceEntry *ring = nullptr;
    uint32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    const uint32_t n = ring ? std::min({total, (uint32_t)SIO_TRACE_ENTRIES, count}) : 0;
    DebugPieces out(true);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, (int)n);
    for (uint32_t k = 0; k < n && out.room(); k++) debug_sio_byte_element(out, ring[dump_tail_slot(index, SIO_TRACE_ENTRIES, n, k)]);
    out.tail("]}\n");
}

// Lists the last stores of card data. Unlike the dumps above, it builds the whole reply in one
// buffer and sends it with one call. The buffer is static to keep 64 KiB off the stack, so the
// handler must not run on two threads at once.
void handle_card_data_writes(int id, const char *line) {
    constexpr uint32_t kRing = 4096;
    // No entry is started unless more than 512 bytes are left. With 64-bit sequence and cycle and
    // 32-bit values elsewhere an entry needs about 220 characters, so the last one started is
    // still written whole. Each takes at least 146 with its comma, so fewer than 450 fit: a count
    // of 4096 is cut short, while the head still states the full n.
    constexpr size_t kSize = 65536, kLimit = 65024;
    const int count = std::clamp(json_get_int(line, "count", 256), 1, (int)kRing);
    const CardDataWriteEntry *ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t held = card_data_writes_get(&ring, &total, &head);
    const uint32_t n = ring ? std::min(held, (uint32_t)count) : 0;
    static char buf[kSize];
    size_t pos = (size_t)snprintf(buf, kSize, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[",
                                  id, (unsigned long long)total, held, (int)n);
    for (uint32_t k = 0; k < n && pos < kLimit; k++) {
        const CardDataWriteEntry &e = ring[dump_tail_slot(head, kRing, n, k)];
        // The comma depends on k alone, which holds only because no entry is skipped in this loop.
        // A filter added here would need its own count of written entries.
        pos += (size_t)snprintf(buf + pos, kSize - pos,
                                "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,"
                                "\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                                k ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.address, e.value,
                                e.size, e.state, e.data_index, e.slot, e.store_pc, e.func);
    }
    // Three bytes take the two closing characters and the terminator. Holding the position to
    // kSize - 3 keeps them inside the buffer whatever the entries added up to.
    snprintf(buf + std::min(pos, kSize - 3), 3, "]}");
    debug_server_send_line(buf);
}

// Lists the card reads that were summarised, each with the first 16 bytes of its data. The buffer
// is on the stack and goes out with one call.
void handle_card_read_summary(int id, const char *) {
    // An entry here stays under 300 characters, so the 32 that "cap" announces come to less than
    // 10000 and end well before this limit. A larger cap would need a larger buffer. The 32 is
    // text in the head's format and does not follow the recorder.
    constexpr size_t kSize = 16384, kLimit = 15871;
    const CardReadSummaryEntry *entries = nullptr;
    const uint32_t n = card_read_summary_get(&entries);
    char buf[kSize];
    size_t pos = (size_t)snprintf(buf, kSize, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":32,\"entries\":[", id, n);
    for (uint32_t i = 0; entries && i < n && pos <= kLimit; i++) {
        const CardReadSummaryEntry &e = entries[i];
        char peek[33];
        // Each call writes two digits and a terminator, which the next call overwrites. The last
        // terminator lands on peek[32], hence the 33 bytes.
        for (int b = 0; b < 16; b++) snprintf(peek + 2 * b, 3, "%02X", e.data[b]);
        pos += (size_t)snprintf(buf + pos, kSize - pos,
                                "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,"
                                "\"checksum\":\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\","
                                "\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}",
                                i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.slot, e.command,
                                e.sector, e.checksum, e.data_index, e.func, e.store_pc, e.dest, peek);
    }
    snprintf(buf + std::min(pos, kSize - 3), 3, "]}");
    debug_server_send_line(buf);
}

// The total counts every snapshot recorded so far, while the entry and exit counts cover only
// those still in the ring, so once it has wrapped the two add up to less than the total. The
// unwound, pending, capacity and maximum figures are constants in the format and do not follow the
// ring.
void handle_evcb_walk_stats(int id, const char *) {
    uint64_t entries = 0, exits = 0;
    debug_evcb_ring_tags(&entries, &exits);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                          "\"unwound_count\":0,\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n",
                          id, (unsigned long long)debug_trace_ring_total(DTR_EVCB), (unsigned long long)entries,
                          (unsigned long long)exits);
}

// No trace of the SIO's guest pcs is kept: the keys are read and the list is empty.
void handle_sio_pc_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}\n");
}

// Prints the pacing model's state. The positions in p are a contract with sio_get_pace_state: p[0]
// selects the model's name, p[7] the bus owner's, and the rest print as numbers in order.
// "timing_active" comes from its own getter and sits between p[1] and p[2], so a key inserted here
// shifts the arguments after it.
void handle_pace_state(int id, const char *) {
    uint64_t p[16];
    sio_get_pace_state(p);
    typedef unsigned long long ull;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,\"shift_active\":%llu,"
        "\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
        id, p[0] ? "cycle_paced" : "access_legacy", (ull)p[1], sio_get_timing_active(), (ull)p[2], (ull)p[3], (ull)p[4],
        (ull)p[5], (ull)p[6], bus_owner_name(p[7]), (ull)p[8], (ull)p[9], (ull)p[10], (ull)p[11], (ull)p[12], (ull)p[13],
        (ull)p[14], (ull)p[15]);
}

// The burst statistics are not kept: the port answers zeros and no break reason.
void handle_sio_burst_stats(int id, const char *) {
    uint64_t b[10];
    sio_get_burst_stats(b);
    static const char *const kReasons[] = {"n/a", "idle", "mode_clear", "capped"};
    typedef unsigned long long ull;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
                          "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
                          "\"last_break_reason\":\"%s\"}\n",
                          id, (ull)b[0], (ull)b[1], (ull)b[2], (ull)b[3], (ull)b[4], (ull)b[5], (ull)b[6], (ull)b[7],
                          kReasons[b[8] <= 3 ? b[8] : 0]);
}

// Prints the acknowledge audit for each device. The 21 words are three groups of seven in the
// order of kDevices: card from a[0], pad from a[7], none from a[14]. The object is sent in parts,
// with the closing braces last.
void handle_sio_arm_audit(int id, const char *) {
    uint32_t a[21];
    sio_get_card_arm_audit(a);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          (int)sio_get_card_arm_countdown_after());
    static const char *const kDevices[] = {"card", "pad", "none"};
    for (int d = 0; d < 3; d++) {
        const uint32_t *w = a + 7 * d;
        debug_server_send_fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              d ? "," : "", kDevices[d], w[0], w[1], w[2], w[3], w[4] & 0xFFFFu, w[5] & 0xFFFFu,
                              w[6] & 0xFFFFu);
    }
    debug_server_send_line("}}\n");
}

// Prints the port's registers and card counters, each from its own getter. The values kept from
// the last abort and the last transmit are cut to 16 bits to fit their four digits, while the
// status and control registers print as their getters return them.
void handle_sio_state(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
                          "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,"
                          "\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,"
                          "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,"
                          "\"last_ctrl_on_tx\":\"0x%04X\"}",
                          id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
                          (int)sio_get_mc_probe_count(), (int)sio_get_mc_ack_count(), (int)sio_get_mc_cmd_count(),
                          (int)sio_get_mc_read_count(), (int)sio_get_mc_read_done(), sio_get_mc_last_caller(),
                          (int)sio_get_mc_abort_count(), (int)sio_get_mc_abort_state(), sio_get_mc_abort_ctrl() & 0xFFFFu,
                          (int)sio_get_mc_max_state(), (int)sio_get_tx_writes(), (int)sio_get_tx_gated(),
                          sio_get_last_ctrl_on_tx() & 0xFFFFu);
}

void handle_mc_status(int id, const char *) {
    // Room for the longest escaped path, 1023 characters, the escaped magic of at most 15 and
    // about 100 of fixed text.
    char slots[2][1400];
    for (int s = 0; s < 2; s++) {
        const char *path = nullptr;
        uint8_t magic[2] = {0, 0};
        int present = 0, dirty = 0;
        memcard_debug_info(s, &path, magic, &present, &dirty);
        char escaped[1024], shown[3], shown_escaped[16];
        json_escape_string(escaped, sizeof escaped, path);
        // A byte outside printable ASCII shows as a question mark, while "magic_hex" keeps the
        // real value: 4D 00 gives "M?" and "4D00". The text still has to be escaped, since the
        // quote and the backslash lie within the printable range.
        for (int b = 0; b < 2; b++) shown[b] = magic[b] >= 32 && magic[b] <= 126 ? (char)magic[b] : '?';
        shown[2] = 0;
        json_escape_string(shown_escaped, sizeof shown_escaped, shown);
        snprintf(slots[s], sizeof slots[s],
                 "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\",\"flush_result\":%d}",
                 yes(present != 0), yes(dirty != 0), escaped, shown_escaped, magic[0], magic[1],
                 memcard_last_flush_result(s));
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, slots[0], slots[1]);
}
