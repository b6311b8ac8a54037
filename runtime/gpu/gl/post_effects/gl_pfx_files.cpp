// Preset and shader files of the post effects: read whole, bounded, from regular files only;
// built-in shaders by name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gl_pfx.h"

namespace {

// Supplies the text behind presets and shaders as heap strings that the caller releases with free.
// A shader name goes to one of two loaders: pfx_builtin_only accepts names with the built-in
// prefix, while pfx_file_loader hands such names to it and resolves the others to a path for
// pfx_read_file. Failures return null with a message in the caller's buffer, and pfx_fail adds the
// line number the parser has reached.
constexpr long long kMaxFile = 1048576;
constexpr size_t kMaxPath = 1023;
constexpr char kBuiltin[] = "builtin:";

void say(char *err, size_t err_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A null or zero-sized buffer means the caller wants no message; otherwise the text is cut to fit
// and terminated.
void say(char *err, size_t err_size, const char *format, ...) {
    if (!err || err_size == 0) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(err, err_size, format, ap);
    va_end(ap);
}

// Built-in bodies are constants, so a copy is handed out: the chain frees each shader the same
// way, wherever it came from.
char *copy_text(const char *text, char *err, size_t err_size) {
    const size_t n = std::strlen(text);
    char *out = static_cast<char *>(std::malloc(n + 1));
    if (!out) {
        say(err, err_size, "out of memory");
        return nullptr;
    }
    std::memcpy(out, text, n + 1);
    return out;
}

}  // namespace

// Returns 0 so that a parser step can report and fail in one return statement.
int pfx_fail(char *err, size_t err_size, int line, const char *format, ...) {
    char msg[200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    say(err, err_size, "line %d: %s", line, msg);
    return 0;
}

char *pfx_read_file(const char *path, char *err, size_t err_size) {
    if (!path) path = "";
    // Opened without waiting, so a FIFO or a device is refused instead of blocking the caller.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        say(err, err_size, "cannot open '%s'", path);
        return nullptr;
    }
    struct stat st {};
    // Checked on the open descriptor, so the answer concerns the very file that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        say(err, err_size, "'%s' is not a regular file", path);
        return nullptr;
    }
    if (st.st_size > kMaxFile) {
        ::close(fd);
        say(err, err_size, "'%s' too large", path);
        return nullptr;
    }
    const size_t size = (size_t)st.st_size;
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (!text) {
        ::close(fd);
        say(err, err_size, "out of memory");
        return nullptr;
    }
    size_t got = 0;
    // A read may return less than asked, so it repeats. A file that has shrunk ends the loop early
    // and the text is terminated at what arrived.
    while (got < size) {
        const ssize_t n = ::read(fd, text + got, size - got);
        if (n > 0) got += (size_t)n;
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(fd);
    text[got] = 0;
    return text;
}

char *pfx_builtin_only(const char *name, const char *, char *err, size_t err_size) {
    if (!name) name = "";
    if (std::strncmp(name, kBuiltin, sizeof kBuiltin - 1) != 0) {
        say(err, err_size, "built-in presets take built-in shaders only: '%s'", name);
        return nullptr;
    }
    // sizeof counts the terminating zero, hence the minus one: "builtin:blur" is looked up as
    // "blur".
    const char *body = pfx_builtin_shader(name + sizeof kBuiltin - 1);
    if (!body) {
        say(err, err_size, "unknown built-in shader '%s'", name + sizeof kBuiltin - 1);
        return nullptr;
    }
    return copy_text(body, err, err_size);
}

// A relative name is joined to base_dir; with a null or empty base_dir it is left to the working
// directory.
char *pfx_file_loader(const char *name, const char *base_dir, char *err, size_t err_size) {
    if (!name) name = "";
    if (std::strncmp(name, kBuiltin, sizeof kBuiltin - 1) == 0) return pfx_builtin_only(name, nullptr, err, err_size);
    std::string path = name;
    if (!std::filesystem::path(name).is_absolute() && base_dir && base_dir[0])
        path = std::string(base_dir) + "/" + name;
    // A cut path would name another file: refused whole.
    if (path.size() > kMaxPath) {
        say(err, err_size, "shader path too long: '%.200s...'", path.c_str());
        return nullptr;
    }
    return pfx_read_file(path.c_str(), err, err_size);
}
