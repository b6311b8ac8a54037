// Texture dumps through the system's file operations, with a hook the worker thread calls as it
// opens each temporary file (to hold it there, count, or fail), restored when the holder goes.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "duckstation_texture_pack_internal.h"

struct DuckDumpHold {
    // Called on the worker thread with the temporary file's path: OPEN to go on, REFUSE to fail
    // the open, TAKEN to fail it as a name that exists, FULL to create the file but write to
    // /dev/full through it (every write fails).
    enum Open { OPEN, REFUSE, TAKEN, FULL };
    static inline std::function<Open(const std::string &)> on_open;
    // Called with the temporary file and target before the rename; a non-zero errno fails the
    // rename with it.
    static inline std::function<int(const std::string &, const std::string &)> on_publish;

    // The pack's worker is waited for before the hooks go, so none runs while they change.
    explicit DuckDumpHold(DuckTexturePack *pack) : pack(pack) { duck_pack::set_dump_file_ops(&kOps); }
    ~DuckDumpHold() {
        if (pack) {
            duck_pack::Worker &w = pack->worker;
            std::unique_lock<std::mutex> lock(w.mutex);
            w.cond.wait(lock, [&w] { return w.dump_queue.empty() && !w.dump_busy; });
        }
        duck_pack::set_dump_file_ops(nullptr);
        on_open = nullptr;
        on_publish = nullptr;
    }

    static int open(const char *path, int flags, unsigned mode) {
        const Open what = on_open ? on_open(path) : OPEN;
        if (what == REFUSE || what == TAKEN) {
            errno = what == TAKEN ? EEXIST : EACCES;
            return -1;
        }
        const int fd = duck_pack::system_dump_file_ops()->open(path, flags, mode);
        if (what == FULL && fd >= 0) {
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            dup2(full, fd);
            ::close(full);
        }
        return fd;
    }
    static int rename_noreplace(const char *from, const char *to) {
        if (on_publish) {
            if (const int e = on_publish(from, to)) {
                errno = e;
                return -1;
            }
        }
        return duck_pack::system_dump_file_ops()->rename_noreplace(from, to);
    }
    static constexpr duck_pack::DumpFileOps kOps = {open, rename_noreplace};
    DuckTexturePack *pack;
};

// A 1 x 1 image, enough for a job.
inline std::shared_ptr<const duck_pack::Image> duck_dump_pixel(uint8_t r) {
    auto image = std::make_shared<duck_pack::Image>();
    image->width = image->height = 1;
    image->rgba = {r, 0, 0, 255};
    return image;
}
