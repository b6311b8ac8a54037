#include "psx_atomic_file.h"
#include "psx_log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kTempAttempts = 32;

// The sequence of temporary names starts at a random point in every process, so a name left
// by an earlier process with the same id (ids come back after a restart) is met only by chance.
unsigned first_temp_number(void) {
    unsigned n = 0;
    if (getrandom(&n, sizeof n, GRND_NONBLOCK) != (ssize_t)sizeof n) {
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        n = (unsigned)t.tv_nsec ^ (unsigned)t.tv_sec * 2654435761u ^ (unsigned)getpid();
    }
    return n;
}
std::atomic<unsigned> s_temp_counter{first_temp_number()};

const char kTempInfix[] = ".tmp.";

// A step that tests make fail (PSX_ATOMIC_FAIL_*), with the error a full disk or a failing
// device gives, after the temporary file exists: what follows is the real clean-up.
std::atomic<int> s_failing_step{PSX_ATOMIC_FAIL_NONE};

bool step_fails(int step, int error) {
    if (s_failing_step.load(std::memory_order_relaxed) != step) return false;
    errno = error;
    return true;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int write_all(int fd, const void *data, size_t size) {
    const char *p = (const char *)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += n;
        size -= (size_t)n;
    }
    return 1;
}

// Opens a fresh temporary file "<path>.tmp.<pid>.<n>" beside the target, a new name for every
// attempt.
int open_temp(const std::string &path, unsigned mode, std::string *temp) {
    for (int attempt = 0; attempt < kTempAttempts; attempt++) {
        *temp = path + kTempInfix + std::to_string((unsigned long)getpid()) + "." + std::to_string(s_temp_counter++);
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the chunks to a new temporary file and flushes it to disk, keeping it open: the
// descriptor, with the name in *temp, or -1 with the failed step and errno in err (no temporary
// file is left).
int write_temp_open(const std::string &target, const PsxFileChunk *chunks, size_t count, unsigned mode,
                    std::string *temp, char *err, size_t err_size) {
    int fd = open_temp(target, mode, temp);
    if (fd < 0) {
        psx_fail(err, err_size, "%s: cannot create temporary file: %s", target.c_str(), strerror(errno));
        return -1;
    }
    const char *step = nullptr;
    for (size_t i = 0; i < count && !step; i++)
        if (chunks[i].size && !write_all(fd, chunks[i].data, chunks[i].size)) step = "write";
    if (!step && step_fails(PSX_ATOMIC_FAIL_WRITE, ENOSPC)) step = "write";
    if (!step && fsync(fd) != 0) step = "fsync";
    if (!step) return fd;
    const int saved = errno;
    close(fd);
    unlink(temp->c_str());
    errno = saved;
    psx_fail(err, err_size, "%s: %s failed: %s", target.c_str(), step, strerror(saved));
    return -1;
}

// The same, closed: 1, or 0 with the reason in err.
int write_temp(const std::string &target, const PsxFileChunk *chunks, size_t count, unsigned mode, std::string *temp,
               char *err, size_t err_size) {
    const int fd = write_temp_open(target, chunks, count, mode, temp, err, err_size);
    if (fd < 0) return 0;
    if (close(fd) == 0) return 1;
    const int saved = errno;
    unlink(temp->c_str());
    errno = saved;
    return psx_fail(err, err_size, "%s: close failed: %s", target.c_str(), strerror(saved));
}

// The file a path names: the path itself, or where its chain of symbolic links ends (which may
// not exist yet), so that a replacement lands there and the links stay links.
std::string link_target(const char *path) {
    std::string at = path;
    for (int hop = 0; hop < 40; hop++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char next[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), next, sizeof next - 1);
        if (n <= 0) return at;
        next[n] = 0;
        at = next[0] == '/' ? std::string(next) : folder_of(at) + "/" + next;
    }
    return at;   // a loop of links: the rename fails on it as it would on the path
}

// The replacement is the same file to everyone who used the old one: its permissions, and its
// owner and group where this process may give them (else it stays ours, as any file this
// process creates).
void keep_identity(int fd, const struct stat &old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, (uid_t)-1, old.st_gid) != 0) errno = 0;
    if (fchmod(fd, old.st_mode & 07777) != 0) errno = 0;
}

// A new folder entry is durable only once the folder itself is on disk.
int sync_folder(const std::string &target, char *err, size_t err_size) {
    int dir = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 1;
    int rc = fsync(dir);
    int saved = errno;
    close(dir);
    if (rc != 0 && saved != EINVAL)
        return psx_fail(err, err_size, "%s: fsync of folder failed: %s", target.c_str(), strerror(saved));
    return 1;
}

}  // namespace

