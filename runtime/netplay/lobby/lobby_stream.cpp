// The lobby socket's bytes: plain send/recv, or SSL_read/SSL_write on a non-blocking socket.
#include <errno.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "lobby_client_internal.h"

namespace {

long tls_result(int n) {
    if (n > 0) return n;
    const int e = SSL_get_error(lc_rec().tls, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return LC_IO_WAIT;
    ERR_clear_error();
    return e == SSL_ERROR_ZERO_RETURN ? 0 : LC_IO_FAIL;
}

}  // namespace

long lc_stream_read(void *data, size_t length) {
    if (lc_rec().tls) return tls_result(SSL_read(lc_rec().tls, data, (int)length));
    for (;;) {
        const ssize_t n = recv(lc_rec().socket, data, length, 0);
        if (n >= 0) return (long)n;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? LC_IO_WAIT : LC_IO_FAIL;
    }
}

long lc_stream_write(const void *data, size_t length) {
    if (lc_rec().tls) return tls_result(SSL_write(lc_rec().tls, data, (int)length));
    for (;;) {
        const ssize_t n = send(lc_rec().socket, data, length, MSG_NOSIGNAL);
        if (n > 0) return (long)n;
        if (n == 0) return LC_IO_FAIL;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? LC_IO_WAIT : LC_IO_FAIL;
    }
}
