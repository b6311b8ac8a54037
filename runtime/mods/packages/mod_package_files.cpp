// Reading package files whole or hashing them, and package-relative names that cannot leave the package.
#include "mod_package_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_file_claim.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {

constexpr size_t kHugePageBytes = size_t(2) << 20;

void reserve_large_buffer(std::vector<unsigned char> &bytes, size_t size) {
    if (size < 2 * kHugePageBytes || bytes.capacity() >= size) {
        bytes.reserve(size);
        return;
    }
    std::vector<unsigned char>().swap(bytes);
    bytes.reserve(size);
    const uintptr_t start = ((uintptr_t)bytes.data() + kHugePageBytes - 1) & ~(uintptr_t)(kHugePageBytes - 1);
    const uintptr_t end = ((uintptr_t)bytes.data() + size) & ~(uintptr_t)(kHugePageBytes - 1);
    if (end > start) madvise((void *)start, end - start, MADV_HUGEPAGE);
}

namespace {

// Opens a regular file no larger than `limit`; *fd is -1 unless the result is ok.
ModFileRead open_bounded(const std::filesystem::path &path, uintmax_t limit, int *fd, size_t *size) {
    *fd = psx_file_open_regular(path.c_str(), O_RDONLY);
    if (*fd < 0) return errno == EINVAL ? ModFileRead::not_regular : ModFileRead::cannot_open;
    struct stat st;
    if (fstat(*fd, &st) != 0 || st.st_size < 0 || (uintmax_t)st.st_size > limit) {
        close(*fd);
        *fd = -1;
        return ModFileRead::too_large;
    }
    *size = (size_t)st.st_size;
    return ModFileRead::ok;
}

// Reads exactly n bytes; false on an error or when the file ends first (it shrank).
bool read_exactly(int fd, unsigned char *out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return true;
}

bool read_failed(ModFileRead r, const std::filesystem::path &path, std::string *err) {
    if (err) {
        if (r == ModFileRead::too_large) *err = "archive is too large";
        else if (r == ModFileRead::cannot_read) *err = "cannot read " + path.string();
        else *err = "cannot open " + path.string();
    }
    return false;
}

}  // namespace

ModFileRead read_file_bounded(const std::filesystem::path &path, uintmax_t limit, std::vector<unsigned char> &bytes) {
    int fd;
    size_t size = 0;
    const ModFileRead opened = open_bounded(path, limit, &fd, &size);
    if (opened != ModFileRead::ok) return opened;
    reserve_large_buffer(bytes, size);
    bytes.resize(size);
    const bool whole = read_exactly(fd, bytes.data(), size);
    close(fd);
    return whole ? ModFileRead::ok : ModFileRead::cannot_read;
}

bool read_file(const std::filesystem::path &path, std::vector<unsigned char> &bytes, std::string *err) {
    const ModFileRead r = read_file_bounded(path, kModFileMaxBytes, bytes);
    return r == ModFileRead::ok || read_failed(r, path, err);
}

bool hash_file(const std::filesystem::path &path, uint8_t digest[32], uint64_t *size, std::string *err) {
    int fd;
    size_t left = 0;
    const ModFileRead opened = open_bounded(path, kModFileMaxBytes, &fd, &left);
    if (opened != ModFileRead::ok) return read_failed(opened, path, err);
    *size = left;
    // A piece that stays in the cache between the read and the hash.
    std::vector<unsigned char> piece(std::min(left, size_t(256) << 10));
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    while (left > 0) {
        const size_t n = std::min(left, piece.size());
        if (!read_exactly(fd, piece.data(), n)) {
            close(fd);
            return read_failed(ModFileRead::cannot_read, path, err);
        }
        psx_sha256_update(&ctx, piece.data(), n);
        left -= n;
    }
    close(fd);
    psx_sha256_final(&ctx, digest);
    return true;
}

std::vector<std::string> normalised_name_components(const std::string &name, bool *ends_in_separator) {
    std::vector<std::string> kept;
    bool open_end = false;  // after the last separator, or the last component went
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            open_end = true;
        } else if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            open_end = true;
        } else {
            kept.push_back(part);
            open_end = false;
        }
    }
    if (ends_in_separator) *ends_in_separator = open_end;
    return kept;
}

bool safe_archive_name(const std::string &name) {
    if (name.empty() || name.size() > 512) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (name.size() > 1 && letter && name[1] == ':') return false;
    bool ends_in_separator = false;
    const std::vector<std::string> kept = normalised_name_components(name, &ends_in_separator);
    if (kept.empty() || ends_in_separator) return false;
    for (const std::string &part : kept)
        if (part == "..") return false;
    return true;
}

bool plain_folder_name(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace PSXZorvekV4
