// Guest memory, register and VRAM commands: read_ram/dump_ram, write_ram, write_bulk,
// get_registers, gte_state, vram_peek, and the snapshot-region and access-record queries.
#include "debug_server_handlers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "debug_bulk_write.h"
#include "debug_frame_history.h"
#include "debug_probes.h"
#include "debug_server.h"
#include "debug_server_reply.h"
#include "gpu.h"
#include "gte_precision.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace {

const char kHex[] = "0123456789abcdef";

// The byte a guest load would see. Main RAM, scratchpad and BIOS come from the peek (no hooks,
// recording or read watch); other addresses go through the bus.
struct BytePeek {
    uint32_t word_addr = 1;   // never aligned: nothing cached
    uint32_t word = 0;
    bool peekable = false;
    uint32_t read(uint32_t address) {
        uint32_t aligned = address & ~3u;
        if (aligned != word_addr) {
            word_addr = aligned;
            peekable = psx_peek_word(aligned, &word) != 0;
        }
        return peekable ? (word >> (8 * (address & 3u))) & 0xFFu : psx_read_byte(address) & 0xFFu;
    }
};

}  // namespace

void handle_read_ram(int id, const char *line) {
    uint32_t addr = 0;
    const int has_addr = json_read_hex(line, "addr", &addr, nullptr);
    if (has_addr == 0) return debug_server_send_fail(id, "missing addr");
    if (has_addr < 0) return debug_server_send_fail(id, "addr must be a hexadecimal address");
    int len = 1;
    const int has_len = json_read_int(line, "len", &len);
    if (has_len < 0 || (has_len > 0 && len < 0))
        return debug_server_send_fail(id, "len must be a whole number of bytes, 0 or more");
    // The length's clamp (1 to the RAM size) takes any larger number.
    if (len < 1) len = 1;
    if ((uint32_t)len > g_psx_ram_size) len = (int)g_psx_ram_size;
    const size_t cap = 2 * (size_t)len + 256;
    char *buf = (char *)malloc(cap);
    if (!buf) return debug_server_send_fail(id, "alloc failed");
    int pos = snprintf(buf, cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    char *out = buf + pos;
    static char s_pairs[256][2];
    if (!s_pairs[255][0])
        for (int b = 0; b < 256; b++) s_pairs[b][0] = kHex[b >> 4], s_pairs[b][1] = kHex[b & 15];
    BytePeek peek;
    for (int i = 0; i < len; i++, out += 2) memcpy(out, s_pairs[peek.read(addr + (uint32_t)i)], 2);
    memcpy(out, "\"}", 3);
    debug_server_send_line(buf);
    free(buf);
}

// A byte store lands there: main RAM (and its mirrors), the scratchpad or the I/O ports. The bus
// drops stores anywhere else (BIOS ROM, unmapped regions, KSEG2).
static bool byte_store_lands(uint32_t addr) {
    if (addr > 0xBFFFFFFFu) return false;
    const uint32_t p = addr & 0x1FFFFFFFu;
    return p < PSX_RAM_RESERVED || (p >= PSX_SCRATCHPAD_BASE && p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE) ||
           (p >= PSX_IO_BASE && p < PSX_IO_END);
}

void handle_write_ram(int id, const char *line) {
    uint32_t addr = 0, val = 0;
    bool decimal = false;
    const int has_addr = json_read_hex(line, "addr", &addr, nullptr);
    if (has_addr == 0) return debug_server_send_fail(id, "missing addr");
    if (has_addr < 0) return debug_server_send_fail(id, "addr must be a hexadecimal address");
    const int has_val = json_read_hex(line, "val", &val, &decimal);
    if (has_val == 0) return debug_server_send_fail(id, "missing val");
    // Hexadecimal text stores its low byte; a number must be a byte itself.
    if (has_val < 0 || (decimal && val > 0xFF))
        return debug_server_send_fail(id, "val must be a byte: a number 0 to 255 or hexadecimal text");
    if (!byte_store_lands(addr)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"addr 0x%08X is outside RAM, scratchpad and I/O; "
                              "nothing would be written\"}",
                              id, addr);
        return;
    }
    psx_host_write_byte(addr, val & 0xFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_write_bulk(int id, const char *line) {
    if (const char *error = debug_bulk_write(line)) return debug_server_send_fail(id, error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_registers(int id, const char *) {
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) return debug_server_send_fail(id, "no cpu");
    char *buf = (char *)malloc(4096);
    if (!buf) return debug_server_send_fail(id, "alloc failed");
    uint64_t pos = (uint64_t)snprintf(buf, 4096, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id,
                                      (unsigned long long)psx_frame_count());
    append_word_array(buf, 4096, &pos, cpu->gpr, 32);
    snprintf(buf + pos, 4096 - pos,
             ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
             "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
             cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat,
             i_mask, cpu->pc);
    debug_server_send_line(buf);
    free(buf);
}

void handle_gte_state(int id, const char *) {
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) return debug_server_send_fail(id, "no cpu");
    char buf[1024];
    uint64_t pos = (uint64_t)snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"gte_exec\":%u,\"gte_ctrl\":", id,
                                      gte_get_exec_count());
    append_word_array(buf, sizeof buf, &pos, cpu->gte_ctrl, 32);
    pos += (uint64_t)snprintf(buf + pos, sizeof buf - pos, ",\"gte_data\":");
    append_word_array(buf, sizeof buf, &pos, cpu->gte_data, 32);
    snprintf(buf + pos, sizeof buf - pos, "}");
    debug_server_send_line(buf);
}


void handle_vram_peek(int id, const char *line) {
    // The rectangle starts inside VRAM; its width and height are clamped to 1..128, and what of
    // it lies past the edges reads 0.
    int x, y, w, h;
    if (!debug_arg_int(id, line, "x", 0, 0, 1023, &x) || !debug_arg_int(id, line, "y", 0, 0, 511, &y) ||
        !debug_arg_int_clamped(id, line, "w", 8, 1, 128, &w) || !debug_arg_int_clamped(id, line, "h", 1, 1, 128, &h))
        return;
    char hex[4 * 128 * 128 + 1];
    char *out = hex;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            uint16_t p = gpu_vram_peek((uint32_t)(x + c), (uint32_t)(y + r));
            for (int s = 12; s >= 0; s -= 4) *out++ = kHex[(p >> s) & 15];
        }
    *out = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                          hex);
}

