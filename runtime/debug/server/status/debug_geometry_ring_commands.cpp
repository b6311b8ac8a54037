// The drawing side's ring dumps: a frame's GP0 commands, the GTE traces, the precise-geometry
// store and triangle rings and the widescreen backdrop ring. The GP0 ring and the GTE traces keep
// nothing in this runtime, so they answer empty lists; the others are their owners' rings.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debug_dump.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "gpu.h"
#include "gte_precision.h"
#include "pgxp.h"
#include "pgxp_render.h"
#include "ws_engine.h"

namespace {

using ull = unsigned long long;

// A GTE trace: its service writes comma-separated objects into a buffer of size bytes; extra
// goes after "emitted" (gte_intpl_dump's echoed offset).
void send_gte_dump(int id, size_t size, int (*fill)(char *, int), const char *total_key, uint64_t total,
                   const char *extra) {
    // The size is also the limit on output, because the fill functions receive no entry count.
    // Callers turn a requested count into bytes and add 256, so size is never 0 and the write to
    // the last byte below is in range.
    std::vector<char> buf;
    // A failed allocation becomes an error reply here instead of an exception leaving the command
    // handler.
    try {
        buf.resize(size, 0);
    } catch (...) {
        return debug_server_send_fail(id, "oom");
    }
    const int emitted = fill(buf.data(), (int)size);
    // Forces an end to the text, since the reply prints the buffer with %s.
    buf[size - 1] = 0;
    // The extra text is pasted straight after the emitted number, so it must be empty or start
    // with its own comma.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%llu,\"emitted\":%d%s,\"entries\":[%s]}", id, total_key,
                          (ull)total, emitted, extra, buf.data());
}

}  // namespace

void handle_gpu_frame_dump(int id, const char *line) {
    // The default of -1 lets one test reject both a missing frame and a negative one.
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_fail(id, "missing frame");
    const int count = dump_int(line, "count", 8192, 1, 65536);
    std::vector<GpuGp0Record> recs;
    try {
        recs.resize((size_t)count);
    } catch (...) {
        return debug_server_send_fail(id, "alloc failed");
    }
    // A negative result counts as no records. Without the max, the conversion to uint64_t below
    // would turn it into an enormous size.
    const int n = std::max(0, gpu_gp0_ring_dump_frame((uint32_t)frame, recs.data(), count));
    // The budget is 400 characters a record, so 3 records allow 1200. The loop can stop on this
    // budget before it reaches n, and count in the reply still gives n.
    const uint64_t limit = (uint64_t)n * 400;
    DebugDump out((uint64_t)n, 400);
    if (!out.ok()) return debug_server_send_fail(id, "alloc failed");
    out.head("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id, (uint32_t)frame, n,
             gpu_gp0_ring_max_words());
    for (int i = 0; i < n && out.below(limit); i++) {
        const GpuGp0Record &r = recs[(size_t)i];
        char words[19 * 14 + 8] = "";
        size_t len = 0;
        // At most 12 words are listed, although n is printed in full: a record with n of 16 shows
        // 12 words. Twelve quoted words with commas take 155 characters, well inside the 274 of
        // the buffer.
        const int shown = std::min<int>(r.n, 12);
        for (int k = 0; k < shown && out.used() + len <= limit + 224; k++)
            len += (size_t)std::snprintf(words + len, sizeof words - len, "%s\"0x%08X\"", k ? "," : "", r.w[k]);
        char blend[120] = "";
        // For this opcode, slots 12 to 18 of the record hold extra values, past the 12 words
        // listed above. Slot 18 becomes csp, and slots 12 to 17 become bld.
        if (r.op == 0x80) {
            size_t b = (size_t)std::snprintf(blend, sizeof blend, ",\"csp\":\"0x%08X\",\"bld\":[", r.w[18]);
            // The first zero ends the list, so 5, 0, 7 in slots 12 to 14 prints only the 5. With
            // all six present the text is 105 characters, which fits in 120.
            for (int k = 12; k < 18 && r.w[k]; k++)
                b += (size_t)std::snprintf(blend + b, sizeof blend - b, "%s\"0x%08X\"", k > 12 ? "," : "", r.w[k]);
            std::snprintf(blend + b, sizeof blend - b, "]");
        }
        out.entry("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[%s]%s}",
                  out.sep(), r.seq, r.op, r.n, r.src, r.ot, r.pc, r.func, r.ra, words, blend);
    }
    out.send("]}");
}

