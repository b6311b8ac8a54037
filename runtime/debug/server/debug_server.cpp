// The debug server: listener on 127.0.0.1, the socket thread "psx-dbg-io", the hand-over of one
// request at a time to the emulation thread, and dispatch through the command table.
//
// Hand-over: the socket thread posts a line with a fresh sequence number and waits for the reply.
// The emulation thread takes the line in debug_server_poll, runs it, and marks the reply ready only
// when the request it took is still the one posted and nobody was told "busy" for it; otherwise
// its reply is dropped, so every client gets the reply to its own request. A request answered
// busy still runs at the next poll, unless a newer request was posted before that poll took it.
#include "debug_server.h"
#include "debug_server_send.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "debug_crash_trace.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "debug_probes.h"
#include "crash_trace.h"
#include "debug_trace_rings.h"
#include "phase_sampler.h"
#include "psx_exit.h"
#include "psx_ls_shadow.h"
#include "starvation_ring.h"


namespace {

constexpr uint32_t kDefaultPort = 4370;
constexpr size_t kLineMax = 8191;
constexpr uint32_t kBusyMs = 30000;
constexpr uint32_t kReadMs = 5000;
constexpr int kWaitStepMs = 200;
constexpr int kDrainMs = 250;
constexpr int kQuitWaitMs = DEBUG_SEND_LIMITS.limit_ms + DEBUG_SEND_LIMITS.timeout_ms + 1000;

const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

int s_listen = -1;
uint32_t s_port = kDefaultPort;
int s_listen_err = 0;
std::atomic<int> s_client{-1};            // the connection being served, -1 when none
std::thread *s_io_thread = nullptr;
std::atomic<int> s_io_running{0};
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
uint32_t s_busy_ms = kBusyMs;
uint32_t s_read_ms = kReadMs;
bool s_phase_sampler_started = false;

std::mutex s_io_mutex;
std::condition_variable s_io_resp_cv;     // reply ready, reply sent, or stopping
int s_io_state = 0;                       // 0 idle, 1 request pending, 2 reply ready
uint64_t s_req_seq = 0;                   // sequence number of the line in s_io_req
uint64_t s_abandoned_seq = 0;             // last request answered busy
char s_io_req[kLineMax + 1];
// 1 while a posted request waits to be taken: the only thing an idle poll reads.
std::atomic<int> s_pending{0};
uint64_t s_taken_seq = 0;                 // emulation thread: the request being run

uint64_t mono_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void send_all_blocking(int fd, const char *data, uint64_t len) {
    debug_server_send_all(fd, data, len, DEBUG_SEND_LIMITS);
}

// Ends our side first and drops whatever the client still sends, so that unread input (a second
// line) does not turn the close into a reset that could discard the reply in flight.
void close_connection(int fd) {
    shutdown(fd, SHUT_WR);
    uint64_t start = mono_ms();
    char sink[4096];
    while (mono_ms() - start < (uint64_t)kDrainMs) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, kWaitStepMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = recv(fd, sink, sizeof sink, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
    }
    s_client.store(-1, std::memory_order_relaxed);
    close(fd);
}

// The request line: up to the first "\n" (a "\r" before it removed), or the first 8191 bytes.
// False when the client closed, failed, or did not send a whole line within the read limit.
bool read_line(int fd, char *line) {
    size_t got = 0;
    uint64_t deadline = mono_ms() + s_read_ms;
    line[0] = 0;
    while (got < kLineMax) {
        if (!s_io_running.load(std::memory_order_relaxed)) return false;
        uint64_t now = mono_ms();
        if (now >= deadline) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, (int)std::min<uint64_t>(kWaitStepMs, deadline - now));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        ssize_t n = recv(fd, line + got, kLineMax - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        char *nl = (char *)memchr(line + got, '\n', (size_t)n);
        got += (size_t)n;
        line[got] = 0;
        if (nl) {
            *nl = 0;
            got = (size_t)(nl - line);
            break;
        }
    }
    if (got > 0 && line[got - 1] == '\r') line[--got] = 0;
    return true;
}

// Posts the line and waits for its reply or the busy time-out; sends whichever applies.
void hand_over(int fd, const char *line) {
    std::unique_lock<std::mutex> lk(s_io_mutex);
    snprintf(s_io_req, sizeof s_io_req, "%s", line);
    uint64_t seq = ++s_req_seq;
    s_io_state = 1;
    s_pending.store(1, std::memory_order_release);
    uint32_t waited = 0;
    while (s_io_state != 2 && s_io_running.load(std::memory_order_relaxed) && waited < s_busy_ms) {
        uint32_t step = std::min<uint32_t>(1000, s_busy_ms - waited);
        if (s_io_resp_cv.wait_for(lk, std::chrono::milliseconds(step)) == std::cv_status::timeout) waited += step;
    }
    if (s_io_state == 2) {
        // The emulation thread leaves the buffer alone until the state goes back to 0.
        lk.unlock();
        uint64_t len = 0;
        const char *reply = debug_server_reply_data(&len);
        if (len) send_all_blocking(fd, reply, len);
        lk.lock();
        s_io_state = 0;
        s_io_resp_cv.notify_all();
        return;
    }
    s_abandoned_seq = seq;
    lk.unlock();
    send_all_blocking(fd, kBusy, sizeof kBusy - 1);
}

void serve(int fd) {
    static char line[kLineMax + 1];
    if (!read_line(fd, line)) return;
    if (strstr(line, "\"ping\"")) {
        send_all_blocking(fd, kPong, sizeof kPong - 1);
        return;
    }
    hand_over(fd, line);
}

void io_thread_main() {
    while (s_io_running.load(std::memory_order_relaxed)) {
        pollfd p{s_listen, POLLIN, 0};
        int r = poll(&p, 1, kWaitStepMs);
        if (r < 0 && errno != EINTR) sleep_ms(5);
        if (r <= 0) continue;
        int fd = accept4(s_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) sleep_ms(5);
            continue;
        }
        s_client.store(fd, std::memory_order_relaxed);
        serve(fd);
        close_connection(fd);
    }
}

