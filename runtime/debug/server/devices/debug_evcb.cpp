/*
 * Reads the guest's event control blocks and turns snapshots of them into reply text. A snapshot
 * taken now finds the table through its pointer and size in low guest memory, then copies the
 * first words of each block until the table, the snapshot's array or main RAM ends. The same
 * structure is what the trace ring holds, so one writer serves both kinds, and the ring's
 * snapshots can be counted by tag. Guest memory is reached through peeks and nothing in it is
 * changed.
 */
#include "debug_evcb.h"

#include <algorithm>
#include <cstring>

#include "cpu_state.h"
#include "debug_server_reply.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_trace_facts.h"

namespace {

// The kernel's event table pointer and size, and the game words beside it.
constexpr uint32_t kTableBase = 0x120, kTableBytes = 0x124, kCounter7514 = 0x7514, kFlag755A = 0x755A, kFlag75C0 = 0x75C0;
// A block is seven words long, of which a snapshot keeps the first five.
constexpr uint32_t kBlockBytes = 28;

// The word starts at zero, so an address for which the peek stores nothing reads as 0.
uint32_t aligned_word(uint32_t address) {
    uint32_t w = 0;
    psx_peek_word(address, &w);
    return w;
}

// The little-endian word at any address (a table may start anywhere).
uint32_t peek(uint32_t address) {
    // For address 0x1002 the shift is 16: the upper half of the word at 0x1000 becomes the lower
    // half of the result, and the word at 0x1004 gives the upper half. An aligned address is
    // handled apart because a shift by 32 is undefined.
    const uint32_t shift = (address & 3) * 8, low = aligned_word(address & ~3u);
    return shift ? (low >> shift) | (aligned_word((address & ~3u) + 4) << (32 - shift)) : low;
}

}  // namespace

void emit_evcb_snapshot_json(const EvcbSnapshot &s) {
    debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
                          "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
                          "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                          (unsigned long long)s.seq, (unsigned long long)s.fn_entry_seq, s.tag ? "exit" : "entry", s.evcb_base,
                          s.evcb_total_bytes, s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755A, s.flag_75C0,
                          s.frame);
    // The head prints the count as recorded, but the loop stays within the snapshot's array.
    const uint32_t n = std::min<uint32_t>(s.entry_count, EVCB_SNAPSHOT_ENTRIES);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t *w = s.entries[i];
        debug_server_send_fmt("%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                              "\"fhandler\":\"0x%08X\"}",
                              i ? "," : "", i, w[0], w[1], w[2], w[3], w[4]);
    }
    debug_server_send_line("]}");
}

int debug_evcb_snapshot_now(EvcbSnapshot *out) {
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) return 0;
    EvcbSnapshot &s = *out;
    // Zeroing also starts entry_count at 0, which the walk below uses as its index.
    memset(&s, 0, sizeof s);
    s.seq = s.fn_entry_seq = ~0ull;
    s.evcb_base = peek(kTableBase);
    s.evcb_total_bytes = peek(kTableBytes);
    // In the MIPS register numbering 4 and 5 are a0 and a1, and 2 is v0.
    s.a0 = cpu->gpr[4];
    s.a1 = cpu->gpr[5];
    s.v0 = cpu->gpr[2];
    s.counter_7514 = peek(kCounter7514);
    // The flag is one byte, so its three neighbours in the word are masked off.
    s.flag_755A = peek(kFlag755A) & 0xFF;
    s.flag_75C0 = peek(kFlag75C0);
    s.frame = (uint32_t)psx_frame_count();
    // A partial block at the end is dropped: 460 bytes give 16 blocks.
    const uint32_t wanted = std::min<uint32_t>(s.evcb_total_bytes / kBlockBytes, EVCB_SNAPSHOT_ENTRIES);
    // The pointer's segment bits are removed: 0x8000E028 becomes 0xE028.
    const uint32_t base = s.evcb_base & g_psx_ram_mask & 0x7FFFFF;
    // The walk stays inside main RAM: a block whose end would pass it is not read.
    while (s.entry_count < wanted && (uint64_t)base + kBlockBytes * (s.entry_count + 1) <= g_psx_ram_size) {
        const uint32_t at = base + kBlockBytes * s.entry_count;
        for (int k = 0; k < 5; k++) s.entries[s.entry_count][k] = peek(at + 4 * (uint32_t)k);
        s.entry_count++;
    }
    return 1;
}

void debug_evcb_ring_tags(uint64_t *entries, uint64_t *exits) {
    *entries = *exits = 0;
    // Indices below the held number reach each filled slot once, though not by age, which does not
    // matter for a count.
    const uint64_t held = std::min(debug_trace_ring_total(DTR_EVCB), debug_trace_ring_capacity(DTR_EVCB));
    for (uint64_t i = 0; i < held; i++) {
        const EvcbSnapshot *s = debug_trace_ring_slot<EvcbSnapshot>(DTR_EVCB, i);
        if (!s) return;
        (s->tag ? *exits : *entries) += 1;
    }
}
