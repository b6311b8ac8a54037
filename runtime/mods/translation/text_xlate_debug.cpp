// The translator's diagnostics for the debug server: compact JSON that stays whole at any
// buffer size (each list stops adding entries before its closers would no longer fit).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "text_xlate.h"
#include "text_xlate_internal.h"

namespace xlate {
namespace {

// The length of the well-formed UTF-8 sequence at i, 2 to 4, or 0 if there is none. ASCII also
// gives 0, so quoted handles it before asking.
size_t utf8_sequence(const std::string &t, size_t i) {
    const uint8_t b = (uint8_t)t[i];
    size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (!n || i + n > t.size()) return 0;
    for (size_t k = 1; k < n; k++)
        if (((uint8_t)t[i + k] & 0xC0) != 0x80) return 0;
    const uint8_t b1 = (uint8_t)t[i + 1];
    // Limits on the second byte do the work of a full decode: they shut out overlong forms (E0 80,
    // F0 80), surrogates (ED A0) and values above U+10FFFF (F4 90).
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
        return 0;
    return n;
}

// A JSON string of text: quotation marks, backslashes and control characters escaped; a byte that
// is not UTF-8 becomes U+FFFD.
std::string quoted(const std::string &t) {
    std::string out = "\"";
    for (size_t i = 0; i < t.size();) {
        const uint8_t b = (uint8_t)t[i];
        if (b == '"' || b == '\\') {
            out += '\\';
            out += (char)b;
            i++;
        } else if (b < 0x20 || b == 0x7F) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", b);
            out += u;
            i++;
        } else if (b < 0x80) {
            out += (char)b;
            i++;
        } else if (size_t n = utf8_sequence(t, i)) {
            out.append(t, i, n);
            i += n;
        } else {
            // Only one byte is passed over, so the scan picks up again at the next: E3 81 41 gives
            // two replacement characters and then A.
            out += "\\ufffd";
            i++;
        }
    }
    return out + "\"";
}

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "\"%08" PRIx32 "\"", v);
    return b;
}

const char *boolean(bool v) { return v ? "true" : "false"; }

// An array of elements, each added only while at least `reserve` bytes of the buffer remain and
// it fits with the closing bracket.
struct ListWriter {
    std::string &out;
    size_t size;       // the buffer, with its terminating zero
    size_t reserve;
    bool first = true;
    bool full = false;
    // False means that the element was left out and the list is over; full then refuses shorter
    // ones too, so the output is an unbroken run from the start of the list.
    bool add(const std::string &element) {
        if (full) return false;
        // Guards the unsigned subtraction when the text is already longer than the buffer.
        const size_t remaining = size > out.size() ? size - out.size() : 0;
        // The 2 stands for the closing bracket and the terminating zero. With a size of 600 and a
        // reserve of 512, the list ends once the text is longer than 88 bytes, even if the next
        // element would fit.
        if (remaining < reserve || out.size() + (first ? 0 : 1) + element.size() + 2 > size) return !(full = true);
        if (!first) out += ',';
        out += element;
        first = false;
        return true;
    }
};

std::string capture_record(uint64_t hash, const Captured &c) {
    // The longest head, with a 20-digit count and a 5-digit len, is 150 characters, so it is not
    // cut short.
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"hash\":\"%016" PRIx64 "\",\"addr\":%s,\"pc\":%s,\"ra\":%s,\"len\":%u,\"count\":%" PRIu64
                  ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                  hash, hex8(c.addr).c_str(), hex8(c.pc).c_str(), hex8(c.ra).c_str(), (unsigned)c.len, c.count,
                  c.term == TERM_FFFF ? "ffff" : "nul", boolean(c.translated));
    std::string r = head;
    // len reports the full record length, but only the first kCaptureBytes bytes were kept, so hex
    // may show fewer bytes than len says.
    const size_t n = c.len < kCaptureBytes ? c.len : kCaptureBytes;
    for (size_t i = 0; i < n; i++) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", c.bytes[i]);
        r += b;
    }
    return r + "\"}";
}

