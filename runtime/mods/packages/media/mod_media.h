// Donor media: files of the player's own collection that a feature resource declares with a
// format, an exact size and a SHA-256, loaded once per resolution and shared, never copied, by
// the plan that holds them.
//
//   "psx-disc"   the data track's user data, 2048 bytes per sector from LBA 0
//   "psx-mode2"  the data track's raw sectors without sync and header, 2336 bytes each from LBA 0
//   "file"       the file's bytes
//   "n64-rom"    a cartridge image, in big-endian byte order whatever order the file has
//
// The data track of a disc image runs from LBA 0 up to the pregap of track 2, or over the whole
// image when it has one track; track 1 must be a data track starting at LBA 0. Disc formats open
// through the disc reader: cue sheets, CHD and single image files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

// Declared-size limits: 450000 sectors of 2336 bytes for "psx-mode2", 512 MiB for the others.
constexpr uint64_t kModMode2DonorMaxBytes = 1051200000;
constexpr uint64_t kModDonorMaxBytes = 536870912;

// Loads `file` in the form `format` names and checks its size and lowercase SHA-256 text (of the
// bytes as loaded, after an N64 image's byte order is normalised). On success `out` holds the
// bytes; on failure `out` is empty and *error (when given) holds the reason. The size and the
// hash text are judged before anything is allocated, and the image must prove the declared size
// before the buffer is taken. Never throws.
bool load_mod_media(const std::filesystem::path &file, const std::string &format, uint64_t size,
                    const std::string &sha256, std::shared_ptr<const std::vector<uint8_t>> &out, std::string *error);

// The files of a loaded "psx-mode2" donor's ISO 9660 volume. Does not own the bytes. Every
// length and extent inside them is checked against the donor before it is used; a directory
// or file sector of Form 2 ends the search. Fails only by its results.
struct ModMode2Disc {
    const uint8_t *data = nullptr;
    size_t size = 0;

    // The file's first sector and byte length; both 0 unless found. Components split at '/'
    // and '\', compared without case; "." and ".." are refused.
    bool find(const std::string &path, uint32_t &lba, uint32_t &size) const;
    // The whole file (at most 16 MiB); `out` is emptied first and stays empty on failure.
    bool read(const std::string &path, std::vector<uint8_t> &out) const;
};

}  // namespace PSXZorvekV4