void close_listener() {
    if (s_listen >= 0) close(s_listen);
    s_listen = -1;
}

// The command name: "cmd", or the line itself (first 63 characters, trailing blanks removed) so
// that a bare word such as quit works.
void command_name(const char *line, char *name, size_t size) {
    if (json_get_str(line, "cmd", name, size)) return;
    size_t n = strnlen(line, size - 1);
    memcpy(name, line, n);
    name[n] = 0;
    while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ' || name[n - 1] == '\t')) name[--n] = 0;
}

void run_request(const char *line) {
    debug_server_reply_begin();
    if (line[0]) {
        char name[64];
        command_name(line, name, sizeof name);
        int id = json_get_int(line, "id", 0);
        DebugServerHandler handler = debug_server_find_command(name);
        if (handler) {
            ls_suppress_begin();
            handler(id, line);
            debug_server_check_watchpoints();
            ls_suppress_end();
        } else {
            debug_server_send_fail(id, "unknown command");
        }
    }
    debug_server_reply_end();
}

// Marks the reply of the request taken as seq ready, unless a newer request was posted meanwhile
// or its client already had the busy reply (then the reply is dropped).
void finish_request(uint64_t seq) {
    std::lock_guard<std::mutex> lk(s_io_mutex);
    if (s_io_state != 1 || s_req_seq != seq) return;
    if (s_abandoned_seq == seq) {
        s_io_state = 0;
        return;
    }
    s_io_state = 2;
    s_io_resp_cv.notify_all();
}

}  // namespace

