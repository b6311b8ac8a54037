// Where debug images and files are written, and how they are published there.
#include "debug_png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "debug_server_reply.h"
#include "psx_traps.h"

namespace {

struct RowsFromImage {
    const uint8_t *rgb;
    uint64_t stride;
};

void copy_row(void *ctx, uint32_t y, uint8_t *out) {
    const RowsFromImage *r = (const RowsFromImage *)ctx;
    memcpy(out, r->rgb + y * r->stride, (size_t)r->stride);
}

constexpr const char *kOutsideShots = "path must stay inside the shots folder";

// The folder inside the shots folder that holds the file `rel` names, reached part by part
// without following a link: its descriptor and the file's own name in *leaf, or -1 with the
// refusal in *error (a link or "..": outside; a missing part or a file: cannot open).
int open_shot_parent(const std::string &rel, std::string *leaf, const char **error) {
    *error = "cannot open file";
    int dir = open(debug_shots_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; dir >= 0;) {
        const size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            *error = kOutsideShots;
            break;
        }
        if (slash == std::string::npos) {
            if (part.empty() || part == ".") break;
            *leaf = part;
            return dir;
        }
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        struct stat st;
        if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            *error = kOutsideShots;
            break;
        }
        const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    if (dir >= 0) close(dir);
    return -1;
}

// The folder of a path under the shots folder, as open_shot_parent opens it; -1 with *error also
// for a path elsewhere.
int open_folder_of(const std::string &path, std::string *name, const char **error) {
    const std::string shots = debug_shots_dir() + "/";
    if (path.compare(0, shots.size(), shots) != 0) {
        *error = kOutsideShots;
        return -1;
    }
    return open_shot_parent(path.substr(shots.size()), name, error);
}

// Writes a file under the shots folder through "<name>.part" beside it, never through a link:
// fill(f) writes the contents (false: a write failed, reported as fill_error). A path outside the
// shots folder is refused as such; any other failure to make the file answers cannot_open.
template <class Fill>
const char *publish(const std::string &path, Fill fill, const char *cannot_open, const char *fill_error) {
    std::string name;
    const char *error = nullptr;
    const int dir = open_folder_of(path, &name, &error);
    if (dir < 0) return error == kOutsideShots ? error : cannot_open;
    const std::string part = name + ".part";
    unlinkat(dir, part.c_str(), 0);   // a stale one, or a link put there
    const int fd = openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        close(dir);
        return cannot_open;
    }
    bool ok = fill(f) && !ferror(f);
    if (fclose(f) != 0) ok = false;
    // The old file goes first: replacing it by rename would make the file system flush the new
    // data at once. A reader sees the old file, none, or the whole new one.
    if (ok) unlinkat(dir, name.c_str(), 0);
    if (!ok || renameat(dir, part.c_str(), dir, name.c_str()) != 0) {
        unlinkat(dir, part.c_str(), 0);
        close(dir);
        return fill_error;
    }
    close(dir);
    return nullptr;
}

const char *publish_png(const std::string &path, uint32_t width, uint32_t height, PngRowFn row, void *ctx) {
    return publish(path, [&](FILE *f) { return png_write_rows(f, width, height, 3, row, ctx) != 0; },
                   "cannot open file", "png encode failed");
}

}  // namespace

const char *debug_shot_publish(const std::string &path, DebugShotWriter write, void *ctx, const char *cannot_open,
                               const char *write_failed) {
    return publish(path, [&](FILE *f) { return write(f, ctx) != 0; }, cannot_open, write_failed);
}

const char *debug_png_publish(const std::string &path, const uint8_t *rgb, uint32_t width, uint32_t height) {
    if (!rgb) return "png encode failed";
    RowsFromImage r{rgb, 3ull * width};
    return publish_png(path, width, height, copy_row, &r);
}

const char *debug_png_publish_rows(const std::string &path, uint32_t width, uint32_t height, PngRowFn row, void *ctx) {
    return publish_png(path, width, height, row, ctx);
}

const char *debug_shot_publish_bytes(const std::string &path, const void *data, size_t size) {
    return publish(path, [&](FILE *f) { return fwrite(data, 1, size, f) == size; }, "cannot open file",
                   "cannot open file");
}

const char *debug_shot_folder_check(const std::string &path) {
    std::string name;
    const char *error = nullptr;
    const int dir = open_folder_of(path, &name, &error);
    if (dir < 0) return error;
    close(dir);
    return nullptr;
}

std::string debug_shots_dir(void) {
    std::string dir = psx_state_dir() + "/shots";
    mkdir(dir.c_str(), 0700);
    return dir;
}

int debug_shot_path(const char *line, const char *default_name, std::string *out, const char **error) {
    return debug_shot_path_key(line, "path", default_name, out, error);
}

int debug_shot_path_key(const char *line, const char *key, const char *default_name, std::string *out,
                        const char **error) {
    char path[512];
    const int got = json_read_text(line, key, path, sizeof path);
    if (got < 0) {
        *error = json_text_refusal(key, got, sizeof path);
        return 0;
    }
    const char *name = got && *path ? path : default_name;
    bool inside = name[0] != '/';
    for (const char *p = name; inside && *p;) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') inside = false;
        p += len;
        while (*p == '/') p++;
    }
    if (!inside) {
        *error = "path must stay inside the shots folder";
        return 0;
    }
    *out = debug_shots_dir() + "/" + name;
    return 1;
}
