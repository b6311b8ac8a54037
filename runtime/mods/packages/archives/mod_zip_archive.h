// The ZIP archives mod packages come in: the central directory walked into entry records, and
// one file entry's data checked and expanded, all in memory. Only what a package archive needs
// is read: one disk, no ZIP64, no encryption, stored and DEFLATE entries; the central
// directory's sizes govern and data descriptors are never read. Every bound is computed in 64
// bits, so no 32-bit field of the archive can wrap a check. No state; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

constexpr uint64_t kZipMaxEntries = 4096;
constexpr uint64_t kZipMaxExpandedBytes = uint64_t(256) << 20;  // all entries' declared sizes together

// One central directory record, in the directory's order.
struct ArchiveEntry {
    std::string name;  // as stored, every '\' turned into '/'; a directory keeps its trailing '/'
    uint16_t method = 0;  // 0 stored, 8 DEFLATE
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;  // the name ends in '/'
};

// Walks the central directory of `archive` (the whole file) into `entries`. False with *err
// (when given) at the first fault: "not a ZIP archive", "ZIP end record is missing", "ZIP
// central directory is invalid", "archive root does not contain manifest.toml" (no entries),
// "ZIP entry record is invalid", "encrypted ZIP entries are not supported", "ZIP compression
// method is not supported", "ZIP entry name is truncated", "unsafe ZIP path: <name>" or
// "expanded archive exceeds the size limit". A name is unsafe when safe_archive_name refuses it
// (a directory's without its last '/'), or when it holds a NUL byte or is not UTF-8.
bool zip_read_entries(const std::vector<unsigned char> &archive, std::vector<ArchiveEntry> &entries,
                      std::string *err);

// The data of a file entry: its local header checked, the payload taken as it is (stored) or
// inflated into `scratch` (DEFLATE), and its CRC-32 checked. *data and *size then name the
// bytes, inside `archive` or `scratch`. False with *err (when given) "ZIP local entry is
// invalid", "ZIP entry payload is invalid", "stored ZIP entry has inconsistent size", "cannot
// inflate ZIP entry: <name>" or "ZIP entry checksum failed: <name>".
bool zip_entry_data(const std::vector<unsigned char> &archive, const ArchiveEntry &entry,
                    std::vector<unsigned char> &scratch, const unsigned char **data, size_t *size, std::string *err);

// Where a safe entry name leads inside the extraction folder, as a relative path: "." and empty
// components dropped, ".." taking the one before it away ("a/./b", "a//b" and "a/x/../b" all
// lead to a/b).
std::filesystem::path zip_entry_path(const std::string &name);

}  // namespace PSXZorvekV4
