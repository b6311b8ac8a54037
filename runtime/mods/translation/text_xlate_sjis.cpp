// Shift-JIS records in guest RAM and the three transcoders from UTF-8 table text.
#include <cstdlib>

#include "psx_memory.h"
#include "text_xlate_internal.h"

namespace xlate {
namespace {

// Full-width codes of ASCII 0x21..0x5F other than letters and digits (0: the full-width space).
constexpr uint16_t kPunct[0x60 - 0x21] = {
    0x8149, 0x8168, 0x8140, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C,
    0x8144, 0x815E,                                                              // 0x21..0x2F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                // digits
    0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197,                      // 0x3A..0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // letters
    0x816D, 0x8140, 0x816E, 0x8140, 0x8151,                                      // 0x5B..0x5F
};

constexpr uint32_t kBad = 0xFFFFFFFFu;

bool cont(const std::string &t, size_t i) { return i < t.size() && ((uint8_t)t[i] & 0xC0) == 0x80; }

bool little_endian_table() {
    static const bool on = [] {
        const char *v = std::getenv("PSX_XLATE_LE");
        return v && v[0] == '1';
    }();
    return on;
}

void put(std::vector<uint8_t> &out, uint16_t code, bool trail_first) {
    if (trail_first) {
        out.push_back((uint8_t)code);
        out.push_back((uint8_t)(code >> 8));
    } else {
        out.push_back((uint8_t)(code >> 8));
        out.push_back((uint8_t)code);
    }
}

// One character of UTF-8 at t[i]; advances i; a bad sequence is kBad and advances one byte.
uint32_t xl_utf8_next(const std::string &t, size_t &i) {
    const uint8_t b = (uint8_t)t[i];
    if (b < 0x80) {
        i++;
        return b;
    }
    if (b >= 0xC2 && b <= 0xDF && cont(t, i + 1)) {
        const uint32_t c = (uint32_t)(b & 0x1F) << 6 | ((uint8_t)t[i + 1] & 0x3F);
        i += 2;
        return c;
    }
    if (b >= 0xE0 && b <= 0xEF && cont(t, i + 1) && cont(t, i + 2)) {
        const uint32_t c = (uint32_t)(b & 0x0F) << 12 | (uint32_t)((uint8_t)t[i + 1] & 0x3F) << 6 |
                           ((uint8_t)t[i + 2] & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            i += 3;
            return c;
        }
    }
    i++;
    return kBad;
}

}  // namespace

uint16_t sj_code_for(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return (uint16_t)(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return (uint16_t)(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9') return (uint16_t)(0x824F + (c - '0'));
    if (c >= 0x21 && c <= 0x5F && kPunct[c - 0x21]) return kPunct[c - 0x21];
    return 0x8140;
}

void xl_transcode(const std::string &text, Variant variant, std::vector<uint8_t> &out) {
    out.clear();
    const bool trail_first = variant != Variant::Table || little_endian_table();
    for (size_t i = 0; i < text.size();) {
        uint32_t c = xl_utf8_next(text, i);
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        if (c == 0x0A || c == 0x0C || c == 0x0D) {
            if (variant == Variant::Table) {
                out.push_back((uint8_t)c);
            } else if (variant == Variant::Inplace) {
                out.push_back(c == 0x0A ? 0xFE : c == 0x0C ? 0x30 : 0x10);
                out.push_back(c == 0x0A ? 0xFF : 0xFC);
            } else {
                put(out, 0x8140, true);
            }
            continue;
        }
        put(out, sj_code_for(c), trail_first);
    }
}

}  // namespace xlate

using namespace xlate;

bool sj_read_record(const uint8_t *ram, uint32_t address, uint8_t *out, size_t *len, uint8_t *term) {
    if (!ram || !xl_in_ram(address)) return false;
    const uint32_t size = g_psx_ram_size;
    uint32_t off = xl_ram_offset(address);
    if (!sj_first_byte_textish(ram[off])) return false;
    size_t n = 0;
    unsigned pairs = 0, units = 0;
    uint8_t t;
    for (;;) {
        if (off >= size) {
            t = TERM_NUL;
            break;
        }
        const uint8_t b = ram[off];
        if (b == 0) {
            t = TERM_NUL;
            break;
        }
        if (b == 0xFF && off + 1 < size && ram[off + 1] == 0xFF) {
            t = TERM_FFFF;
            break;
        }
        if (n >= 512) return false;   // 512 source bytes without a terminator
        if (sj_lead(b) && off + 1 < size && sj_trail(ram[off + 1])) {
            if (n + 2 > 512) return false;
            out[n++] = b;
            out[n++] = ram[off + 1];
            off += 2;
            pairs++;
            units++;
            continue;
        }
        out[n++] = b;
        off++;
        if (sj_kana(b) || sj_ascii(b)) units++;
    }
    if (pairs < 2 && units < 3) return false;
    *len = n;
    *term = t;
    return true;
}

bool sj_capture_worthy(const uint8_t *bytes, size_t len) {
    if (len <= 3) return false;
    size_t pairs = 0, common = 0, kana = 0;
    for (size_t i = 0; i < len;) {
        const uint8_t b = bytes[i];
        if (sj_lead(b) && i + 1 < len && sj_trail(bytes[i + 1])) {
            const uint8_t t = bytes[i + 1];
            pairs++;
            if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) common++;
            if (b == 0x83 || (b == 0x82 && t > 0x4E)) kana++;
            i += 2;
        } else {
            i++;
        }
    }
    return kana >= 2 && 5 * common >= 4 * pairs && 4 * common >= len;
}

void sj_transcode(const char *utf8, std::vector<uint8_t> &out) {
    xl_transcode(utf8 ? std::string(utf8) : std::string(), Variant::Table, out);
}
