/*
 * Reads one file whole or refuses it with a reason. The path is opened once and the checks and
 * reads use that descriptor, so what was checked is what gets read even if the name is replaced
 * meanwhile. Failed checks and short reads share one exit that closes the descriptor and empties
 * the output.
 */
#include "hd_texture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {
bool refuse(std::string *error, const std::string &path, const char *what) {
    if (error) *error = "texture file '" + path + "' " + what;
    return false;
}
}  // namespace

bool hd_texture_read_file(const std::string &path, uint64_t max_bytes, std::vector<uint8_t> *out, std::string *error) {
    out->clear();
    if (error) error->clear();
    // O_NONBLOCK: opening a FIFO without a writer must not wait; regular files read as usual.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return refuse(error, path, (std::string("cannot be opened: ") + std::strerror(errno)).c_str());
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        refuse(error, path, "cannot be examined");
    } else if (!S_ISREG(st.st_mode)) {
        refuse(error, path, "is not a regular file");
    } else if (st.st_size < 1) {
        refuse(error, path, "is empty");
    } else if ((uint64_t)st.st_size > max_bytes) {
        refuse(error, path, ("exceeds " + std::to_string(max_bytes >> 20) + " MiB").c_str());
    } else {
        try {
            out->resize((size_t)st.st_size);
            size_t got = 0;
            // read may return fewer bytes than asked, so the loop goes on from got. An interrupted
            // call is retried; end of file or an error leaves got short, which the comparison
            // below refuses.
            while (got < out->size()) {
                const ssize_t n = read(fd, out->data() + got, out->size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += (size_t)n;
            }
            ok = got == out->size();
            if (!ok) refuse(error, path, "could not be read whole");
        } catch (const std::bad_alloc &) {
            refuse(error, path, "does not fit in memory");
        }
    }
    close(fd);
    if (!ok) {
        out->clear();
        out->shrink_to_fit();
    }
    return ok;
}
