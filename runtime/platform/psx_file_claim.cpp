#include "psx_file_claim.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_log.h"

namespace {

constexpr int kClaimAttempts = 8;

// The regular file at path, read-write when it may be written; -1 with errno.
int open_for_claim(const char *path, bool *writable) {
    int fd = psx_file_open_regular(path, O_RDWR);
    *writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
        fd = psx_file_open_regular(path, O_RDONLY);
    return fd;
}

// The descriptor still names the file at path (it was not replaced while the lock was taken).
bool still_named(int fd, const char *path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

int psx_file_open_regular(const char *path, int flags) {
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EISDIR) errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int psx_file_claim(const char *path, int *fd, PsxClaim *how, char *err, size_t err_size) {
    *fd = -1;
    if (!path || !*path) {
        errno = EINVAL;
        return psx_fail(err, err_size, "claim: empty path");
    }
    for (int attempt = 0; attempt < kClaimAttempts; attempt++) {
        bool writable = false;
        const int f = open_for_claim(path, &writable);
        if (f < 0) {
            const int e = errno;
            psx_fail(err, err_size, "%s: %s", path, e == EINVAL ? "not a regular file" : strerror(e));
            errno = e;
            return 0;
        }
        if (!writable) {
            *fd = f;
            *how = PSX_CLAIM_READ_ONLY;
            return 1;
        }
        if (flock(f, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            *fd = f;
            *how = e == EWOULDBLOCK ? PSX_CLAIM_BUSY : PSX_CLAIM_UNLOCKED;
            if (e == EWOULDBLOCK) {
                // Only reads may follow: the descriptor is reopened read-only.
                const int ro = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (ro >= 0) {
                    close(f);
                    *fd = ro;
                }
            }
            return 1;
        }
        if (still_named(f, path)) {
            *fd = f;
            *how = PSX_CLAIM_HELD;
            return 1;
        }
        close(f);   // replaced under us: the lock is on a file that has lost its name
    }
    errno = EAGAIN;
    return psx_fail(err, err_size, "%s: replaced again and again while being claimed", path);
}
