// CHD images rewritten for tests of hostile files: the hunk map of a version 5 CHD with a
// compressed map, read through libchdr and written back in the file's own coding, and the same
// image as a version 4 file, so a test can hand the reader a map entry of its choosing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One decoded map entry: the hunk's coding (0-3 a codec slot, 4 stored, 5 copy of the hunk
// `offset`, 6 from the parent), its stored length and offset, and the CRC-16 of its bytes.
struct ChdMapEntry {
    uint8_t type;
    uint32_t length;
    uint64_t offset;
    uint16_t crc;
};

// The map of the CHD at `path`; empty when libchdr does not open it or its map is not compressed.
std::vector<ChdMapEntry> chd_test_read_map(const std::string &path);

// `image` with its map replaced by `entries`, appended at the end of the file with a correct CRC.
// Stored hunks follow one another from the first one's offset, as the coding holds them.
std::string chd_test_with_map(const std::string &image, const std::vector<ChdMapEntry> &entries);

// The version 5 CHD at `path` as a version 4 file with no codec: header, a map of 16 bytes a
// hunk at byte kChdV4MapOffset (offset, CRC, 24-bit length, type: 2 = stored), its end cookie,
// the metadata, then every hunk as libchdr decodes it. Empty when libchdr cannot read it.
constexpr size_t kChdV4MapOffset = 108;
std::string chd_test_as_v4(const std::string &path);
