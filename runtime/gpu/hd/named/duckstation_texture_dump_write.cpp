// Writing one texture dump: the PNG goes to a temporary name beside the target, created
// exclusively, and is published by a rename that never replaces a file. A target that exists
// (before or by the time of publishing) is another writer's, and counts as done. Nothing is
// synced: a dump lost to a crash is written again.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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

struct DumpFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the PNG to an exclusively created temporary file (*created once it exists), whole and
// closed when this returns.
void write_temporary(const std::string &temporary, const Image &image, bool *created) {
    const int fd = s_ops->open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
        temporary = dump.target.string() + ".partial-" + std::to_string(++s_dump_sequence);
        std::error_code ec;
        fs::create_directories(dump.target.parent_path(), ec);
        if (ec) throw DumpFailure("cannot create texture dump directory: " + ec.message());
        const fs::file_status status = fs::symlink_status(dump.target, ec);
        if (!ec && fs::exists(status)) return true;
        write_temporary(temporary, *dump.image, &created);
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
