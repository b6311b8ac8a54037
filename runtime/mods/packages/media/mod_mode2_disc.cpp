// Files of a "psx-mode2" donor: an ISO 9660 walk over 2336-byte sector bodies that come from
// outside, so every record, name, length and extent is held to the bytes there are.
#include <algorithm>
#include <cstring>

#include "mod_media.h"
#include "mod_media_read.h"

namespace PSXZorvekV4 {
namespace {

constexpr uint32_t kMaxExtentBytes = 16777216;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint32_t kMinRecordBytes = 34;
constexpr uint32_t kRecordNameOffset = 33;

struct Extent {
    uint32_t lba = 0;
    uint32_t length = 0;
    bool directory = false;
};

const uint8_t *sector_body(const ModMode2Disc &disc, uint32_t lba) {
    return disc.data + (size_t)lba * kDonorMode2BodyBytes;
}

bool inside_image(const ModMode2Disc &disc, const Extent &e) {
    return (uint64_t)e.lba + (e.length + uint64_t(kDonorUserBytes) - 1) / kDonorUserBytes <=
           disc.size / kDonorMode2BodyBytes;
}

std::string upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

// A record's identifier up to its version (";1"), upper-cased.
std::string record_name(const uint8_t *record) {
    std::string name((const char *)record + kRecordNameOffset, record[32]);
    return upper(name.substr(0, name.find(';')));
}

// Both byte orders of the record's extent and length agree.
bool read_record_extent(const uint8_t *record, Extent &out) {
    if (donor_le32(record + 2) != donor_be32(record + 6) || donor_le32(record + 10) != donor_be32(record + 14))
        return false;
    out = Extent{donor_le32(record + 2), donor_le32(record + 10), (record[25] & 0x02) != 0};
    return true;
}

// Looks `name` up in the directory `dir` and moves `dir` to the entry found; false when the
// search fails, also on a broken record before the name is found.
bool enter(const ModMode2Disc &disc, Extent &dir, const std::string &name) {
    if (!dir.directory || dir.length == 0 || dir.length > kMaxExtentBytes || !inside_image(disc, dir)) return false;
    for (uint32_t done = 0, lba = dir.lba; done < dir.length; done += kDonorUserBytes, lba++) {
        const uint8_t *body = sector_body(disc, lba);
        if (body[2] & kSubmodeForm2) return false;
        const uint8_t *user = body + kDonorBodyUserOffset;
        const uint32_t limit = std::min(kDonorUserBytes, dir.length - done);
        for (uint32_t at = 0; at < limit;) {
            const uint8_t *record = user + at;
            const uint32_t length = record[0];
            if (length == 0) break;  // the rest of the sector is padding
            if (length < kMinRecordBytes || at + length > limit || length < kRecordNameOffset + record[32])
                return false;
            if (record_name(record) == name) return read_record_extent(record, dir);
            at += length;
        }
    }
    return false;
}

}  // namespace

// Kept for plug-ins that read files out of their donor disc.
bool ModMode2Disc::find(const std::string &path, uint32_t &lba, uint32_t &size) const {
    lba = 0;
    size = 0;
    if (!data || this->size % kDonorMode2BodyBytes != 0 ||
        this->size < size_t(kDonorMinSectors) * kDonorMode2BodyBytes || path.empty())
        return false;
    const uint8_t *descriptor = sector_body(*this, kDonorDescriptorLba) + kDonorBodyUserOffset;
    if (!is_primary_volume_descriptor(descriptor)) return false;
    Extent at{donor_le32(descriptor + 158), donor_le32(descriptor + 166), true};
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        if (component == "." || component == ".." || !enter(*this, at, upper(component))) return false;
    }
    if (at.directory || at.length == 0 || !inside_image(*this, at)) return false;
    lba = at.lba;
    size = at.length;
    return true;
}

// Kept for plug-ins that read files out of their donor disc.
bool ModMode2Disc::read(const std::string &path, std::vector<uint8_t> &out) const {
    out.clear();
    uint32_t lba = 0, length = 0;
    if (!find(path, lba, length) || length > kMaxExtentBytes) return false;
    std::vector<uint8_t> file(length);
    for (uint32_t done = 0; done < length; done += kDonorUserBytes, lba++) {
        const uint8_t *body = sector_body(*this, lba);
        if (body[2] & kSubmodeForm2) return false;
        std::memcpy(file.data() + done, body + kDonorBodyUserOffset, std::min(kDonorUserBytes, length - done));
    }
    out.swap(file);
    return true;
}

}  // namespace PSXZorvekV4
