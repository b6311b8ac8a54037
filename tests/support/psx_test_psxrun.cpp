#include "psx_test_psxrun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "psx_test_tempdir.h"

extern char **environ;

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Whether the process has a handler for signal (its SigCgt mask in /proc).
bool catches(pid_t pid, int signal) {
    const std::string status = psx_test_read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
}

// Spawns bin with args, its output into files and, when input is given, its standard input
// from a file holding it; with signal set, sends it once the output holds seen and the child has
// a handler for it (or limit_ms after its start, whichever comes first), and SIGKILL should the
// child still run limit_ms after the signal.
PsxRunOutput spawn_and_wait(const std::string &bin, const std::vector<std::string> &args, int signal,
                            const std::string &seen, int limit_ms, const std::string *input = nullptr) {
    std::vector<std::string> all = args;
    all.insert(all.begin(), bin);
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    PsxTempDir dir;
    const std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string in = input ? dir.write("in", *input).string() : std::string();
    if (input) posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    PsxRunOutput r{-1, "", ""};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        if (signal) {
            const double spawned = now_ms();
            double sent = 0;
            while (waitpid(pid, &st, WNOHANG) == 0) {
                const double t = now_ms();
                if (!sent && ((psx_test_read_file(out).find(seen) != std::string::npos && catches(pid, signal)) ||
                              t - spawned >= limit_ms)) {
                    kill(pid, signal);
                    sent = t;
                } else if (sent && t - sent >= limit_ms) {
                    kill(pid, SIGKILL);
                }
                usleep(2000);
            }
        } else {
            waitpid(pid, &st, 0);
        }
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.term_signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = psx_test_read_file(out);
    r.err = psx_test_read_file(err);
    return r;
}

}  // namespace

PsxRunOutput psx_test_psxrun(const std::string &bin, const std::vector<std::string> &args) {
    return spawn_and_wait(bin, args, 0, "", 0);
}

PsxRunOutput psx_test_psxrun_input(const std::string &bin, const std::vector<std::string> &args,
                                   const std::string &input) {
    return spawn_and_wait(bin, args, 0, "", 0, &input);
}

PsxRunOutput psx_test_psxrun_xvfb(const std::string &bin, const std::vector<std::string> &args) {
    return psx_test_psxrun_xvfb_screen(bin, args, "");
}

PsxRunOutput psx_test_psxrun_xvfb_screen(const std::string &bin, const std::vector<std::string> &args,
                                         const std::string &screen) {
    std::vector<std::string> all{PSX_ON_DISPLAY_SCRIPT};
    if (!screen.empty()) all.insert(all.end(), {"-s", "-screen 0 " + screen});
    all.push_back(bin);
    all.insert(all.end(), args.begin(), args.end());
    return psx_test_psxrun(PSX_PYTHON3, all);
}

PsxRunOutput psx_test_psxrun_signalled(const std::string &bin, const std::vector<std::string> &args, int signal,
                                       const std::string &seen, int limit_ms) {
    return spawn_and_wait(bin, args, signal, seen, limit_ms);
}

std::string psx_test_ram_arg(uint32_t addr, size_t len) {
    char b[32];
    snprintf(b, sizeof b, "0x%08X:%zu", addr, len);
    return b;
}

std::vector<uint8_t> psx_test_ram_dump(const std::string &out, uint32_t addr, size_t len) {
    std::vector<uint8_t> bytes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line) && bytes.size() < len) {
        unsigned at;
        if (line.size() < 9 || sscanf(line.c_str(), "%8x:", &at) != 1 || at < addr || at >= addr + len) continue;
        std::istringstream hex(line.substr(9));
        unsigned v;
        while (bytes.size() < len && hex >> std::hex >> v) bytes.push_back((uint8_t)v);
    }
    return bytes;
}
