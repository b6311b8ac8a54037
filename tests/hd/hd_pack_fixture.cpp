/*
 * Converts tracking states between structs and their little-endian "HDT1" bytes, and builds key
 * names and packs for the tests. One pair of helpers reads and writes integers low byte first, so
 * parser and writer must list the fields in the same order and widths. A live pack is read by
 * saving its state and parsing the saved block. The writer checks nothing, which lets tests build
 * states that a pack must refuse.
 */
#include "hd_pack_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
// Moves *pos past the value and checks no bounds, so the caller must first know that the bytes are
// there. The bytes 34 12 give 0x1234.
uint64_t take(const uint8_t *p, size_t *pos, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)p[*pos + i] << (8 * i);
    *pos += (size_t)bytes;
    return v;
}
void put(std::string &s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s.push_back((char)(v >> (8 * i)));
}
}  // namespace

bool hd_test_parse_tracking(const uint8_t *data, size_t size, HdTestTracking *out) {
    // The fixed header is 24 bytes: magic 4, version 4, next serial 8, upload count 8. The version
    // is stepped over unread.
    if (size < 24 || std::string((const char *)data, 4) != "HDT1") return false;
    size_t pos = 8;
    out->next_serial = take(data, &pos, 8);
    const uint64_t count = take(data, &pos, 8);
    out->uploads.clear();
    for (uint64_t n = 0; n < count; n++) {
        // An upload's fixed part is 8 + 4 + 2 + 2 + 4 = 20 bytes. pos never passes size, so the
        // subtraction cannot wrap.
        if (size - pos < 20) return false;
        HdTestUpload u;
        u.serial = take(data, &pos, 8);
        u.hash = (uint32_t)take(data, &pos, 4);
        u.width = (uint16_t)take(data, &pos, 2);
        u.height = (uint16_t)take(data, &pos, 2);
        const uint64_t fragments = take(data, &pos, 4);
        // A fragment is six 16-bit values, 12 bytes: with 30 bytes left, 2 fit and a count of 3
        // ends the parse before take reads past the block.
        if ((size - pos) / 12 < fragments) return false;
        for (uint64_t k = 0; k < fragments; k++) {
            HdTestFragment f;
            f.x = (uint32_t)take(data, &pos, 2), f.y = (uint32_t)take(data, &pos, 2);
            f.w = (uint32_t)take(data, &pos, 2), f.h = (uint32_t)take(data, &pos, 2);
            f.src_x = (uint32_t)take(data, &pos, 2), f.src_y = (uint32_t)take(data, &pos, 2);
            u.fragments.push_back(f);
        }
        out->uploads.push_back(u);
    }
    // Bytes left over fail the parse too, though out is already filled by then.
    return pos == size;
}

bool hd_test_tracking(const HdTexturePack *pack, HdTestTracking *out) {
    void *block = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(pack, &block, &size)) return false;
    const bool ok = hd_test_parse_tracking((const uint8_t *)block, size, out);
    // The saved block belongs to the caller; the parse has copied what it needs.
    std::free(block);
    return ok;
}

std::string hd_test_tracking_bytes(uint64_t next_serial, const std::vector<HdTestUpload> &uploads) {
    std::string s = "HDT1";
    put(s, 1, 4);
    put(s, next_serial, 8);
    put(s, uploads.size(), 8);
    for (const HdTestUpload &u : uploads) {
        put(s, u.serial, 8);
        put(s, u.hash, 4);
        put(s, u.width, 2);
        put(s, u.height, 2);
        put(s, u.fragments.size(), 4);
        for (const HdTestFragment &f : u.fragments)
            for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) put(s, v, 2);
    }
    return s;
}

std::string hd_test_key_name(uint32_t hash, uint32_t palette) {
    char name[64];
    if (palette == 0xFFFFFFFFu) std::snprintf(name, sizeof name, "%08x-index.png", hash);
    else std::snprintf(name, sizeof name, "%08x-%08x.png", hash, palette);
    return name;
}

HdTexturePack *hd_test_create_pack(const std::filesystem::path &root) {
    HdTexturePack *pack = nullptr;
    char err[256] = "";
    // ADD_FAILURE marks the test as failed but does not leave it, so callers can still receive
    // null.
    if (!hd_texture_pack_create(root.string().c_str(), &pack, err, sizeof err)) ADD_FAILURE() << "pack: " << err;
    return pack;
}
