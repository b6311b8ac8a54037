// Files inside mod packages: reading one whole under a size limit, and judging a name from a
// manifest or an archive as a path that stays inside the package folder. No state; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

// The limit of read_file: 256 MiB, that size itself accepted.
constexpr uintmax_t kModFileMaxBytes = uintmax_t(256) << 20;

// How a bounded read ended. Only a regular file (or a link to one) is opened: a FIFO or a
// device is refused without being read.
enum class ModFileRead { ok, cannot_open, not_regular, too_large, cannot_read };
ModFileRead read_file_bounded(const std::filesystem::path &path, uintmax_t limit, std::vector<unsigned char> &bytes);

// Reserves room for `size` bytes. A large buffer is taken fresh and asks for huge pages before
// it is touched: with 4 KiB pages, faulting in a buffer of hundreds of MiB costs more than
// reading the file into it. Where the system offers none, the advice changes nothing.
void reserve_large_buffer(std::vector<unsigned char> &bytes, size_t size);

// The whole file into `bytes`. False with *err (when given) "cannot open <path>", "archive is
// too large" (above kModFileMaxBytes; every caller gets this text) or "cannot read <path>".
bool read_file(const std::filesystem::path &path, std::vector<unsigned char> &bytes, std::string *err);

// The SHA-256 of the whole file and its length, with read_file's limit and messages; the file is
// read in pieces, so it never sits in memory whole.
bool hash_file(const std::filesystem::path &path, uint8_t digest[32], uint64_t *size, std::string *err);

// The components of a name after lexical normalisation ('\' a separator like '/'): empty and
// "." components go, ".." takes the one before it away (and stays when there is none).
// *ends_in_separator (when given) tells whether the name ended in a separator or its last
// component went.
std::vector<std::string> normalised_name_components(const std::string &name, bool *ends_in_separator);

// 1 to 512 bytes, no leading '/' or '\', no drive prefix ("D:"), and after normalisation no
// empty, "." or ".." component.
bool safe_archive_name(const std::string &name);

// One plain path component: not empty, ".", or "..", and without '/', '\' or a NUL byte. The
// installer and the removal join a package's id and version below "installed" only as such.
bool plain_folder_name(const std::string &name);

}  // namespace PSXZorvekV4
