#include "psx_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "psx_log.h"
#include "psx_thread_priority.h"

extern char **environ;

namespace {

constexpr int kPollSliceMs = 50;

uint64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Splits the stream into lines for the output's line callback.
struct LineSplitter {
    const PsxProcessOutput *out;
    std::string line;

    void flush() {
        if (out && out->line) out->line(out->ctx, line.c_str());
        line.clear();
    }
    void feed(const char *data, size_t size) {
        for (size_t i = 0; i < size; i++) {
            if (data[i] == '\n') {
                flush();
                continue;
            }
            line.push_back(data[i]);
            if (line.size() == PSX_PROCESS_LINE_MAX) flush();
        }
    }
    void finish() {
        if (!line.empty()) flush();
    }
};

// Milliseconds left before the deadline (deadline 0: no limit); -1 when it has passed.
int time_left(uint64_t deadline) {
    if (deadline == 0) return kPollSliceMs;
    uint64_t t = now_ms();
    if (t >= deadline) return -1;
    uint64_t left = deadline - t;
    return left < (uint64_t)kPollSliceMs ? (int)left : kPollSliceMs;
}

// Reads the pipe to its end. False when the deadline passed first.
bool drain(int fd, uint64_t deadline, const PsxProcessOutput *output, LineSplitter *lines) {
    char buf[PSX_PROCESS_CHUNK_MAX];
    for (;;) {
        int wait = time_left(deadline);
        if (wait < 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) return true;
        if (r <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return true;
        if (output && output->chunk) output->chunk(output->ctx, buf, (size_t)n);
        lines->feed(buf, (size_t)n);
    }
}

// Waits until the child has ended without reaping it, so that its process group id stays
// reserved. False when the deadline passed first.
bool wait_ended(pid_t pid, uint64_t deadline) {
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
        int wait = time_left(deadline);
        if (wait < 0) return false;
        timespec ts{0, 10 * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace

int psx_process_run(const char *const *argv, uint32_t timeout_ms, const PsxProcessOutput *output,
                    PsxProcessResult *out, char *err, size_t err_size) {
    if (!argv || !argv[0] || !argv[0][0]) return psx_fail(err, err_size, "no program to run");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return psx_fail(err, err_size, "cannot create a pipe: %s", strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return psx_fail(err, err_size, "cannot start %s: %s", argv[0], strerror(rc));
    }
    setpriority(PRIO_PROCESS, (id_t)pid, kPsxBelowNormalNice);

    uint64_t deadline = timeout_ms ? now_ms() + timeout_ms : 0;
    LineSplitter lines{output, {}};
    bool in_time = drain(fds[0], deadline, output, &lines) && wait_ended(pid, deadline);
    close(fds[0]);
    lines.finish();
    // Whatever the child left running in its group goes with it.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    PsxProcessResult r{-1, 0, in_time ? 0 : 1};
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (r.timed_out) r.exit_code = -1;
    if (out) *out = r;
    return 1;
}