DebugSendResult debug_server_send_all(int fd, const char *data, uint64_t len, const DebugSendLimits &limits) {
    DebugSendResult r{0, 0, 0, 0};
    const uint64_t start = mono_ms();
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{limits.timeout_ms / 1000, (limits.timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (r.sent < len && mono_ms() - start <= limits.limit_ms) {
        const uint64_t ask = std::min(limits.piece, len - r.sent);
        r.calls++;
        r.largest = std::max(r.largest, ask);
        ssize_t n = send(fd, data + r.sent, (size_t)ask, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.sent += (uint64_t)n;
    }
    r.elapsed_ms = mono_ms() - start;
    s_tcp_send_stall_ms.fetch_add(r.elapsed_ms, std::memory_order_relaxed);
    starvation_watchdog_heartbeat();
    return r;
}

void debug_server_init(int port) {
    if (s_listen >= 0) return;
    if (port > 0) s_port = (uint32_t)port;
    debug_server_read_probe_env();
    s_listen_err = 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        s_listen_err = errno;
        printf("psxzorvek: debug server socket() FAILED\n");
        fflush(stdout);
        debug_server_shutdown();
        return;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        s_listen_err = errno;
        printf("psxzorvek: debug server socket option FAILED (%d)\n", s_listen_err);
        fflush(stdout);
        close(fd);
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)s_port);
    if (s_port > 65535 || bind(fd, (sockaddr *)&addr, sizeof addr) != 0) {
        s_listen_err = s_port > 65535 ? EINVAL : errno;
        printf("psxzorvek: debug server bind(%d) FAILED\n", (int)s_port);
        fflush(stdout);
        close(fd);
        debug_server_shutdown();
        return;
    }
    if (listen(fd, 16) != 0) {
        s_listen_err = errno;
        close(fd);
        return;
    }
    s_listen = fd;
    printf("psxzorvek: debug server LISTENING on 127.0.0.1:%d\n", (int)s_port);
    fflush(stdout);
    if (!s_phase_sampler_started) {
        s_phase_sampler_started = true;
        phase_sampler_start();
    }
    if (!debug_server_reply_prepare()) {
        debug_server_shutdown();
        return;
    }
    s_io_state = 0;
    s_pending.store(0, std::memory_order_relaxed);
    s_io_running.store(1, std::memory_order_release);
    try {
        s_io_thread = new std::thread(io_thread_main);
        pthread_setname_np(s_io_thread->native_handle(), "psx-dbg-io");
    } catch (const std::exception &) {
        s_io_thread = nullptr;
        s_io_running.store(0);
        debug_server_shutdown();
        return;
    }
    debug_server_clear_rings();
}

void debug_server_shutdown(void) {
    s_io_running.store(0, std::memory_order_release);
    if (s_io_thread) {
        {
            std::lock_guard<std::mutex> lk(s_io_mutex);
            s_io_resp_cv.notify_all();
        }
        s_io_thread->join();
        delete s_io_thread;
        s_io_thread = nullptr;
    }
    close_listener();
    int client = s_client.exchange(-1);
    if (client >= 0) close(client);
    debug_server_reply_release();
    std::lock_guard<std::mutex> lk(s_io_mutex);
    s_io_state = 0;
    s_pending.store(0, std::memory_order_relaxed);
}

void debug_server_poll(void) {
    psx_crash_trace_poll();
    if (!s_pending.load(std::memory_order_acquire)) return;
    // A handler that polls again, or a poll from inside a device register access, serves nothing:
    // the request waits for the next safe point.
    if (debug_server_reply_open() || g_debug_server_device_access > 0) return;
    static char line[kLineMax + 1];
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lk(s_io_mutex);
        if (s_io_state != 1 || !s_pending.load(std::memory_order_relaxed)) return;
        memcpy(line, s_io_req, sizeof line);
        seq = s_req_seq;
        s_pending.store(0, std::memory_order_relaxed);
    }
    s_taken_seq = seq;
    starvation_watchdog_heartbeat();
    run_request(line);
    finish_request(seq);
}

void debug_server_get_status(int *listening, uint32_t *port, int *last_error) {
    if (listening) *listening = s_listen >= 0;
    if (port) *port = s_port;
    if (last_error) *last_error = s_listen_err;
}

int debug_server_request_waiting(void) { return s_pending.load(std::memory_order_acquire); }

int debug_server_is_connected(void) { return s_client.load(std::memory_order_relaxed) >= 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(std::memory_order_relaxed); }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_set_time_limits(uint32_t busy_ms, uint32_t read_ms) {
    s_busy_ms = busy_ms ? busy_ms : kBusyMs;
    s_read_ms = read_ms ? read_ms : kReadMs;
}

void handle_quit(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_reply_end();
    {
        // Hand the reply over now and wait until it is sent: the process ends right after.
        std::unique_lock<std::mutex> lk(s_io_mutex);
        if (s_io_state == 1 && s_req_seq == s_taken_seq && s_abandoned_seq != s_taken_seq) {
            s_io_state = 2;
            s_io_resp_cv.notify_all();
            s_io_resp_cv.wait_for(lk, std::chrono::milliseconds(kQuitWaitMs),
                                  [] { return s_io_state != 2 || !s_io_running.load(); });
        }
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    fflush(stdout);
    psx_exit(0);
}
