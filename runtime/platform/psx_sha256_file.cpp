#include "psx_sha256_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "psx_atomic_file.h"
#include "psx_sha256.h"

namespace {
constexpr size_t kHashBlock = 1u << 20;
}

namespace psx {

bool atomic_write_file(const std::filesystem::path &destination, std::string_view data, std::string *error) {
    auto fail = [&](const char *text) {
        if (error) *error = text;
        return false;
    };
    if (destination.empty() || !destination.has_filename()) return fail("destination has no filename");
    int replace_failed = 0;
    char reason[256];
    if (!psx_atomic_write_file_ex(destination.c_str(), data.data(), data.size(), &replace_failed, reason, sizeof reason))
        return fail(replace_failed ? "atomic replace failed" : "temporary write failed");
    return true;
}

}  // namespace psx

int psx_sha256_file(const std::filesystem::path &path, uint8_t digest[32]) {
    // A FIFO or device must not stall the open; only a regular file is hashed.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return PSX_FILE_HASH_OPEN_FAILED;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return PSX_FILE_HASH_OPEN_FAILED;
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[kHashBlock]);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (;;) {
        ssize_t n = read(fd, block.get(), kHashBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return PSX_FILE_HASH_READ_FAILED;
        }
        if (n == 0) break;
        psx_sha256_update(&ctx, block.get(), (size_t)n);
    }
    close(fd);
    psx_sha256_final(&ctx, digest);
    return PSX_FILE_HASH_OK;
}