void handle_set_snapshot(int id, const char *line) {
    int slot = -1;
    const int has_slot = json_read_int(line, "slot", &slot);
    if (has_slot < 0 || has_slot == 2 || slot < 0 || slot > 3)
        return debug_server_send_fail(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    const int has_addr = debug_arg_word(id, line, "addr", &addr);
    if (has_addr < 0) return;
    if (has_addr == 0) return debug_server_send_fail(id, "missing addr");
    debug_frame_set_snapshot((int)slot, addr, addr != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_read_frame_ram(int id, const char *line) {
    int frame, len_arg;
    uint32_t addr = 0;
    if (!debug_arg_int(id, line, "frame", -1, INT_MIN, INT_MAX, &frame)) return;
    if (frame < 0) return debug_server_send_fail(id, "missing frame");
    if (!debug_frame_history_slot(0)) return debug_server_send_fail(id, "ring buffer not allocated");
    const int has_addr = debug_arg_word(id, line, "addr", &addr);
    if (has_addr < 0) return;
    if (has_addr == 0) return debug_server_send_fail(id, "missing addr");
    if (!debug_arg_int_clamped(id, line, "len", 1, 1, 128, &len_arg)) return;
    const uint32_t len = (uint32_t)len_arg;
    const uint64_t count = debug_frame_history_count();
    const uint64_t lo = count > DEBUG_HISTORY_FRAMES ? count - DEBUG_HISTORY_FRAMES : 0;
    if ((uint64_t)frame < lo || (uint64_t)frame >= count) return debug_server_send_fail(id, "frame not in buffer");
    const DebugFrameRecord *r = debug_frame_history_slot((uint64_t)frame);
    for (int w = 0; w < 4; w++) {
        const uint32_t base = r->snap_addr[w];
        if (!base || addr < base || addr + len > base + 128u || addr + len < addr) continue;
        char hex[257];
        for (uint32_t i = 0; i < len; i++) snprintf(hex + 2 * i, 3, "%02x", r->snap_bytes[w][addr - base + i]);
        hex[2 * len] = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"%s\"}", id,
                                     frame, addr, len, hex);
    }
    debug_server_send_fail(id, "address not in any snapshot region for this frame");
}

// "offset" below 0 is 0 and "count" is clamped to 1..4000.
static bool read_window(int id, const char *line, int *offset, int *count) {
    return debug_arg_int_clamped(id, line, "offset", 0, 0, INT_MAX, offset) &&
           debug_arg_int_clamped(id, line, "count", 1500, 1, 4000, count);
}

// The memory-access record of the frame PSX_RECORD_FRAME names (the read watch fills it).
void handle_record_frame_dump(int id, const char *line) {
    static const char *const kKinds[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    int offset, count, kind;
    // A negative kind lists every kind.
    if (!read_window(id, line, &offset, &count) || !debug_arg_int(id, line, "kind", -1, INT_MIN, 4, &kind)) return;
    const uint32_t total = debug_rec_count();
    std::string out;
    char piece[256];
    snprintf(piece, sizeof piece, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
             (long long)debug_rec_frame(), total, debug_rec_overflow(), offset);
    out += piece;
    int listed = 0;
    for (uint32_t i = (uint32_t)offset; i < total && listed < count; i++) {
        const DebugRecEntry *e = debug_rec_entry(i);
        if (kind >= 0 && e->kind != kind) continue;
        snprintf(piece, sizeof piece,
                 "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
                 listed ? "," : "", i, e->kind < 5 ? kKinds[e->kind] : "?", e->addr, e->val, e->pc, e->ra,
                 (unsigned long long)e->cyc);
        out += piece;
        listed++;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_record_reads_dump(int id, const char *line) {
    int offset, count;
    if (!read_window(id, line, &offset, &count)) return;
    const uint32_t total = debug_rec_count();
    std::string out;
    char piece[160];
    snprintf(piece, sizeof piece, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
             (long long)debug_rec_frame(), total, offset);
    out += piece;
    int seen = 0, listed = 0;
    for (uint32_t i = 0; i < total && listed < count; i++) {
        const DebugRecEntry *e = debug_rec_entry(i);
        if (e->kind != 3 || seen++ < offset) continue;
        snprintf(piece, sizeof piece, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", listed ? "," : "", i,
                 e->addr, e->val, e->pc);
        out += piece;
        listed++;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

