// The capture JSON: one object per run of executed pages, in three page windows (the first
// 64 KiB, up to the overlay region's floor, the rest), each with the run's bytes in base64 and
// the words the interpreter ran and the dispatcher entered.
#include <cstdio>
#include <cstring>

#include "overlay_capture.h"
#include "dirty_ram.h"
#include "psx_dirty_dispatch.h"
#include "psx_memory.h"

namespace {

// Turns a view of RAM and its mark bitmaps into JSON text, and supplies the hash, the whitespace
// stripper and the page-bitmap builder that go with it. overlay_capture_json looks for runs of set
// bits in exec_pages and hands each run to put_region, which appends the bytes through put_base64
// and the word lists through put_list. The mark maps hold one bit per 4-byte word, so a page takes
// 128 map bytes, while exec_pages holds one bit per page.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void put_base64(std::string &out, const uint8_t *p, size_t n) {
    const size_t at = out.size();
    // Each started group of three bytes becomes four characters: n = 4 gives (4 + 2) / 3 * 4 = 8.
    // The string gets its full size here, so o stays valid for the whole loop.
    out.resize(at + (n + 2) / 3 * 4);
    char *o = &out[at];
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8 | p[i + 2];
        *o++ = kB64[v >> 18];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = kB64[(v >> 6) & 63];
        *o++ = kB64[v & 63];
    }
    if (i < n) {
        // One or two bytes are left. Missing bytes count as zero bits and '=' takes their places:
        // one byte gives two characters and "==", two bytes give three and "=".
        const uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < n ? (uint32_t)p[i + 1] << 8 : 0);
        *o++ = kB64[v >> 18];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

inline bool bit(const uint8_t *map, uint32_t word) { return (map[word >> 3] >> (word & 7)) & 1; }
inline bool page_set(const uint32_t *pages, uint32_t p) { return (pages[p >> 5] >> (p & 31)) & 1; }

// The words of [lo, hi) (word indices) set in map (and in also when given), each as base | offset.
void put_list(std::string &out, const uint8_t *map, const uint8_t *also, uint32_t lo, uint32_t hi, uint32_t base) {
    char item[16];
    bool first = true;
    for (uint32_t w = lo; w < hi; w++) {
        if (!map[w >> 3]) {
            // An empty map byte stands for eight words. Setting the low three bits lets the loop's
            // increment land on the next byte, so w = 0x10 goes on to 0x18.
            w |= 7;
            continue;
        }
        if (!bit(map, w) || (also && !bit(also, w))) continue;
        // Word 0x4000 is byte offset 0x10000 and prints as 0x80010000 with base 0x80000000. With
        // separator and quotes an item is at most 14 characters, which fits item with its
        // terminator.
        std::snprintf(item, sizeof item, "%s\"0x%08X\"", first ? "" : ", ", base | (w << 2));
        out += item;
        first = false;
    }
}

void put_region(std::string &out, const OverlayCaptureView &v, uint32_t first_page, uint32_t pages) {
    const uint32_t start = first_page * OVERLAY_CAPTURE_PAGE;
    const uint32_t run = pages * OVERLAY_CAPTURE_PAGE;
    // The word after the run is added when RAM has one, so a run that ends with RAM gets no guard.
    // The size field counts the guard, but the word lists stop at hi.
    const uint32_t guard = (uint64_t)start + run + 4 <= v.ram_size ? 4 : 0;
    const uint32_t lo = start >> 2, hi = (start + run) >> 2;
    // dispatch_seg is three maps of this many bytes back to back, in the order kuseg, kseg0,
    // kseg1; the same word prints with a different base for each.
    const uint32_t plane = DIRTY_RAM_PAGES * 128;
    char line[256];
    std::snprintf(line, sizeof line,
                  "  {\n    \"schema\": \"psxzorvek overlay capture v3\",\n    \"load_addr\": \"0x%08X\",\n"
                  "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"",
                  0x80000000u | (start & g_psx_ram_mask & 0x7FFFFFu), run + guard, guard);
    out += line;
    put_base64(out, v.ram + start, run + guard);
    out += "\",\n    \"executed_pcs\": [";
    put_list(out, v.exec_pc, nullptr, lo, hi, 0x80000000u);
    out += "],\n    \"dispatch_entry_pcs\": [";
    put_list(out, v.dispatch_pc, nullptr, lo, hi, 0x80000000u);
    out += "],\n    \"dispatch_entry_segments\": {\"kuseg\": [";
    put_list(out, v.dispatch_pc, v.dispatch_seg, lo, hi, 0);
    out += "], \"kseg0\": [";
    put_list(out, v.dispatch_pc, v.dispatch_seg + plane, lo, hi, 0x80000000u);
    out += "], \"kseg1\": [";
    put_list(out, v.dispatch_pc, v.dispatch_seg + 2 * plane, lo, hi, 0xA0000000u);
    out += "]},\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
    put_list(out, v.dispatch_pc, nullptr, lo, hi, 0x80000000u);
    out += "]\n  }";
}

}  // namespace

