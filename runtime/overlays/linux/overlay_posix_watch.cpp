// Change notification for the cache's manifests and folders (inotify): a manifest watched since
// it was last read, in a folder still the same, needs no stat at the next scan. Main thread.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "overlay_posix.h"

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int s_fd = -1;

int watch_fd() {
    if (s_fd < 0) s_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return s_fd;
}

int watch(const char *path, uint32_t mask) {
    const int fd = watch_fd();
    return fd >= 0 && path ? inotify_add_watch(fd, path, mask) : -1;
}

}  // namespace

int psx_overlay_posix_watch_file(const char *path) { return watch(path, kFileEvents); }

int psx_overlay_posix_watch_folder(const char *path) { return watch(path, kFolderEvents); }

int psx_overlay_posix_watch_drain(void (*fn)(int wd, void *ctx), void *ctx) {
    if (s_fd < 0) return 1;
    alignas(inotify_event) char buf[16384];
    int whole = 1;
    for (;;) {
        const ssize_t n = read(s_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return whole;
        if (n <= 0) return 0;
        for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= n;) {
            inotify_event e;
            std::memcpy(&e, buf + at, sizeof e);
            if (e.mask & IN_Q_OVERFLOW) whole = 0;
            else fn(e.wd, ctx);
            at += (ssize_t)sizeof e + (ssize_t)e.len;
        }
    }
}

void psx_overlay_posix_watch_reset(void) {
    if (s_fd >= 0) close(s_fd);
    s_fd = -1;
}