std::string stats(const XlateState &s) {
    size_t glyph_patched = 0, inplace_done = 0;
    uint64_t vram_applied = 0;
    // patched and done are flags, so their sums count entries; applied is a counter in each patch,
    // and its sum is a total of applications.
    for (const GlyphLabel &g : s.glyph_labels) glyph_patched += g.patched;
    for (const MsgInplace &m : s.msg_inplace) inplace_done += m.done;
    for (const VramPatch &p : s.vram_patches) vram_applied += p.applied;
    char tail[512];
    std::snprintf(tail, sizeof tail,
                  ",\"apply\":%u,\"capture\":%u,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%" PRIu64
                  ",\"hits\":%" PRIu64 ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%u"
                  ",\"vram_patches\":%zu,\"vram_applied\":%" PRIu64
                  ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%u}",
                  (unsigned)s.apply_armed.load(), (unsigned)s.capture_on.load(), s.table.size(), s.inv.size(),
                  s.calls.load(), s.hits.load(), s.glyph_labels.size(), glyph_patched, s.glyph_pending.load(),
                  s.vram_patches.size(), vram_applied, s.msg_inplace.size(), inplace_done,
                  s.msg_inplace_pending.load());
    // The language name has no fixed length, so it is joined as a string and kept out of the tail
    // buffer.
    return "{\"lang\":" + quoted(s.lang) + tail;
}

void vpatch(XlateState &s, std::string &out, size_t size) {
    // This command acts as well as reports: with applying armed it runs the patch pass first,
    // under the lock the caller holds, so the applied counts below are read after that pass.
    const int now = s.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    out = "{\"applied_now\":" + std::to_string(now) + ",\"patches\":[";
    ListWriter list{out, size > 2 ? size - 2 : 0, 160};   // "]}"
    for (const VramPatch &p : s.vram_patches) {
        char e[160];
        std::snprintf(e, sizeof e, "{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}", p.x, p.y, p.w,
                      p.h, p.applied);
        if (!list.add(e)) break;
    }
    out += "]}";
}

void glyphs(const XlateState &s, std::string &out, size_t size) {
    out = "[";
    // Label texts have no length limit, so here the fit test in add matters besides the reserve. A
    // label that does not fit ends the list.
    ListWriter list{out, size, 256};
    for (const GlyphLabel &g : s.glyph_labels) {
        const std::string e = "{\"addr\":" + hex8(g.addr) + ",\"width\":" + std::to_string(g.width) +
                              ",\"patched\":" + boolean(g.patched) + ",\"en\":" + quoted(g.text) + "}";
        if (!list.add(e)) break;
    }
    out += "]";
}

void captures(const XlateState &s, std::string &out, size_t size, bool todo_only) {
    out = "[";
    // A record takes at most 150 + 192 + 2 = 344 characters, so whenever the reserve of 512 is
    // still free the next one fits.
    ListWriter list{out, size, 512};
    // The map is unordered, so the records come in no useful order, and a small buffer shows an
    // arbitrary part of them.
    for (const auto &kv : s.inv) {
        if (todo_only && kv.second.translated) continue;
        if (!list.add(capture_record(kv.first, kv.second))) break;
    }
    out += "]";
}

}  // namespace
}  // namespace xlate

using namespace xlate;

int text_xlate_debug_json(const char *command, char *out, int size) {
    if (!out || size <= 0) return 0;
    XlateState &s = xl_state();
    const std::string cmd = command ? command : "stats";
    const size_t cap = (size_t)size;
    std::string json;
    bool reloaded = false;
    {
        // Held while the reply is built, since the tables and the inventory are walked here and
        // captures add to the inventory under the same mutex.
        std::lock_guard<std::mutex> lock(s.mtx);
        if (cmd == "reload") {
            load_tables_locked();
            json = "{\"reloaded\":true,\"entries\":" + std::to_string(s.table.size()) + "}";
            reloaded = true;
        } else if (cmd == "stats") {
            json = stats(s);
        } else if (cmd == "vpatch") {
            vpatch(s, json, cap);
        } else if (cmd == "glyph") {
            glyphs(s, json, cap);
        } else {
            captures(s, json, cap, cmd == "todo");
        }
    }
    // A reload can change the flags that the dispatch hook follows. The hook is synced once the
    // lock above is released.
    if (reloaded) sync_dispatch_hook();
    // A reply without lists that does not fit is the empty form of its kind.
    if (json.size() + 1 > cap) json = json[0] == '[' ? "[]" : "{}";
    // Even the empty form needs 3 bytes with its zero, so a buffer of 1 or 2 gets an empty string.
    // After this the copy below always fits.
    if (json.size() + 1 > cap) json.clear();
    std::memcpy(out, json.c_str(), json.size() + 1);
    return (int)json.size();
}
