// The fixed-address patches of the tables: glyph labels, in-place messages and message
// separators, written once their source bytes stand in RAM.
#include <cstring>

#include "psx_native_guard.h"
#include "text_xlate_internal.h"

namespace xlate {
namespace {

bool ram_holds(uint32_t address, const std::vector<uint8_t> &bytes) {
    return xl_range_in_ram(address, bytes.size()) &&
           std::memcmp(xl_ram_bytes() + xl_ram_offset(address), bytes.data(), bytes.size()) == 0;
}

// Written as the game's own text: the code guard takes these bytes as accepted.
void write_text(uint32_t address, const std::vector<uint8_t> &bytes) {
    xl_ram_write(address, bytes.data(), bytes.size());
    dirty_ram_text_bless(address & 0x1FFFFFFFu, bytes.data(), (uint32_t)bytes.size());
}

void pad_spaces(std::vector<uint8_t> &out, size_t limit) {
    while (out.size() + 2 <= limit) {
        out.push_back(0x40);
        out.push_back(0x81);
    }
}

}  // namespace

void glyph_label_pass() {
    XlateState &s = xl_state();
    std::lock_guard<std::mutex> lock(s.mtx);
    uint32_t pending = 0;
    std::vector<uint8_t> coded, out;
    for (GlyphLabel &g : s.glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        if (!xl_range_in_ram(g.addr, g.width) || g.src.size() > g.width || !ram_holds(g.addr, g.src)) {
            pending++;
            continue;
        }
        const size_t w = g.width & ~1u;
        xl_transcode(g.text, Variant::Glyph, coded);
        out.assign(coded.begin(), coded.begin() + (coded.size() < w ? coded.size() : w));
        pad_spaces(out, w);
        if (out.empty()) {
            pending++;
            continue;
        }
        write_text(g.addr, out);
        g.patched = 1;
    }
    s.glyph_pending = pending;
}

void msg_inplace_pass() {
    XlateState &s = xl_state();
    std::lock_guard<std::mutex> lock(s.mtx);
    uint32_t pending = 0;
    std::vector<uint8_t> out;
    for (MsgInplace &m : s.msg_inplace) {
        if (m.done || m.text.empty() || m.src.empty()) continue;
        const size_t tail = m.term == TERM_FFFF ? 2 : m.term == TERM_NUL ? 1 : 0;
        if (!xl_range_in_ram(m.addr, m.src.size() + tail) || !ram_holds(m.addr, m.src)) {
            pending++;
            continue;
        }
        xl_transcode(m.text, Variant::Inplace, out);
        while (out.size() > m.src.size()) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        if (out.empty()) {
            m.done = 1;
            continue;
        }
        // Every term pads to the source's length, so no byte of the source is left behind.
        pad_spaces(out, m.src.size());
        if (m.term == TERM_FFFF) out.insert(out.end(), {0xFF, 0xFF});
        if (m.term == TERM_NUL) out.push_back(0);
        write_text(m.addr, out);
        m.done = 1;
    }
    s.msg_inplace_pending = pending;
}

void msg_sep_pass() {
    XlateState &s = xl_state();
    std::lock_guard<std::mutex> lock(s.mtx);
    uint32_t pending = 0;
    static const std::vector<uint8_t> space = {0x40, 0x81}, sep = {0xFF, 0xFF};
    for (MsgSep &m : s.msg_seps) {
        if (m.done) continue;
        if (!ram_holds(m.addr, space)) {
            pending++;
            continue;
        }
        write_text(m.addr, sep);
        m.done = 1;
    }
    s.msg_sep_pending = pending;
}

}  // namespace xlate
