/*
 * Turns a folder and a key into a sorted list of image paths. The key is checked before it is
 * joined to the folder, each entry is filtered while the directory is walked, and the sort runs on
 * the finished list. Nothing is kept between calls, so each scan reads the disk again.
 */
#include "launcher_artwork.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// 32 * 1024 * 1024; a file of exactly this size is still listed.
constexpr std::uintmax_t kMaxCoverBytes = 33554432;

// The key becomes one path component. Refusing separators and a leading dot turns away "a/b" and
// "..", so the joined path names a direct child of the folder.
bool key_ok(const std::string &key) {
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (const char c : key) {
        const bool ok = c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

// Changes only A to Z, so the bytes of other UTF-8 characters stay as they are.
std::string lower_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

std::string utf8(const fs::path &p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

bool image_extension(const fs::path &p) {
    const std::string ext = lower_ascii(p.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

bool listed(const fs::directory_entry &entry) {
    std::error_code ec;
    // Asked before is_regular_file(), which follows a link and would accept one that points to a
    // file. An error in any query drops the entry.
    if (entry.is_symlink(ec) || ec) return false;
    if (!entry.is_regular_file(ec) || ec) return false;
    if (!image_extension(entry.path())) return false;
    const std::uintmax_t size = entry.file_size(ec);
    return !ec && size <= kMaxCoverBytes;
}

// 0 front, 1 back, 2 disc, 3 other, by the file name in any letter case; tested in that order.
int rank(const fs::path &p) {
    const std::string name = lower_ascii(utf8(p.filename()));
    // The first match wins: "front_back.png" ranks 0 and "Disc1_Back.jpg" ranks 1.
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

}  // namespace

namespace launcher_artwork {

std::vector<fs::path> scan(const fs::path &folder, const std::string &key) {
    std::vector<fs::path> found;
    if (!key_ok(key)) return found;
    fs::path dir;
    try {
        dir = fs::absolute(folder / key).lexically_normal();
    } catch (...) {
        return found;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // An error midway ends the walk; the files found so far are still sorted and returned.
        if (ec) break;
        if (listed(*it)) found.push_back(it->path());
    }
    // Equal ranks by the bytes of the UTF-8 path (upper case before lower case).
    std::vector<std::pair<int, std::string>> keyed;
    keyed.reserve(found.size());
    for (const fs::path &p : found) keyed.emplace_back(rank(p), utf8(p));
    // Indices are sorted instead of the paths, so keyed and found stay in step. With "a.png" (3)
    // and "z_front.png" (0) the order becomes 1, 0.
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyed[a] < keyed[b]; });
    std::vector<fs::path> sorted;
    sorted.reserve(found.size());
    for (const size_t i : order) sorted.push_back(std::move(found[i]));
    return sorted;
}

}  // namespace launcher_artwork
