// Whole-file reads of the accessories' save files, capped at 512 MiB.
#include "accessories_files.h"

#include <cerrno>
#include <cstdio>

// Reads in 64 KiB chunks and tests the cap before each append, so out never passes 512 MiB; a
// failed or oversized read leaves out empty, and an empty file still answers 1.
int accessories_read_file(const char *path, std::string &out) {
    constexpr size_t kCap = size_t(512) << 20;
    out.clear();
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return errno == ENOENT ? 0 : -1;
    char buf[65536];
    size_t n;
    int result = 1;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > kCap) {
            result = -1;
            break;
        }
        out.append(buf, n);
    }
    if (std::ferror(f)) result = -1;
    std::fclose(f);
    if (result < 0) out.clear();
    return result;
}
