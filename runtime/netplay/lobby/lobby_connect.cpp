// The lobby connection: the URL, one worker thread per attempt (resolve, connect within 3 s, TLS
// for wss://, the upgrade request), collection of its result on the main thread, disconnect and
// the reset that keeps the identity.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_lists.h"
#include "lobby_room.h"
#include "znet_tls.h"
#include "znet_ws.h"

namespace {

// The client's one record, handed out by lc_rec. The connect worker never touches it: an attempt
// gets its input as an Attempt copy and leaves its outcome in the g_connect_worker_ variables,
// which lobby_finish_connect_worker moves in here through adopt. That split is why the record
// needs no lock. Socket starts at -1 because 0 is a valid descriptor.
PsxLobbyClient g_lc = {.socket = -1};

constexpr int kDefaultPort = 8765;
constexpr int kConnectMs = 3000;
// Bounds how long a waiting worker takes to notice a cancel.
constexpr int kCancelSliceMs = 50;
constexpr uint16_t kNormalClosure = 1000;

enum {
    kConnected = 0,
    kCancelled = -1,
    kResolveFailed = -2,
    kConnectFailed = -3,
    kUpgradeNotSent = -4,
    kCertificateRefused = -5,
    kTlsFailed = -6,
};

// What one attempt needs, copied before its thread starts.
struct Attempt {
    char host[128];
    int port;
    char path[128];
    int tls;
    // Generation the attempt was started under; once g_connect_gen moves on, the attempt is stale.
    uint32_t gen;
};

// The worker's result, read only after the thread is joined.
struct WorkerResult {
    // Owned by the worker until publish, then by lobby_finish_connect_worker, which frees it or
    // passes it to the record.
    SSL *tls;
    char accept[29];
    char why[160];
};

// A worker still running when the process ends is left to the exit, not waited for.
struct WorkerThread {
    std::thread thread;
    ~WorkerThread();
};
WorkerThread g_connect_worker;
std::thread &g_connect_thread = g_connect_worker.thread;
std::atomic<uint32_t> g_connect_gen{0};
std::atomic<int> g_connect_cancel{0};
// A plain int because the worker neither reads nor writes it.
int g_lc_tcp_connecting;
std::atomic<int> g_connect_worker_fd{-1};
std::atomic<int> g_connect_worker_rc{-1};
std::atomic<uint32_t> g_connect_worker_gen{0};
std::atomic<int> g_connect_worker_done{0};
WorkerResult g_connect_worker_result;

// True once the attempt is cancelled or superseded. The worker asks this between steps, so a
// disconnect takes effect without waiting for the full deadline.
bool stale(uint32_t gen) { return g_connect_cancel.load() || g_connect_gen.load() != gen; }

// Destroying a std::thread that is still joinable calls std::terminate, so a running worker is
// told to stop and then detached.
WorkerThread::~WorkerThread() {
    if (!thread.joinable()) return;
    g_connect_cancel.store(1);
    thread.detach();
}

// Steady clock, so a change of the wall clock neither shortens nor stretches a deadline.
int64_t now_ms(void) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for events on the socket until the deadline, in slices that notice a cancel: 1 ready,
// 0 timed out or cancelled, -1 failed.
int wait_socket(int fd, short events, int64_t deadline, uint32_t gen) {
    for (;;) {
        if (stale(gen)) return 0;
        const int64_t left = deadline - now_ms();
        if (left <= 0) return 0;
        pollfd p{fd, events, 0};
        // With 120 ms left the waits are 50, 50 and 20 ms, with the cancel checked before each. An
        // interrupted poll goes round again with the remaining time recomputed.
        const int n = poll(&p, 1, left < kCancelSliceMs ? (int)left : kCancelSliceMs);
        if (n > 0) return 1;
        if (n < 0 && errno != EINTR) return -1;
    }
}

// A socket also polls as ready when its connect has failed, so writability alone proves nothing;
// SO_ERROR holds the real outcome.
bool wait_socket_connected(int fd, int64_t deadline, uint32_t gen) {
    if (wait_socket(fd, POLLOUT, deadline, gen) != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// The TLS handshake within the deadline: kConnected, kCertificateRefused or kTlsFailed.
int start_tls(int fd, const Attempt &a, int64_t deadline, WorkerResult *out) {
    SSL *ssl = znet_tls_client(fd, a.host);
    if (!ssl) {
        std::snprintf(out->why, sizeof out->why, "TLS could not be set up");
        return kTlsFailed;
    }
    // Partial writes let progress be counted piece by piece. The moving-buffer mode allows a retry
    // from another address, which happens when write_pending has shifted the unsent rest of the
    // send buffer down.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    for (;;) {
        const int n = SSL_connect(ssl);
        if (n == 1) {
            out->tls = ssl;
            return kConnected;
        }
        const int e = SSL_get_error(ssl, n);
        const short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events || wait_socket(fd, events, deadline, a.gen) != 1) break;
    }
    // The verdict and the failure text are both taken from ssl, so they must be read before
    // SSL_free.
    const int refused = znet_tls_certificate_refused(ssl);
    std::snprintf(out->why, sizeof out->why, "%s", stale(a.gen) ? "cancelled" : znet_tls_failure(ssl));
    SSL_free(ssl);
    return refused ? kCertificateRefused : kTlsFailed;
}

// Sends the whole request within the deadline.
bool send_within(int fd, SSL *ssl, const char *data, size_t length, int64_t deadline, uint32_t gen) {
    while (length) {
        long n;
        short events = POLLOUT;
        if (ssl) {
            n = SSL_write(ssl, data, (int)length);
            if (n <= 0) {
                const int e = SSL_get_error(ssl, (int)n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
                // TLS may have to read before it can go on writing, so the wait follows what it
                // asked for and not the direction of the call.
                events = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would by default end the process.
            n = send(fd, data, length, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        }
        if (n > 0) {
            data += n, length -= (size_t)n;
        } else if (wait_socket(fd, events, deadline, gen) != 1) {
            return false;
        }
    }
    return true;
}

// The upgrade request with a fresh key; the accept value it calls for goes to out.
bool lobby_send_ws_upgrade(int fd, SSL *ssl, const Attempt &a, int64_t deadline, WorkerResult *out) {
    // 16 bytes become 24 base64 characters, which with the terminator fill key exactly.
    uint8_t nonce[16];
    znet_ws_random(nonce, sizeof nonce);
    char key[25];
    znet_base64(nonce, sizeof nonce, key);
    if (znet_ws_accept_key(key, out->accept) != 0) return false;
    char request[512];
    const int n = std::snprintf(request, sizeof request,
                                "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                                a.path[0] ? a.path : "/", a.host, a.port, key);
    // snprintf returns the length it wanted, so a value of 512 or more means the request was cut;
    // such a request is not sent.
    return n > 0 && n < (int)sizeof request && send_within(fd, ssl, request, (size_t)n, deadline, a.gen);
}

// The done flag is stored last: whoever sees it set also sees the descriptor, code and generation
// stored before it.
void publish(int fd, int rc, uint32_t gen) {
    g_connect_worker_fd.store(fd);
    g_connect_worker_rc.store(rc);
    g_connect_worker_gen.store(gen);
    g_connect_worker_done.store(1);
}

// Runs on the worker thread and publishes once on every path. Addresses are tried in order until
// one accepts a TCP connection; a TLS or upgrade failure after that ends the attempt instead of
// moving to the next address.
void lobby_connect_worker(Attempt a) {
    WorkerResult &out = g_connect_worker_result;
    char port[8];
    std::snprintf(port, sizeof port, "%d", a.port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(a.host, port, &hints, &list) != 0) return publish(-1, kResolveFailed, a.gen);
    int rc = kConnectFailed;
    for (addrinfo *ai = list; ai && !stale(a.gen); ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        // Each address gets its own 3000 ms, shared by connect, TLS and the upgrade request: a
        // connect that takes 1200 ms leaves 1800 ms for the other two.
        const int64_t deadline = now_ms() + kConnectMs;
        const bool up = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ||
                        ((errno == EINPROGRESS || errno == EAGAIN) && wait_socket_connected(fd, deadline, a.gen));
        if (!up) {
            close(fd);
            continue;
        }
        // Every path from here returns, so the list is freed now; the call after the loop covers
        // the case where no address connected.
        freeaddrinfo(list);
        rc = a.tls ? start_tls(fd, a, deadline, &out) : kConnected;
        if (rc == kConnected && !stale(a.gen) && !lobby_send_ws_upgrade(fd, out.tls, a, deadline, &out))
            rc = kUpgradeNotSent;
        // A cancel that arrives after the last step still turns success into kCancelled, so the
        // socket is closed below and not handed over.
        if (rc == kConnected && stale(a.gen)) rc = kCancelled;
        if (rc != kConnected) {
            if (out.tls) SSL_free(out.tls);
            out.tls = nullptr;
            close(fd);
            return publish(-1, stale(a.gen) ? kCancelled : rc, a.gen);
        }
        return publish(fd, kConnected, a.gen);
    }
    if (list) freeaddrinfo(list);
    publish(-1, stale(a.gen) ? kCancelled : rc, a.gen);
}

bool is_loopback(const sockaddr_storage &sa) {
    if (sa.ss_family == AF_INET) return (ntohl(((const sockaddr_in &)sa).sin_addr.s_addr) >> 24) == 127;
    return sa.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&((const sockaddr_in6 &)sa).sin6_addr);
}

// Takes ownership of the socket and TLS session for the record. The TCP side is up at this point
// but upgraded stays 0, which holds flush_pending back until the server's upgrade reply has been
// dealt with.
void adopt(int fd, SSL *tls) {
    g_lc.socket = fd;
    g_lc.tls = tls;
    g_lc.peer_address[0] = 0;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    bool loopback = false;
    if (getpeername(fd, (sockaddr *)&sa, &len) == 0) {
        const void *addr = sa.ss_family == AF_INET ? (const void *)&((sockaddr_in &)sa).sin_addr
                                                   : (const void *)&((sockaddr_in6 &)sa).sin6_addr;
        if (!inet_ntop(sa.ss_family, addr, g_lc.peer_address, sizeof g_lc.peer_address)) g_lc.peer_address[0] = 0;
        loopback = is_loopback(sa);
    }
    if (g_lc.peer_address[0] && std::strcmp(g_lc.peer_address, g_lc.host) != 0)
        std::fprintf(stderr, "psx_lobby: WS connected peer %s (url host %s)\n", g_lc.peer_address, g_lc.host);
    // Decides whether lc_queue_hello may include the account session: over TLS, or to a peer whose
    // actual address is loopback. The URL's host name plays no part, and a failed getpeername
    // counts as not loopback.
    g_lc.session_allowed = tls != nullptr || loopback;
    std::memcpy(g_lc.accept, g_connect_worker_result.accept, sizeof g_lc.accept);
    g_lc.connected = 1;
    g_lc.upgraded = 0;
    g_lc.handshake_len = 0;
}

// Skips 0 on wraparound, so a started attempt never carries the value the counters begin with.
void bump_generation(void) {
    uint32_t gen = g_connect_gen.load() + 1;
    if (gen == 0) gen = 1;
    g_connect_gen.store(gen);
}

// Copies at most size - 1 bytes and always terminates: 70 bytes into a 64-byte buffer keep the
// first 63. The size must not be 0.
void copy_cut(char *out, size_t size, const char *text, size_t length) {
    if (length >= size) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}


// Can be called with nothing open, and leaves the handles cleared so a second call does nothing.
void close_socket(void) {
    if (g_lc.tls) {
        SSL_shutdown(g_lc.tls);   // best effort: the socket is non-blocking
        SSL_free(g_lc.tls);
        g_lc.tls = nullptr;
    }
    if (g_lc.socket < 0) return;
    // Bytes left unread would make the close a reset, which can take the server's copy of our
    // last frames (a close frame among them) with it.
    shutdown(g_lc.socket, SHUT_WR);
    char scratch[4096];
    // At most 64 reads of 4096 bytes, 256 KiB, so a server that keeps sending cannot hold the
    // caller here.
    for (int i = 0; i < 64 && recv(g_lc.socket, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    close(g_lc.socket);
    g_lc.socket = -1;
}

// Zeroes the record but for the display name, the game name and version ("0.0.10" when unset).
void lobby_client_reset_keep_identity(void) {
    char name[64], game[64], version[64];
    std::memcpy(name, g_lc.display_name, sizeof name);
    std::memcpy(game, g_lc.game_name, sizeof game);
    std::memcpy(version, g_lc.game_version, sizeof version);
    std::memset(&g_lc, 0, sizeof g_lc);
    g_lc.socket = -1;
    std::memcpy(g_lc.display_name, name, sizeof name);
    std::memcpy(g_lc.game_name, game, sizeof game);
    std::snprintf(g_lc.game_version, sizeof g_lc.game_version, "%s", version[0] ? version : "0.0.10");
    lc_room_reset();
    lc_lists_reset();
}

}  // namespace

PsxLobbyClient &lc_rec(void) { return g_lc; }

// Host, port and path of the URL into the client; 0 for a refused URL.
int parse_ws_url(const char *url) {
    int tls = 0;
    if (std::strncmp(url, "wss://", 6) == 0) url += 6, tls = 1;
    else if (std::strncmp(url, "ws://", 5) == 0) url += 5;
    const size_t authority_len = std::strcspn(url, "/");
    char authority[192];
    copy_cut(authority, sizeof authority, url, authority_len);
    const char *path = url + authority_len;
    copy_cut(g_lc.path, sizeof g_lc.path, *path ? path : "/", std::strlen(*path ? path : "/"));
    g_lc.port = kDefaultPort;
    char *colon = std::strrchr(authority, ':');
    if (colon && !std::strchr(authority, ']')) {
        *colon = 0;
        char *end = nullptr;
        const long port = std::strtol(colon + 1, &end, 10);
        // Port 0 marks a refusal: "host:", "host:80x" and "host:70000" all end there, while "host"
        // alone keeps 8765.
        g_lc.port = end != colon + 1 && *end == 0 && port >= 1 && port <= 65535 ? (int)port : 0;
    }
    copy_cut(g_lc.host, sizeof g_lc.host, authority, std::strlen(authority));
    g_lc.tls_url = tls;
    return g_lc.host[0] && g_lc.port;
}

int lc_connected(void) { return g_lc.connected && g_lc.socket >= 0; }

int lc_worker_done(void) { return g_connect_worker_done.load(); }

// Joins the worker, which blocks if it is still running, then takes its result at most once: the
// exchange clears the done flag. A result from an older generation is released here even if it
// connected, so a disconnect cannot be followed by a late adoption.
void lobby_finish_connect_worker(void) {
    if (g_connect_thread.joinable()) g_connect_thread.join();
    g_lc_tcp_connecting = 0;
    if (!g_connect_worker_done.exchange(0)) return;
    const int fd = g_connect_worker_fd.exchange(-1);
    const int rc = g_connect_worker_rc.load();
    SSL *tls = g_connect_worker_result.tls;
    g_connect_worker_result.tls = nullptr;
    if (g_connect_worker_gen.load() != g_connect_gen.load() || rc != kConnected) {
        if (tls) SSL_free(tls);
        if (fd >= 0) close(fd);
        if (rc == kCertificateRefused)
            std::fprintf(stderr, "psx_lobby: the lobby server's certificate was refused (%s)\n",
                         g_connect_worker_result.why);
        else if (rc == kTlsFailed)
            std::fprintf(stderr, "psx_lobby: TLS with the lobby server failed (%s)\n", g_connect_worker_result.why);
        return;
    }
    adopt(fd, tls);
}

// Returns 0 when an attempt is started or when one is already running or connected, in which case
// the URL is ignored; -1 for a refused URL and -3 when no thread could be started.
int psx_lobby_connect(const char *url) {
    if (lc_connected() || g_lc_tcp_connecting) return 0;
    // After a disconnect the old worker may still be running. It has to be joined before the
    // shared result is cleared and the cancel flag lowered, or it could write into the new
    // attempt.
    if (g_connect_thread.joinable()) {
        g_connect_cancel.store(1);
        lobby_finish_connect_worker();
    }
    lc_conn_reset();
    close_socket();
    lobby_client_reset_keep_identity();
    const std::string chosen = url && url[0] ? url : psx_lobby_default_url();
    if (!parse_ws_url(chosen.c_str())) {
        std::fprintf(stderr, "psx_lobby: the lobby URL \"%s\" names no host and port to connect to\n",
                     chosen.c_str());
        return -1;
    }
    g_connect_cancel.store(0);
    g_connect_worker_fd.store(-1);
    g_connect_worker_rc.store(-1);
    g_connect_worker_done.store(0);
    g_connect_worker_result = WorkerResult{};
    bump_generation();
    Attempt a{};
    std::snprintf(a.host, sizeof a.host, "%s", g_lc.host);
    std::snprintf(a.path, sizeof a.path, "%s", g_lc.path);
    a.port = g_lc.port;
    a.tls = g_lc.tls_url;
    a.gen = g_connect_gen.load();
    g_lc_tcp_connecting = 1;
    try {
        g_connect_thread = std::thread(lobby_connect_worker, a);
    } catch (...) {
        g_lc_tcp_connecting = 0;
        return -3;
    }
    return 0;
}

// Stays true after a disconnect until the abandoned worker has been collected.
int psx_lobby_connecting(void) {
    return g_lc_tcp_connecting || g_connect_thread.joinable() || g_connect_worker_done.load();
}

void psx_lobby_disconnect(void) {
    // A failed write in there runs this function inside itself. The steps below then simply repeat
    // on a closed, reset record.
    if (lc_connected() && g_lc.upgraded) lc_send_close(kNormalClosure);   // may disconnect itself
    lc_conn_reset();
    // Must come before the worker is collected: a connection that has just succeeded is then stale
    // and gets closed instead of adopted.
    bump_generation();
    g_connect_cancel.store(1);
    g_lc_tcp_connecting = 0;
    if (g_connect_worker_done.load()) lobby_finish_connect_worker();
    close_socket();
    lobby_client_reset_keep_identity();
}

void psx_lobby_set_display_name(const char *name) {
    if (!name) return;
    char next[64];
    copy_cut(next, sizeof next, name, std::strlen(name));
    // Compared after cutting, so setting the same overlong name again sends no second hello.
    if (std::strcmp(next, g_lc.display_name) == 0) return;
    std::memcpy(g_lc.display_name, next, sizeof next);
    if (lc_connected()) lc_queue_hello();
}

const char *psx_lobby_display_name(void) { return g_lc.display_name; }

const char *psx_lobby_player_id(void) { return g_lc.player_id; }
uint32_t psx_lobby_rejected_count(void) { return g_lc.rejected; }
