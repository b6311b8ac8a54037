// Writing one texture dump: the PNG goes to a temporary name beside the target, created
// exclusively, and is published by a rename that never replaces a file. A target that exists
// (before or by the time of publishing) is another writer's, and counts as done. Nothing is
// synced: a dump lost to a crash is written again.
//
// Temporary names carry the writing process, "<target>.partial-<pid>-<n>": a name that exists
// belongs to a live writer or to a run that ended, and the exclusive create takes the next number.
// What runs that ended left (killed mid-write, a full disk, a file-size limit) is removed from a
// folder at this process's first dump into it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "duckstation_texture_pack_internal.h"
#include "psx_png.h"

namespace fs = std::filesystem;

namespace duck_pack {

namespace {

std::atomic<uint64_t> s_dump_sequence{0};

int system_open(const char *path, int flags, unsigned mode) { return ::open(path, flags, (mode_t)mode); }

int system_rename_noreplace(const char *from, const char *to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

const DumpFileOps kSystemOps = {system_open, system_rename_noreplace};
const DumpFileOps *s_ops = &kSystemOps;

constexpr int kTempAttempts = 16;
constexpr char kPartial[] = ".partial-";

struct DumpFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool all_digits(const std::string &s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// A temporary of a run that ended: "<name>.partial-<n>" (the form without a process, which no
// run writes any more) or "<name>.partial-<pid>-<n>" of a process that no longer runs.
bool stale_temporary(const std::string &name) {
    const size_t at = name.rfind(kPartial);
    if (at == std::string::npos || at == 0) return false;
    const size_t from = at + sizeof kPartial - 1, dash = name.find('-', from);
    if (dash == std::string::npos) return all_digits(name, from, name.size());
    if (!all_digits(name, from, dash) || !all_digits(name, dash + 1, name.size()) || dash - from > 10) return false;
    const long pid = std::strtol(name.c_str() + from, nullptr, 10);
    if (pid <= 0 || pid == (long)getpid()) return false;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

// Removes the stale temporaries of dir once per process; says how many went.
void sweep_once(const fs::path &dir) {
    static std::mutex s_lock;
    static std::set<std::string> s_swept;
    {
        std::lock_guard<std::mutex> g(s_lock);
        if (!s_swept.insert(dir.string()).second) return;
    }
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !stale_temporary(it->path().filename().string())) continue;
        if (fs::remove(it->path(), type_ec)) removed++;
    }
    if (removed > 0) {
        std::printf("psxzorvek: texture pack: removed %d temporary dump file(s) that runs which ended left in %s\n",
                    removed, dir.string().c_str());
        std::fflush(stdout);
    }
}

// Opens a new temporary beside the target: the descriptor, with its name in *temporary, or -1.
int open_temporary(const fs::path &target, std::string *temporary) {
    for (int attempt = 0; attempt < kTempAttempts; attempt++) {
        *temporary = target.string() + kPartial + std::to_string((long)getpid()) + "-" + std::to_string(++s_dump_sequence);
        const int fd = s_ops->open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes the PNG to an exclusively created temporary file (*created once it exists), whole and
// closed when this returns.
void write_temporary(const fs::path &target, std::string *temporary, const Image &image, bool *created) {
    const int fd = open_temporary(target, temporary);
    *created = fd >= 0;
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        throw DumpFailure("cannot create temporary texture dump PNG");
    }
    int ok = png_write_channels(f, image.rgba.data(), image.width, image.height, 4);
    if (ferror(f)) ok = 0;
    if (fclose(f) != 0) ok = 0;
    if (!ok) throw DumpFailure("cannot write texture dump PNG");
}

// A rename that never replaces; where the file system refuses the flag, a link to the target
// (which fails on an existing one). An existing target means another writer published first.
bool publish(const std::string &temporary, const fs::path &target) {
    if (s_ops->rename_noreplace(temporary.c_str(), target.c_str()) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (link(temporary.c_str(), target.c_str()) == 0) return true;
    }
    return errno == EEXIST;
}

}  // namespace

void set_dump_file_ops(const DumpFileOps *ops) { s_ops = ops ? ops : &kSystemOps; }
const DumpFileOps *system_dump_file_ops(void) { return &kSystemOps; }

bool write_dump(const Dump &dump, std::string *error) {
    std::string temporary;
    bool created = false;
    try {
        std::error_code ec;
        fs::create_directories(dump.target.parent_path(), ec);
        if (ec) throw DumpFailure("cannot create texture dump directory: " + ec.message());
        sweep_once(dump.target.parent_path());
        const fs::file_status status = fs::symlink_status(dump.target, ec);
        if (!ec && fs::exists(status)) return true;
        write_temporary(dump.target, &temporary, *dump.image, &created);
        if (!publish(temporary, dump.target)) throw DumpFailure("cannot publish texture dump PNG");
        unlink(temporary.c_str());   // left only after a link, or when another writer won
        return true;
    } catch (const std::exception &e) {
        *error = e.what();
    } catch (...) {
        *error = "texture dump allocation failed";
    }
    if (created) unlink(temporary.c_str());
    return false;
}

}  // namespace duck_pack