std::string overlay_capture_json(const OverlayCaptureView &v) {
    std::string out = "[\n";
    const uint32_t total = v.word_count * 32;
    const uint32_t ram_pages = v.ram_size / OVERLAY_CAPTURE_PAGE;
    const uint32_t limit = total < ram_pages ? total : ram_pages;
    uint32_t floor_page = g_overlay_region_floor / OVERLAY_CAPTURE_PAGE;
    if (floor_page > total) floor_page = total;
    // With total 512 and a floor page of 8 the bounds are 0, 16, 16, 512 and the middle window is
    // empty. Runs are cut at a bound: executed pages 15 and 16 come out as two objects.
    const uint32_t windows[4] = {0, 16 < total ? 16 : total, floor_page > 16 ? floor_page : 16, total};
    bool first = true;
    for (int w = 0; w < 3; w++) {
        const uint32_t end = windows[w + 1] < limit ? windows[w + 1] : limit;
        for (uint32_t p = windows[w]; p < end;) {
            if (!page_set(v.exec_pages, p)) {
                p++;
                continue;
            }
            uint32_t q = p;
            while (q < end && page_set(v.exec_pages, q)) q++;
            if (!first) out += ",\n";
            put_region(out, v, p, q - p);
            first = false;
            p = q;
        }
    }
    out += "\n]\n";
    return out;
}

// FNV-1a's step, xor and then multiply by the 64-bit FNV prime, so byte order counts. Empty input
// returns the start value.
uint64_t overlay_capture_signature(const void *data, size_t size) {
    const uint8_t *p = (const uint8_t *)data;
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Bytes inside a string literal are copied untouched, and escape keeps a \" from ending the
// literal. False means the input ended inside a string, with the partial text left in out. The
// output is cleared first, so it must not be the input string.
bool overlay_capture_json_compact(const std::string &in, std::string *out) {
    out->clear();
    out->reserve(in.size());
    bool string = false, escape = false;
    for (char c : in) {
        if (string) {
            out->push_back(c);
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '"') string = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') continue;
        if (c == '"') string = true;
        out->push_back(c);
    }
    return !string;
}

void overlay_capture_exec_pages(const uint8_t *exec_pc, uint32_t ram_size, uint32_t a, uint32_t b, bool widened,
                                uint32_t *pages, uint32_t word_count) {
    std::memset(pages, 0, (size_t)word_count * 4);
    if (b > ram_size) b = ram_size;
    if (a >= b) return;
    // b is exclusive: 0x11000 to 0x13000 gives pages 0x11 and 0x12, and widened makes that 0x10 to
    // 0x13. At either end of RAM there is no neighbour to add.
    uint32_t first = a / OVERLAY_CAPTURE_PAGE, last = (b - 1) / OVERLAY_CAPTURE_PAGE;
    if (widened) {
        if (a >= OVERLAY_CAPTURE_PAGE) first--;
        if ((uint64_t)(last + 1) * OVERLAY_CAPTURE_PAGE < ram_size) last++;
    }
    for (uint32_t p = first; p <= last && p < word_count * 32 && p < DIRTY_RAM_PAGES; p++) {
        const uint8_t *cells = exec_pc + (size_t)p * 128;
        uint64_t any = 0;
        for (int i = 0; i < 128; i += 8) {
            uint64_t v;
            std::memcpy(&v, cells + i, 8);
            any |= v;
        }
        if (any) pages[p >> 5] |= 1u << (p & 31);
    }
}
