// Lines in, whole files out, for the other consoles' binding stores.
#include "binds_file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "psx_atomic_file.h"

namespace {
constexpr long long kMaxFileBytes = 512ll << 20;
}  // namespace

bool binds_read_lines(const char *path, std::vector<std::string> *lines) {
    lines->clear();
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return errno == ENOENT;
    std::string text;
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if ((long long)(text.size() + n) > kMaxFileBytes) {
            ok = false;
            break;
        }
        text.append(buf, n);
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "[zui] %s is unreadable or larger than 512 MiB; left as it is\n", path);
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines->push_back(text.substr(start));
            break;
        }
        size_t len = end - start;
        if (len && text[end - 1] == '\r') len--;
        lines->push_back(text.substr(start, len));
        start = end + 1;
    }
    return true;
}

bool binds_publish(const char *path, const std::string &text) {
    char err[256];
    if (psx_atomic_write_file(path, text.data(), text.size(), err, sizeof err)) return true;
    std::fprintf(stderr, "[zui] cannot write %s: %s\n", path, err);
    return false;
}

std::string binds_join_lines(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

std::string binds_trim(const std::string &text, bool ends) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(ends ? " \t\r\n\v\f" : " \t");
    return e == std::string::npos || e < b ? "" : text.substr(b, e - b + 1);
}

bool binds_line_has_key(const std::string &line, const std::string &key) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line.compare(p, key.size(), key) != 0) return false;
    p = line.find_first_not_of(" \t", p + key.size());
    return p != std::string::npos && line[p] == '=';
}
