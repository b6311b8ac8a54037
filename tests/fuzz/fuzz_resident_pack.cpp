// Resident pack files from the cache, which another process or a person can change: each input
// is loaded as a pack file for the key and file count its own header names (so that the checks
// past the header are reached), and every file and derived blob of an accepted pack is read
// whole through the queries, so that a bound past the data area is found.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mod_resident_pack.h"

namespace {
uint32_t s_sink;

void read_all(const uint8_t *p, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) s_sink += p[i];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace PSXZorvekV4;
    if (size < 56) return 0;
    ResidentDigest key;
    std::memcpy(key.data(), data + 24, 32);
    const uint32_t count = (uint32_t)data[12] | (uint32_t)data[13] << 8 | (uint32_t)data[14] << 16 | (uint32_t)data[15] << 24;
    PSXResidentPack pack;
    if (!resident_load_bytes(data, size, key, count, pack)) return 0;
    if (pack.files.size() != count || pack.lba_order.size() != count) std::abort();
    for (uint32_t i = 0; i < psx_resident_file_count(&pack); i++) {
        uint32_t length = 0, padded = 0, file = 0;
        const uint8_t *bytes = psx_resident_file(&pack, i, &length, &padded);
        if (!bytes || length > padded || padded % 2048) std::abort();
        read_all(bytes, padded);
        const uint32_t lba = psx_resident_file_lba(&pack, i);
        for (uint32_t s = 0; s < padded / 2048 && s < 4; s++) {
            const uint8_t *sector = psx_resident_find_lba(&pack, lba + s, 2048, &file);
            if (sector) read_all(sector, 2048);
        }
    }
    for (uint32_t i = 0; i < psx_resident_derived_count(&pack); i++) {
        uint32_t blob = 0;
        const uint8_t *bytes = psx_resident_derived(&pack, i, nullptr, nullptr, nullptr, &blob);
        if (!bytes && blob) std::abort();
        read_all(bytes, blob);
    }
    return 0;
}