namespace {

// *replace_failed is set when the contents were written but could not be moved over the target
// (or the folder not flushed after the move).
int write_chunks(const char *path, const PsxFileChunk *chunks, size_t count, unsigned mode, int *replace_failed,
                 char *err, size_t err_size) {
    int replace_failed_local = 0;
    if (!replace_failed) replace_failed = &replace_failed_local;
    *replace_failed = 0;
    if (!path || !*path) return psx_fail(err, err_size, "atomic write: empty path");
    const std::string target = link_target(path);
    struct stat old;
    const bool replacing = stat(target.c_str(), &old) == 0;
    std::string temp;
    const int fd = write_temp_open(target, chunks, count, replacing ? 0600 : mode, &temp, err, err_size);
    if (fd < 0) return 0;
    if (replacing) keep_identity(fd, old);
    if (close(fd) != 0) {
        const int saved = errno;
        unlink(temp.c_str());
        return psx_fail(err, err_size, "%s: close failed: %s", target.c_str(), strerror(saved));
    }
    if (step_fails(PSX_ATOMIC_FAIL_RENAME, EIO) || rename(temp.c_str(), target.c_str()) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        *replace_failed = 1;
        return psx_fail(err, err_size, "%s: rename failed: %s", target.c_str(), strerror(saved));
    }
    if (!sync_folder(target, err, err_size)) {
        *replace_failed = 1;
        return 0;
    }
    return 1;
}

}  // namespace

void psx_atomic_fail_for_test(int step) { s_failing_step.store(step, std::memory_order_relaxed); }

int psx_atomic_write_chunks(const char *path, const PsxFileChunk *chunks, size_t count, unsigned mode, char *err,
                            size_t err_size) {
    return write_chunks(path, chunks, count, mode, nullptr, err, err_size);
}

int psx_atomic_write_file(const char *path, const void *data, size_t size, char *err, size_t err_size) {
    return psx_atomic_write_file_ex(path, data, size, nullptr, err, err_size);
}

int psx_atomic_write_file_ex(const char *path, const void *data, size_t size, int *replace_failed, char *err,
                             size_t err_size) {
    const PsxFileChunk chunk = {data, size};
    return write_chunks(path, &chunk, 1, 0666, replace_failed, err, err_size);
}

int psx_atomic_create_file(const char *path, const void *data, size_t size, unsigned mode, char *err, size_t err_size) {
    if (!path || !*path) return psx_fail(err, err_size, "atomic create: empty path");
    const std::string target = path;
    std::string temp;
    const PsxFileChunk chunk = {data, size};
    if (!write_temp(target, &chunk, 1, mode, &temp, err, err_size)) return 0;
    int rc = link(temp.c_str(), path);
    int saved = errno;
    unlink(temp.c_str());
    if (rc != 0) {
        errno = saved;
        return psx_fail(err, err_size, "%s: cannot create: %s", path, strerror(saved));
    }
    return sync_folder(target, err, err_size);
}

int psx_atomic_replace_locked(const char *path, const PsxFileChunk *chunks, size_t count, unsigned mode, int *lock_fd,
                              char *err, size_t err_size) {
    if (!path || !*path) return psx_fail(err, err_size, "atomic write: empty path");
    const std::string target = link_target(path);
    struct stat old;
    const bool replacing = stat(target.c_str(), &old) == 0;
    std::string temp;
    const int fd = write_temp_open(target, chunks, count, replacing ? 0600 : mode, &temp, err, err_size);
    if (fd < 0) return 0;
    if (replacing) keep_identity(fd, old);
    flock(fd, LOCK_EX | LOCK_NB);   // fresh: nobody else can hold it; a file system without locks refuses
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        close(fd);
        unlink(temp.c_str());
        return psx_fail(err, err_size, "%s: rename failed: %s", target.c_str(), strerror(saved));
    }
    if (*lock_fd >= 0) close(*lock_fd);
    *lock_fd = fd;
    return sync_folder(target, err, err_size);
}

int psx_atomic_remove_stale_temps(const char *path) {
    if (!path || !*path) return 0;
    const std::string target = path;
    const std::string folder = folder_of(target);
    const size_t slash = target.find_last_of('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + kTempInfix;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        // "<pid>.<n>", both decimal, nothing after.
        const char *p = name + prefix.size();
        char *end = nullptr;
        errno = 0;
        const unsigned long pid = strtoul(p, &end, 10);
        if (end == p || *end != '.' || errno || pid == 0 || pid > 0x7FFFFFFFul) continue;
        p = end + 1;
        strtoul(p, &end, 10);
        if (end == p || *end || !(*p >= '0' && *p <= '9')) continue;
        const bool dead = (pid_t)pid == getpid() || (kill((pid_t)pid, 0) != 0 && errno == ESRCH);
        if (!dead) continue;
        const std::string stale = folder + "/" + name;
        struct stat st;
        if (lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(stale.c_str()) == 0) removed++;
    }
    closedir(dir);
    return removed;
}
