// Cache folders as the loader lists them: module files with their write times, the resident
// markers beside them, the code-generator folders of other builds, and the small marker files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "overlay_posix.h"
#include "psx_atomic_file.h"

namespace {

// Lists cache folders through callbacks, and probes, reads and creates small files.
// psx_overlay_posix_scan_cache_dir sorts entries by name and type and passes them on in readdir's
// order, which is unsorted; psx_overlay_posix_find_other_cache_tag reports sibling folders that
// hold at least one module. DirCloser closes the directory stream on whichever path a function
// returns.
bool ends_with(const char *name, size_t len, const char *tail) {
    const size_t n = std::strlen(tail);
    return len >= n && std::memcmp(name + len - n, tail, n) == 0;
}

// "*_*.so": an underscore somewhere before the extension.
bool module_pattern(const char *name, size_t len) {
    if (!ends_with(name, len, ".so")) return false;
    // The test above has made len at least 3, so the subtraction cannot wrap. "a_b.so" passes,
    // "ab.so" does not.
    const void *u = std::memchr(name, '_', len - 3);
    return u != nullptr;
}

struct DirCloser {
    DIR *d;
    ~DirCloser() {
        if (d) closedir(d);
    }
};

bool folder_holds_module(const std::string &dir) {
    DirCloser d{opendir(dir.c_str())};
    if (!d.d) return false;
    while (const dirent *e = readdir(d.d))
        if (module_pattern(e->d_name, std::strlen(e->d_name))) return true;
    return false;
}

}  // namespace

int psx_overlay_posix_scan_cache_dir(const char *dir, const OverlayPosixListing *l) {
    DirCloser d{dir ? opendir(dir) : nullptr};
    if (!d.d) return 0;
    // This descriptor belongs to the stream and goes with it, so it must not be closed separately.
    const int fd = dirfd(d.d);
    while (const dirent *e = readdir(d.d)) {
        const size_t len = std::strlen(e->d_name);
        // Some file systems report no type, and a link may lead to a folder, so the callback also
        // gets names that are not folders, besides "." and "..". The entry then still goes through
        // the tests below.
        if (l->folder && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)) l->folder(e->d_name, l->ctx);
        if (l->resident && ends_with(e->d_name, len, ".resident")) {
            l->resident(e->d_name, l->ctx);
            continue;
        }
        if (!module_pattern(e->d_name, len)) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        // Asked before fstatat, so a module already seen costs no further system call.
        if (l->seen && l->seen(e->d_name, l->ctx)) continue;
        struct stat st;
        // Settles the kind when d_type was unknown. Links are not followed, so a link to a module
        // is left out.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const uint64_t mtime = (uint64_t)st.st_mtim.tv_sec * 1000000000ull + (uint64_t)st.st_mtim.tv_nsec;
        // A zero from the callback ends the listing, yet the function still returns 1, which says
        // only that the folder could be opened.
        if (!l->file(e->d_name, mtime, l->ctx)) break;
    }
    return 1;
}

void psx_overlay_posix_find_other_cache_tag(const char *arch_dir, const char *own, void (*fn)(const char *, void *),
                                            void *ctx) {
    DirCloser d{arch_dir ? opendir(arch_dir) : nullptr};
    if (!d.d) return;
    while (const dirent *e = readdir(d.d)) {
        if (std::strncmp(e->d_name, "cg", 2) != 0 || std::strcmp(e->d_name, own) == 0) continue;
        if (folder_holds_module(std::string(arch_dir) + "/" + e->d_name)) fn(e->d_name, ctx);
    }
}

int psx_overlay_posix_is_folder(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int psx_overlay_posix_exists(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 ? 1 : 0;
}

int psx_overlay_posix_read_head(const char *path, char *out, size_t size) {
    if (!path || !out || size == 0) return -1;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the fstat below then lets
    // only regular files be read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    ssize_t n = -1;
    // One byte is kept for the terminator, so a longer file yields its first size - 1 bytes.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) return -1;
    out[n] = 0;
    return (int)n;
}

int psx_overlay_posix_create_marker(const char *path) {
    char err[256];
    return psx_atomic_write_file(path, "", 0, err, sizeof err);
}