void handle_gte_latch_dump(int id, const char *line) {
    const int count = dump_int(line, "count", 64, 1, 256);
    // The count acts only through the buffer size: the default of 64 gives 64 * 720 + 256 = 46336
    // bytes.
    send_gte_dump(id, (size_t)count * 720 + 256, gte_latch_dump_json, "latch_total", gte_latch_total(), "");
}

// Builds its own reply instead of using send_gte_dump, because it has no total and its list is
// called frames, not entries.
void handle_gte_frame_stats(int id, const char *line) {
    const int frames = dump_int(line, "frames", 120, 1, 512);
    const size_t size = (size_t)frames * 96 + 256;
    std::vector<char> buf;
    try {
        buf.resize(size, 0);
    } catch (...) {
        return debug_server_send_fail(id, "oom");
    }
    const int emitted = gte_fstat_dump_json(buf.data(), (int)size);
    buf[size - 1] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, buf.data());
}

void handle_gte_intpl_dump(int id, const char *line) {
    const int count = dump_int(line, "count", 64, 1, 512);
    char offset[32];
    // The leading comma is what send_gte_dump needs in its extra text. A negative offset is echoed
    // as 0, and the longest result, 20 characters, fits the array.
    std::snprintf(offset, sizeof offset, ",\"offset\":%d", std::max(0, json_get_int(line, "offset", 0)));
    send_gte_dump(id, (size_t)count * 420 + 256, gte_intpl_ring_dump_json, "total", gte_intpl_ring_total(), offset);
}

void handle_gte_ring_dump(int id, const char *line) {
    const int count = dump_int(line, "count", 64, 1, 4096);
    // The largest count, 4096, needs 2949376 bytes, which still fits the int that the fill
    // function takes.
    send_gte_dump(id, (size_t)count * 720 + 256, gte_rtp_ring_dump_json, "total", gte_rtp_ring_total(), "");
}

void handle_pgxp_store_ring(int id, const char *line) {
    PgxpStoreEvent *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // Besides reporting an unused ring, this keeps the modulo below from dividing by zero.
    if (capacity == 0 || !ring)
        return debug_server_send_fail(id, "pgxp store ring not allocated (engine never armed)");
    // The address range is half open: addr_lo is included and addr_hi is not. To find stores at
    // 0x80010000 to 0x80010003, ask for 80010000 and 80010004.
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    dump_hex(line, "addr_lo", &lo);
    dump_hex(line, "addr_hi", &hi);
    // Whether a pc was given is kept apart from its value, so a pc of 0 can be searched for too.
    const bool want_pc = dump_hex(line, "pc", &pc);
    const int frame = json_get_int(line, "frame", -1);
    const int count = dump_int(line, "count", 1024, 1, 65536);
    // These point into the ring and copy nothing, so the events must stay in place until the reply
    // is built.
    std::vector<const PgxpStoreEvent *> picked;
    const uint64_t held = std::min<uint64_t>(total, capacity);
    for (uint64_t i = 0; i < held && picked.size() < (size_t)count; i++) {
        // Walks back from the newest event. With total 10 and capacity 4 the slots visited are 1,
        // 0, 3, 2, which hold events 9, 8, 7, 6. Stopping at count therefore keeps the newest
        // matches.
        const PgxpStoreEvent &e = ring[(total - 1 - i) % capacity];
        if (frame >= 0 && e.frame != (uint32_t)frame) continue;
        if (e.address < lo || e.address >= hi) continue;
        if (want_pc && e.pc != pc) continue;
        picked.push_back(&e);
    }
    DebugDump out(picked.size(), 256);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, (ull)total, (int)picked.size());
    // The picks are newest first, so reading them backwards lists the stores from oldest to
    // newest.
    for (size_t i = picked.size(); i-- > 0;) {
        const PgxpStoreEvent &e = *picked[i];
        // The flags go through uint8_t so that a negative value prints as a byte, -1 as 255, and
        // not as a huge unsigned number.
        out.entry("%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
                  "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                  out.sep(), (ull)e.seq, e.frame, e.pc, e.address, e.value, e.op, e.reg, e.src_live,
                  (unsigned)(uint8_t)e.src_flags, (unsigned)(uint8_t)e.dst_flags, (int)(int16_t)e.x, (int)(int16_t)e.y);
    }
    out.send("]}");
}

