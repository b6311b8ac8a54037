/*
 * Reads the hunk map of a CHD image and builds changed images in memory: the same file with a new
 * map, or its content laid out as version 4. A test takes the entries from chd_test_read_map,
 * edits some and passes them with the image bytes to chd_test_with_map, which packs them as a bit
 * stream behind the file and points the header there. chd_test_as_v4 works from the path alone and
 * decodes the hunks through libchdr. Big-endian fields go through get_be and put_be.
 */
#include "chd_map_writer.h"

#include <libchdr/chd.h>

#include <fstream>
#include <iterator>

namespace {

uint64_t get_be(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

// Overwrites in place, so b must already reach at + bytes; higher bytes of v are dropped. 19584 in
// 3 bytes becomes 00 4C 80.
void put_be(std::string &b, size_t at, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--, v >>= 8) b[at + i] = (char)(v & 0xFF);
}

// CRC-16, polynomial 0x1021, initial value 0xFFFF, most significant bit first.
uint16_t map_crc16(const std::string &data) {
    uint16_t crc = 0xFFFF;
    for (unsigned char c : data) {
        crc ^= (uint16_t)(c << 8);
        for (int b = 0; b < 8; b++) crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Packs values most significant bit first. When used is 0 the last byte is full or there is none
// yet, so the next bit starts a new one: put(4, 4) twice gives the single byte 0x44.
struct BitWriter {
    std::string bytes;
    int used = 0;  // bits of the last byte taken
    void put(uint64_t v, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            if (used == 0) bytes.push_back('\0');
            if ((v >> i) & 1) bytes.back() = (char)(bytes.back() | (0x80 >> used));
            used = (used + 1) % 8;
        }
    }
};

constexpr int kFieldBits = 24;  // lengths, copies and parent units

}  // namespace

std::vector<ChdMapEntry> chd_test_read_map(const std::string &path) {
    std::vector<ChdMapEntry> map;
    chd_file *chd = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) return map;
    const chd_header *h = chd_get_header(chd);
    // A version 5 map has 12-byte entries when it is compressed; other layouts would be misread
    // below, so they give an empty result.
    if (h && h->version == 5 && h->mapentrybytes == 12 && h->rawmap)
        for (uint32_t i = 0; i < h->hunkcount; i++) {
            const uint8_t *e = h->rawmap + (size_t)i * 12;
            // Row layout: type in byte 0, length in 1-3, offset in 4-9, CRC in 10-11.
            // chd_test_with_map builds the same rows.
            map.push_back({e[0], (uint32_t)get_be(e + 1, 3), get_be(e + 4, 6), (uint16_t)get_be(e + 10, 2)});
        }
    chd_close(chd);
    return map;
}

std::string chd_test_with_map(const std::string &image, const std::vector<ChdMapEntry> &entries) {
    const auto *h = reinterpret_cast<const uint8_t *>(image.data());
    const uint32_t hunk_bytes = (uint32_t)get_be(h + 56, 4);
    const uint64_t old_map = get_be(h + 40, 8);
    // The old map's own header holds the first hunk's offset in bytes 4-9.
    const uint64_t first = get_be(h + old_map + 4, 6);

    BitWriter bits;
    for (int i = 0; i < 16; i++) bits.put(4, 4);  // every coding 4 bits long: code = value
    // The codings of all hunks come before the fields of any, hence two passes over the entries.
    for (const ChdMapEntry &e : entries) bits.put(e.type, 4);
    std::string decoded;  // the map as libchdr decodes it, for the CRC
    uint64_t at = first;
    // Offsets of types 0 to 4 are not stored but summed from the lengths, so a changed length
    // moves every later hunk that has data. Copies and parent hunks add nothing to the sum.
    for (const ChdMapEntry &e : entries) {
        uint32_t length = 0;
        uint64_t offset = at;
        uint16_t crc = 0;
        if (e.type <= 3) {
            bits.put(e.length, kFieldBits);
            bits.put(e.crc, 16);
            length = e.length, crc = e.crc;
        } else if (e.type == 4) {
            // A stored hunk has the full hunk size, so its length is left out of the bit stream.
            bits.put(e.crc, 16);
            length = hunk_bytes, crc = e.crc;
        } else if (e.type == 5 || e.type == 6) {
            // The stream keeps 24 bits of the target but the row below keeps 48, so a larger
            // target would break the CRC.
            bits.put(e.offset, kFieldBits);
            offset = e.offset;
        }
        at += length;
        std::string row(12, '\0');
        row[0] = (char)e.type;
        put_be(row, 1, length, 3);
        put_be(row, 4, offset, 6);
        put_be(row, 10, crc, 2);
        decoded += row;
    }

    std::string out = image;
    std::string map_header(16, '\0');
    put_be(map_header, 0, bits.bytes.size(), 4);
    put_be(map_header, 4, first, 6);
    put_be(map_header, 10, map_crc16(decoded), 2);
    map_header[12] = kFieldBits;
    map_header[13] = kFieldBits;
    map_header[14] = kFieldBits;
    // The new map starts where the image ends now; the old one stays in the file, no longer
    // referred to.
    put_be(out, 40, out.size(), 8);
    return out + map_header + bits.bytes;
}

