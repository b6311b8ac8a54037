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

// The whole file into `bytes`. False with *err (when given) "cannot open <path>", "archive is
// too large" (above kModFileMaxBytes; every caller gets this text) or "cannot read <path>".
bool read_file(const std::filesystem::path &path, std::vector<unsigned char> &bytes, std::string *err);

// 1 to 512 bytes, no leading '/' or '\', no drive prefix ("D:"), and after normalisation (with
// '\' a separator like '/') no empty, "." or ".." component.
bool safe_archive_name(const std::string &name);

}  // namespace PSXZorvekV4