void handle_pgxp_tri_ring(int id, const char *line) {
    PgxpTriangleDetail *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &capacity);
    const int frame = json_get_int(line, "frame", -1), pass = json_get_int(line, "pass", -1);
    // Sides that the request leaves out fall back to the limits -2048 and 2047, so x0 alone
    // selects everything from that column rightwards.
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const int count = dump_int(line, "count", 4096, 1, 16384);
    // The box applies only when the request names its left edge.
    const bool box = std::strstr(line, "\"x0\"") != nullptr;
    std::vector<const PgxpTriangleDetail *> picked;
    // An unallocated ring counts as empty here and gives an empty list, where
    // handle_pgxp_store_ring answers with an error.
    const uint64_t held = ring && capacity ? std::min<uint64_t>(total, capacity) : 0;
    for (uint64_t i = 0; i < held && picked.size() < (size_t)count; i++) {
        const PgxpTriangleDetail &t = ring[(total - 1 - i) % capacity];
        if (frame >= 0 && t.frame != (uint32_t)frame) continue;
        // Only the low 8 bits of the requested pass are compared, so 257 matches pass 1.
        if (pass >= 0 && t.pass != (uint8_t)(pass & 0xFF)) continue;
        if (box) {
            bool inside = false;
            // One vertex inside is enough, and the edges count as inside. A triangle that covers
            // the box with all its vertices outside is not picked.
            for (const PgxpTriangleVertex &v : t.v)
                inside = inside || (v.raw_x >= x0 && v.raw_x <= x1 && v.raw_y >= y0 && v.raw_y <= y1);
            if (!inside) continue;
        }
        picked.push_back(&t);
    }
    DebugDump out(picked.size(), 512);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, (ull)total, (int)picked.size());
    for (size_t i = picked.size(); i-- > 0;) {
        const PgxpTriangleDetail &t = *picked[i];
        char verts[3][128];
        for (int k = 0; k < 3; k++) {
            const PgxpTriangleVertex &v = t.v[k];
            std::snprintf(verts[k], sizeof verts[k], "[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", (unsigned)(uint8_t)v.precise,
                          v.word, (int)(int16_t)v.raw_x, (int)(int16_t)v.raw_y, v.px, v.py,
                          (unsigned)(uint8_t)v.word_index, (unsigned)(uint16_t)v.depth);
        }
        out.entry("%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[%s,%s,%s]}", out.sep(),
                  (ull)t.seq, t.frame, t.packet_address, t.opcode, t.pass, verts[0], verts[1], verts[2]);
    }
    out.send("]}");
}

void handle_ws_backdrop_ring(int id, const char *) {
    std::vector<char> buf;
    try {
        buf.resize(65536);
    } catch (...) {
        return debug_server_send_fail(id, "alloc failed");
    }
    int len = std::snprintf(buf.data(), buf.size(), "{\"id\":%d,\"ok\":true,", id);
    // The members go straight after the prefix. The 4 bytes held back leave room for the closing
    // brace and the terminator.
    const int members = psx_ws_backdrop_ring_json(buf.data() + len, buf.size() - (size_t)len - 4);
    // The prefix ends in a comma, which is valid only if members follow. With id 7 the prefix is
    // 18 characters; with no members len drops to 17 and the brace overwrites the comma.
    if (members > 0) len += members;
    else len--;   // no members: the comma goes
    buf[(size_t)len] = '}';
    buf[(size_t)len + 1] = 0;
    debug_server_send_line(buf.data());
}
