#include "host_cmdline.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The process's own argument vector as the kernel keeps it; empty when it cannot be read.
std::vector<std::string> self_arguments(void) {
    std::vector<std::string> args;
    FILE *f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return args;
    std::string cur;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c) {
            cur += (char)c;
        } else {
            args.push_back(cur);
            cur.clear();
        }
    }
    std::fclose(f);
    return args;
}

}  // namespace

size_t psx_win_cmdline_quote(const char *arg, char *out, size_t size) {
    if (!arg) arg = "";
    std::string q;
    if (arg[0] && !std::strpbrk(arg, " \t\n\v\"")) {
        q = arg;
    } else {
        q = "\"";
        for (const char *p = arg;; p++) {
            size_t n = 0;
            while (*p == '\\') {
                n++;
                p++;
            }
            if (!*p) {
                q.append(2 * n, '\\');
                break;
            }
            if (*p == '"') {
                q.append(2 * n + 1, '\\');
                q += '"';
            } else {
                q.append(n, '\\');
                q += *p;
            }
        }
        q += '"';
    }
    if (out && size) {
        const size_t n = q.size() < size - 1 ? q.size() : size - 1;
        std::memcpy(out, q.data(), n);
        out[n] = 0;
    }
    return q.size();
}

char *psx_win_cmdline_join(int argc, char **argv) {
    size_t total = 1;
    for (int i = 0; i < argc; i++) total += psx_win_cmdline_quote(argv[i], nullptr, 0) + 1;
    char *line = (char *)std::malloc(total);
    if (!line) return nullptr;
    size_t at = 0;
    line[0] = 0;
    for (int i = 0; i < argc; i++) {
        if (i) line[at++] = ' ';
        at += psx_win_cmdline_quote(argv[i], line + at, total - at);
    }
    line[at] = 0;
    return line;
}

void psx_relaunch_self(int argc, char **argv) {
    std::vector<std::string> args = self_arguments();
    if (args.empty()) {
        if (!argv) return;
        for (int i = 0; i < argc; i++) args.push_back(argv[i] ? argv[i] : "");
    }
    std::vector<char *> vec;
    for (std::string &a : args) vec.push_back(a.data());
    vec.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa)) return;
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::fflush(nullptr);
    pid_t pid;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, vec.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) _exit(0);
    errno = rc;
}
