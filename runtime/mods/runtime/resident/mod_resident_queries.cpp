// What plug-ins read of a resident pack: file bytes by index or by disc sector, derived blobs,
// stock flags, and a digest check of guest memory ranges.
#include <algorithm>
#include <cstring>

#include "mod_resident_pack.h"
#include "psx_hex.h"
#include "psx_mod_plugin_api.h"
#include "psx_sha256.h"

using namespace PSXZorvekV4;

// Kept for plug-ins linked into the program, which serve disc reads from their packs.
uint32_t psx_resident_file_count(const PSXResidentPack *pack) { return pack ? (uint32_t)pack->files.size() : 0; }

// Kept for plug-ins: a file's whole sectors by index.
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size, uint32_t *padded_size) {
    if (!pack || index >= pack->files.size()) return nullptr;
    const ResidentFileRec &f = pack->files[index];
    if (size) *size = f.size;
    if (padded_size) *padded_size = f.padded_size;
    return resident_blob_bytes(*pack, f.blob);
}

// Kept for plug-ins: where a file starts on the disc.
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

// Kept for plug-ins: 1 when a file matched its listed digest.
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

// Kept for plug-ins: how many files did not.
uint32_t psx_resident_modified_files(const PSXResidentPack *pack) { return pack ? pack->modified : 0; }

// Kept for plug-ins: the sector's bytes when the read lies inside one file.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t count, uint32_t *file) {
    if (!pack || pack->lba_order.empty()) return nullptr;
    const std::vector<uint32_t> &order = pack->lba_order;
    const auto after = std::upper_bound(order.begin(), order.end(), lba,
                                        [&](uint32_t want, uint32_t i) { return want < pack->files[i].lba; });
    if (after == order.begin()) return nullptr;
    const uint32_t index = *(after - 1);
    const ResidentFileRec &f = pack->files[index];
    const uint64_t offset = (uint64_t)(lba - f.lba) * 2048;
    if (offset > f.padded_size || f.padded_size - offset < count) return nullptr;
    if (file) *file = index;
    return resident_blob_bytes(*pack, f.blob) + offset;
}

// Kept for plug-ins: the derived blobs.
uint32_t psx_resident_derived_count(const PSXResidentPack *pack) { return pack ? (uint32_t)pack->derived.size() : 0; }

// Kept for plug-ins: one derived blob with its record.
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, uint32_t *tag,
                                    uint8_t key[16], uint32_t *size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const ResidentDerivedRec &d = pack->derived[index];
    if (file) *file = d.file;
    if (tag) *tag = d.tag;
    if (key) std::memcpy(key, d.key, 16);
    if (size) *size = pack->blobs[d.blob].size;
    return resident_blob_bytes(*pack, d.blob);
}

// Kept for plug-ins: whether guest memory still holds what a pack was derived from.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count, const char *expected) {
    if (count == 0 || !ranges || !expected) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t piece[256];
    for (uint32_t r = 0; r < count; r++) {
        if (ranges[r].end < ranges[r].first) return 0;
        for (uint32_t at = ranges[r].first; at < ranges[r].end;) {
            const uint32_t n = std::min<uint32_t>(sizeof piece, ranges[r].end - at);
            for (uint32_t i = 0; i < n; i++) piece[i] = psx_mod_read_byte(at + i);
            psx_sha256_update(&ctx, piece, n);
            at += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_hex_string(digest, sizeof digest) == expected;
}
