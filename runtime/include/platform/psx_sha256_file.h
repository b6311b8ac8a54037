// Publishing a file that another process or a later start reads, and the SHA-256 of a file of
// any size in constant memory. Both reentrant; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// Writes data byte for byte to a temporary file beside destination and moves it over the
// destination. False with *error (when given) set to "destination has no filename",
// "temporary write failed" or "atomic replace failed"; the destination is then untouched
// and no temporary file is left.
bool atomic_write_file(const std::filesystem::path &destination, std::string_view data, std::string *error);

}  // namespace psx

enum PsxFileHashResult {
    PSX_FILE_HASH_OK = 0,
    PSX_FILE_HASH_OPEN_FAILED = 1,
    PSX_FILE_HASH_READ_FAILED = 2,
};

// SHA-256 of the whole file read in 1 MiB blocks; a PsxFileHashResult. digest is valid on 0.
int psx_sha256_file(const std::filesystem::path &path, uint8_t digest[32]);
