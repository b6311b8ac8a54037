// Canonical paths of the overlay cache and their comparison: what the file system resolves a
// path or an open descriptor to, compared byte for byte (this file system tells case apart).
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "overlay_posix.h"

namespace {

constexpr size_t kFinalMax = 1024;

int copy_out(const char *text, char *out, size_t out_size) {
    const size_t n = std::strlen(text);
    if (n + 1 > out_size) return 0;
    std::memcpy(out, text, n + 1);
    return 1;
}

}  // namespace

int overlay_path_final_form(const char *final, char *out, size_t out_size) {
    if (!final || !out || out_size == 0) return 0;
    if (std::strncmp(final, "\\\\?\\UNC\\", 8) == 0) {
        const size_t rest = std::strlen(final + 8);
        if (rest + 3 > out_size) return 0;
        out[0] = out[1] = '\\';
        std::memcpy(out + 2, final + 8, rest + 1);
        return 1;
    }
    return copy_out(std::strncmp(final, "\\\\?\\", 4) == 0 ? final + 4 : final, out, out_size);
}

int overlay_path_canonicalize(const char *path, char *out, size_t out_size) {
    if (!path || !*path || !out) return 0;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return 0;
    return overlay_path_final_form(resolved, out, out_size);
}

int overlay_path_canonicalize_handle(int fd, char *out, size_t out_size) {
    if (fd < 0 || !out || out_size < 2) return 0;
    char link[64], final[kFinalMax];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, final, sizeof final);
    if (n <= 0 || (size_t)n >= sizeof final) return 0;
    final[n] = 0;
    // Pipes and sockets name no path; a removed file keeps its old name with this suffix.
    static const char kDeleted[] = " (deleted)";
    const size_t tail = sizeof kDeleted - 1;
    if (final[0] != '/' || ((size_t)n >= tail && std::strcmp(final + n - tail, kDeleted) == 0)) return 0;
    return overlay_path_final_form(final, out, out_size);
}

bool cache_path_equal(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

bool cache_path_has_root(const char *path, const char *root) {
    if (!path || !root || !*root) return false;
    size_t n = std::strlen(root);
    while (n > 0 && root[n - 1] == '/') n--;
    if (n == 0) return path[0] == '/';
    return std::strncmp(path, root, n) == 0 && path[n] == '/';
}

bool path_component_eq(const char *path, const char *name) {
    if (!path || !name) return false;
    const size_t want = std::strlen(name);
    for (const char *p = path; *p;) {
        const char *end = std::strchr(p, '/');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        if (len == want && strncasecmp(p, name, len) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}
