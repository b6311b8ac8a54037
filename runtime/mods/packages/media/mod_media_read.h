// What the donor loaders share: the bytes as they are read, hashed in the same pass, and the
// checks of an ISO 9660 primary volume descriptor (2048 bytes of user data).
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "psx_sha256.h"

namespace PSXZorvekV4 {

constexpr uint32_t kDonorRawSectorBytes = 2352;
constexpr uint32_t kDonorMode2BodyBytes = 2336;  // a raw sector after its sync and header
constexpr uint32_t kDonorUserBytes = 2048;
constexpr uint32_t kDonorBodyUserOffset = 8;  // the subheader's two copies come first
constexpr uint32_t kDonorDescriptorLba = 16;
constexpr uint32_t kDonorMinSectors = 17;  // the system area and the primary descriptor

// Reserved once, at the declared size, when the source proved that long; hashed as it fills.
struct DonorBytes {
    std::vector<uint8_t> bytes;
    PsxSha256Ctx sha;

    void start(uint64_t size);
    void hash(const uint8_t *data, size_t length) { psx_sha256_update(&sha, data, length); }
    void append(const uint8_t *data, size_t length) {
        bytes.insert(bytes.end(), data, data + length);
        hash(data, length);
    }
};

// Ends the load with `reason`, the message load_mod_media answers.
[[noreturn]] inline void donor_fail(const char *reason) { throw std::runtime_error(reason); }

// Each throws std::runtime_error with the reason the load fails.
void load_mode2_donor(const std::filesystem::path &file, uint64_t size, DonorBytes &donor);
void load_disc_donor(const std::filesystem::path &file, uint64_t size, DonorBytes &donor);

inline uint32_t donor_le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint32_t donor_be32(const uint8_t *p) {
    return (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
}

// Type 1, "CD001", version 1.
inline bool is_primary_volume_descriptor(const uint8_t *d) {
    return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1;
}
// The logical block size, 2048 in both byte orders.
inline bool has_2048_byte_blocks(const uint8_t *d) { return d[128] == 0 && d[129] == 8 && d[130] == 8 && d[131] == 0; }
// The volume space size, equal in both byte orders, covers `sectors`.
inline bool volume_covers(const uint8_t *d, uint64_t sectors) {
    return donor_le32(d + 80) == donor_be32(d + 84) && donor_le32(d + 80) >= sectors;
}

}  // namespace PSXZorvekV4
