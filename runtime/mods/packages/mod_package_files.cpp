// Reading package files whole, and package-relative names that cannot leave the package.
#include "mod_package_files.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_file_claim.h"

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

ModFileRead read_file_bounded(const std::filesystem::path &path, uintmax_t limit, std::vector<unsigned char> &bytes) {
    const int fd = psx_file_open_regular(path.c_str(), O_RDONLY);
    if (fd < 0) return errno == EINVAL ? ModFileRead::not_regular : ModFileRead::cannot_open;
    struct stat st;
    ModFileRead result = ModFileRead::ok;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || (uintmax_t)st.st_size > limit) {
        result = ModFileRead::too_large;
    } else {
        reserve_large_buffer(bytes, (size_t)st.st_size);
        bytes.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                result = ModFileRead::cannot_read;  // an error, or the file shrank
                break;
            }
            got += (size_t)n;
        }
    }
    close(fd);
    return result;
}

bool read_file(const std::filesystem::path &path, std::vector<unsigned char> &bytes, std::string *err) {
    const ModFileRead r = read_file_bounded(path, kModFileMaxBytes, bytes);
    if (r == ModFileRead::ok) return true;
    if (err) {
        if (r == ModFileRead::too_large) *err = "archive is too large";
        else if (r == ModFileRead::cannot_read) *err = "cannot read " + path.string();
        else *err = "cannot open " + path.string();
    }
    return false;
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
