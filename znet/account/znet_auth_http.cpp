// One request a connection ("Connection: close"): resolve, connect within the time-out, TLS when
// asked, send, read to the end. Send and receive time out after 5000 ms.
#include "znet_auth_http.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include "znet_platform.h"
#include "znet_tls.h"

namespace {

constexpr int kTimeoutMs = 5000;
constexpr uint16_t kDefaultPort = 8765;

bool is_loopback(const sockaddr *sa) {
    if (sa->sa_family == AF_INET) return (ntohl(((const sockaddr_in *)sa)->sin_addr.s_addr) >> 24) == 127;
    if (sa->sa_family != AF_INET6) return false;
    const in6_addr &a = ((const sockaddr_in6 *)sa)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

// The host without the brackets of an IPv6 literal.
void bare_host(const char *host, char *out, size_t size) {
    size_t n = strlen(host);
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']') host++, n -= 2;
    if (n >= size) n = size - 1;
    memcpy(out, host, n);
    out[n] = 0;
}

int connect_within(int fd, const sockaddr *sa, socklen_t len) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
    if (connect(fd, sa, len) != 0) {
        if (errno != EINPROGRESS) return -1;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, kTimeoutMs) != 1) return -1;
        int err = 0;
        socklen_t elen = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0 || err != 0) return -1;
    }
    if (fcntl(fd, F_SETFL, flags) < 0) return -1;
    const timeval tv{kTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return 0;
}

// A connected socket to the target, or a transport failure.
int open_connection(const ZNetLobbyTarget *t, ZNetLiveSocket *live) {
    char host[192], port[8];
    bare_host(t->host, host, sizeof host);
    snprintf(port, sizeof port, "%u", (unsigned)t->port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (!host[0] || getaddrinfo(host, port, &hints, &list) != 0 || !list) return ZNET_HTTP_RESOLVE;
    int result = t->tls ? ZNET_HTTP_CONNECT : ZNET_HTTP_RESOLVE;
    for (addrinfo *a = list; a; a = a->ai_next) {
        if (!t->tls && !is_loopback(a->ai_addr)) continue;
        result = ZNET_HTTP_CONNECT;
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (!live->set(fd)) {
            close(fd);
            break;
        }
        if (connect_within(fd, a->ai_addr, a->ai_addrlen) == 0) {
            freeaddrinfo(list);
            return fd;
        }
        live->set(-1);
        close(fd);
    }
    freeaddrinfo(list);
    if (result == ZNET_HTTP_RESOLVE && !t->tls)
        fprintf(stderr, "znet_account: %s is not this machine: the lobby is reached only over wss://\n", t->host);
    return result;
}

// The connection's byte stream, plain or TLS.
struct Stream {
    int fd = -1;
    SSL *ssl = nullptr;

    int write_all(const char *data, size_t length) {
        while (length) {
            const int n = ssl ? SSL_write(ssl, data, (int)length) : (int)send(fd, data, length, MSG_NOSIGNAL);
            if (n <= 0) {
                if (!ssl && n < 0 && errno == EINTR) continue;
                return -1;
            }
            data += n, length -= (size_t)n;
        }
        return 0;
    }
    int read_some(char *data, size_t length) {
        for (;;) {
            const int n = ssl ? SSL_read(ssl, data, (int)length) : (int)recv(fd, data, length, 0);
            if (n < 0 && !ssl && errno == EINTR) continue;
            return n;
        }
    }
    ~Stream() {
        if (ssl) SSL_free(ssl);
    }
};

int start_tls(Stream *s, const ZNetLobbyTarget *t) {
    s->ssl = znet_tls_client(s->fd, t->host);
    if (!s->ssl) return -1;
    if (SSL_connect(s->ssl) != 1) {
        fprintf(stderr, "znet_account: TLS with %s failed: %s\n", t->host, znet_tls_failure(s->ssl));
        return -1;
    }
    return 0;
}

}  // namespace

void ZNetLiveSocket::shut_down(void) {
    std::lock_guard<std::mutex> g(lock);
    closed = true;
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void znet_auth_parse_lobby_url(const char *url, ZNetLobbyTarget *out) {
    out->host[0] = 0;
    out->port = kDefaultPort;
    out->tls = 0;
    if (!url) return;
    if (strncmp(url, "wss://", 6) == 0) url += 6, out->tls = 1;
    else if (strncmp(url, "ws://", 5) == 0) url += 5;
    size_t n = strcspn(url, "/");
    if (n >= sizeof out->host) n = sizeof out->host - 1;
    memcpy(out->host, url, n);
    out->host[n] = 0;
    char *colon = strrchr(out->host, ':');
    if (!colon || strchr(colon, ']')) return;
    *colon = 0;
    const char *digits = colon + 1;
    char *end = nullptr;
    const long port = strtol(digits, &end, 10);
    if (end != digits && *end == 0 && port >= 1 && port <= 65535) out->port = (uint16_t)port;
}

int znet_auth_http_status(const char *answer, size_t length, size_t *body_at) {
    *body_at = length;
    if (length < 12 || memcmp(answer, "HTTP/", 5) != 0) return ZNET_HTTP_SHORT;
    int status = 0, digits = 0;
    for (size_t i = 9; i < length && i < 12 && answer[i] >= '0' && answer[i] <= '9'; i++, digits++)
        status = status * 10 + (answer[i] - '0');
    if (digits == 0) return ZNET_HTTP_SHORT;
    const void *blank = memmem(answer, length, "\r\n\r\n", 4);
    if (blank) *body_at = (size_t)((const char *)blank - answer) + 4;
    return status;
}

int znet_auth_http_post(const ZNetLobbyTarget *target, const char *path, const char *body, char *answer,
                        size_t answer_size, ZNetLiveSocket *live) {
    if (answer_size) answer[0] = 0;
    char request[ZNET_HTTP_REQUEST_MAX + 1];
    const int length = snprintf(request, sizeof request,
                                "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\n"
                                "Content-Length: %d\r\nConnection: close\r\n\r\n%s",
                                path, target->host, (int)target->port, (int)strlen(body), body);
    if (length < 0 || (size_t)length > ZNET_HTTP_REQUEST_MAX) return ZNET_HTTP_SEND;
    znet_os_startup();
    Stream s;
    s.fd = open_connection(target, live);
    if (s.fd < 0) return s.fd;
    int status = ZNET_HTTP_CONNECT;
    char reply[ZNET_HTTP_ANSWER_MAX + 1];
    size_t got = 0;
    if (target->tls && start_tls(&s, target) != 0) goto done;
    status = ZNET_HTTP_SEND;
    if (s.write_all(request, (size_t)length) != 0) goto done;
    while (got < ZNET_HTTP_ANSWER_MAX) {
        const int n = s.read_some(reply + got, ZNET_HTTP_ANSWER_MAX - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    {
        size_t body_at;
        status = znet_auth_http_status(reply, got, &body_at);
        if (status >= 0 && answer_size) {
            size_t n = got - body_at;
            if (n >= answer_size) n = answer_size - 1;
            memcpy(answer, reply + body_at, n);
            answer[n] = 0;
        }
    }
done:
    live->set(-1);
    if (s.ssl) SSL_shutdown(s.ssl);
    ERR_clear_error();
    close(s.fd);
    return status;
}