std::string chd_test_as_v4(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string v5((std::istreambuf_iterator<char>(in)), {});
    chd_file *chd = nullptr;
    if (v5.size() < 124 || chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) return {};
    const chd_header *h = chd_get_header(chd);
    const uint32_t hunks = h->hunkcount, hunk_bytes = h->hunkbytes;

    std::string meta;  // the chain re-linked at its new place
    // One slot more than there are hunks, for the end cookie.
    const size_t meta_at = kChdV4MapOffset + ((size_t)hunks + 1) * 16;
    for (uint64_t at = get_be(reinterpret_cast<const uint8_t *>(v5.data()) + 48, 8); at != 0;) {
        const auto *e = reinterpret_cast<const uint8_t *>(v5.data()) + at;
        const uint64_t next = get_be(e + 8, 8);
        // The top byte of the length word holds flags, so the mask keeps the 24-bit length that
        // follows the 16-byte entry header.
        std::string entry = v5.substr(at, 16 + (get_be(e + 4, 4) & 0xFFFFFF));
        // The next entry lands right behind this one: an entry with 84 data bytes at meta_at links
        // to meta_at + 100. The last link is 0.
        put_be(entry, 8, next ? meta_at + meta.size() + entry.size() : 0, 8);
        meta += entry;
        at = next;
    }

    std::string out(meta_at, '\0');
    out.replace(0, 8, "MComprHD");
    put_be(out, 8, 108, 4);
    put_be(out, 12, 4, 4);
    put_be(out, 24, hunks, 4);
    put_be(out, 28, (uint64_t)hunks * hunk_bytes, 8);
    put_be(out, 36, meta.empty() ? 0 : meta_at, 8);
    put_be(out, 44, hunk_bytes, 4);
    // Fifteen letters and the terminating zero fill the 16-byte slot.
    out.replace(meta_at - 16, 16, std::string("EndOfListCookie", 16));
    out += meta;
    std::string hunk(hunk_bytes, '\0');
    for (uint32_t i = 0; i < hunks; i++) {
        if (chd_read(chd, i, hunk.data()) != CHDERR_NONE) {
            chd_close(chd);
            return {};
        }
        const size_t e = kChdV4MapOffset + (size_t)i * 16;
        // The hunk's offset is the size of the file so far, so it must be taken before the hunk is
        // appended.
        put_be(out, e, out.size(), 8);
        // The length is split, low 16 bits first and then the top 8: 19584 is stored as 4C 80 00.
        put_be(out, e + 12, hunk_bytes & 0xFFFF, 2);
        out[e + 14] = (char)(hunk_bytes >> 16);
        out[e + 15] = 2;
        out += hunk;
    }
    chd_close(chd);
    return out;
}
