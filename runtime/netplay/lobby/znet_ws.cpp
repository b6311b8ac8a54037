// Client frames, the blocking reader and the handshake's accept value.
#include "znet_ws.h"

#include <errno.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "znet_sha1.h"

namespace {

// Keys are drawn from the kernel in batches; one pool per thread.
struct RandomPool {
    uint8_t bytes[4096];
    size_t used = sizeof bytes;
};
thread_local RandomPool t_pool;

void fill_random(uint8_t *out, size_t length) {
    while (length) {
        const ssize_t n = getrandom(out, length, 0);
        if (n > 0) out += n, length -= (size_t)n;
        else if (n < 0 && errno != EINTR) {   // no getrandom: the library's own entropy source
            std::random_device device;
            for (; length; --length) *out++ = (uint8_t)device();
        }
    }
}

int send_all(int socket, const uint8_t *data, size_t length) {
    while (length) {
        const ssize_t n = send(socket, data, length, MSG_NOSIGNAL);
        if (n > 0) data += n, length -= (size_t)n;
        else if (n == 0) return -1;
        else if (errno != EINTR) return -1;
    }
    return 0;
}

// Exactly length bytes, or -1.
int recv_exact(int socket, uint8_t *data, size_t length) {
    while (length) {
        const ssize_t n = recv(socket, data, length, MSG_WAITALL);
        if (n > 0) data += n, length -= (size_t)n;
        else if (n < 0 && errno == EINTR) continue;
        else return -1;
    }
    return 0;
}

}  // namespace

void znet_ws_random(void *out, size_t length) {
    uint8_t *p = (uint8_t *)out;
    RandomPool &pool = t_pool;
    while (length) {
        if (pool.used == sizeof pool.bytes) {
            fill_random(pool.bytes, sizeof pool.bytes);
            pool.used = 0;
        }
        size_t n = sizeof pool.bytes - pool.used;
        if (n > length) n = length;
        std::memcpy(p, pool.bytes + pool.used, n);
        std::memset(pool.bytes + pool.used, 0, n);   // a key is never handed out twice
        pool.used += n, p += n, length -= n;
    }
}

size_t znet_ws_header_size(size_t length, int mask) { return (length <= 125 ? 2 : 4) + (mask ? 4 : 0); }

namespace {

// 32-byte lanes: one AVX2 register where the processor has it, two SSE2 ones elsewhere, so that
// masking keeps up with a plain copy.
inline __attribute__((always_inline)) void mask_lanes(uint8_t *dst, const uint8_t *src, size_t length,
                                                      const uint8_t key[4], size_t offset) {
    typedef uint8_t Lane __attribute__((vector_size(32)));
    size_t i = 0;
    // Aligned stores: byte by byte up to the destination's next lane boundary.
    for (; i < length && ((uintptr_t)(dst + i) & (sizeof(Lane) - 1)); ++i) dst[i] = src[i] ^ key[(offset + i) & 3];
    if (length - i >= sizeof(Lane)) {
        Lane k;
        for (size_t j = 0; j < sizeof(Lane); ++j) k[j] = key[(offset + i + j) & 3];
        for (; length - i >= 4 * sizeof(Lane); i += 4 * sizeof(Lane)) {
            Lane a, b, c, d;
            std::memcpy(&a, src + i, sizeof a);
            std::memcpy(&b, src + i + 32, sizeof b);
            std::memcpy(&c, src + i + 64, sizeof c);
            std::memcpy(&d, src + i + 96, sizeof d);
            a ^= k, b ^= k, c ^= k, d ^= k;
            std::memcpy(dst + i, &a, sizeof a);
            std::memcpy(dst + i + 32, &b, sizeof b);
            std::memcpy(dst + i + 64, &c, sizeof c);
            std::memcpy(dst + i + 96, &d, sizeof d);
        }
        for (; length - i >= sizeof(Lane); i += sizeof(Lane)) {
            Lane a;
            std::memcpy(&a, src + i, sizeof a);
            a ^= k;
            std::memcpy(dst + i, &a, sizeof a);
        }
    }
    for (; i < length; ++i) dst[i] = src[i] ^ key[(offset + i) & 3];
}

__attribute__((target("avx2"))) void mask_avx2(uint8_t *dst, const uint8_t *src, size_t length, const uint8_t key[4],
                                               size_t offset) {
    mask_lanes(dst, src, length, key, offset);
}

void mask_sse2(uint8_t *dst, const uint8_t *src, size_t length, const uint8_t key[4], size_t offset) {
    mask_lanes(dst, src, length, key, offset);
}

}  // namespace

// Picked on the first call rather than by a load-time resolver, which runs before a sanitizer's
// runtime is up.
void znet_ws_mask(uint8_t *dst, const uint8_t *src, size_t length, const uint8_t key[4], size_t offset) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? mask_avx2 : mask_sse2)(dst, src, length, key, offset);
}

size_t znet_ws_frame(uint8_t opcode, const void *payload, size_t length, int mask, uint8_t *out, size_t capacity) {
    if (length > ZNET_WS_PAYLOAD_MAX) return 0;
    const size_t header = znet_ws_header_size(length, mask);
    if (capacity < header || capacity - header < length) return 0;
    out[0] = (uint8_t)(0x80 | (opcode & 0x0F));
    size_t at = 2;
    if (length <= 125) {
        out[1] = (uint8_t)length;
    } else {
        out[1] = 126;
        out[2] = (uint8_t)(length >> 8);
        out[3] = (uint8_t)length;
        at = 4;
    }
    if (mask) {
        out[1] |= 0x80;
        znet_ws_random(out + at, 4);
        znet_ws_mask(out + header, (const uint8_t *)payload, length, out + at, 0);
    } else if (length) {
        std::memcpy(out + header, payload, length);
    }
    return header + length;
}

int znet_ws_write_text(int socket, const char *text, int mask) {
    if (!text) return -1;
    const size_t length = std::strlen(text);
    if (length > ZNET_WS_PAYLOAD_MAX) return -1;
    const size_t size = znet_ws_header_size(length, mask) + length;
    uint8_t *frame = (uint8_t *)std::malloc(size);
    if (!frame) return -1;
    const int rc = znet_ws_frame(ZNET_WS_TEXT, text, length, mask, frame, size) == size ? send_all(socket, frame, size) : -1;
    std::free(frame);
    return rc;
}

int64_t znet_ws_read_text(int socket, char *buffer, uint64_t capacity, int *closed) {
    if (closed) *closed = 0;
    uint8_t head[2];
    ssize_t n;
    do n = recv(socket, head, 2, 0);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
        if (closed) *closed = 1;
        return -1;
    }
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    if (n == 1 && recv_exact(socket, head + 1, 1) != 0) return -1;
    const uint8_t opcode = head[0] & 0x0F;
    uint64_t length = head[1] & 0x7F;
    if (length == 127) return -1;
    if (length == 126) {
        uint8_t ext[2];
        if (recv_exact(socket, ext, 2) != 0) return -1;
        length = (uint64_t)ext[0] << 8 | ext[1];
    }
    uint8_t key[4];
    const bool masked = head[1] & 0x80;
    if (masked && recv_exact(socket, key, 4) != 0) return -1;
    if (opcode == ZNET_WS_CLOSE) {
        if (closed) *closed = 1;
        return -1;
    }
    if (opcode == ZNET_WS_PING) {   // answered with its payload
        uint8_t payload[125];
        if (length > sizeof payload || recv_exact(socket, payload, (size_t)length) != 0) return -1;
        if (masked) znet_ws_mask(payload, payload, (size_t)length, key, 0);
        uint8_t pong[ZNET_WS_HEADER_MAX + sizeof payload];
        const size_t size = znet_ws_frame(ZNET_WS_PONG, payload, (size_t)length, 1, pong, sizeof pong);
        return send_all(socket, pong, size) == 0 ? 0 : -1;
    }
    if (opcode != ZNET_WS_TEXT || !buffer || capacity < length + 1) return -1;
    if (recv_exact(socket, (uint8_t *)buffer, (size_t)length) != 0) return -1;
    if (masked) znet_ws_mask((uint8_t *)buffer, (const uint8_t *)buffer, (size_t)length, key, 0);
    buffer[length] = 0;
    return (int64_t)length;
}

size_t znet_base64(const void *data, size_t length, char *out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8_t *p = (const uint8_t *)data;
    size_t at = 0;
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < length ? (uint32_t)p[i + 1] << 8 : 0) |
                           (i + 2 < length ? p[i + 2] : 0);
        out[at++] = alphabet[v >> 18];
        out[at++] = alphabet[(v >> 12) & 63];
        out[at++] = i + 1 < length ? alphabet[(v >> 6) & 63] : '=';
        out[at++] = i + 2 < length ? alphabet[v & 63] : '=';
    }
    out[at] = 0;
    return at;
}

int znet_ws_accept_key(const char *key, char out[29]) {
    if (!key || !out) return -1;
    char work[128];
    const int n = std::snprintf(work, sizeof work, "%s258EAFA5-E914-47DA-95CA-C5AB0DC85B11", key);
    if (n < 1 || n >= (int)sizeof work) return -1;
    uint8_t digest[20];
    znet_sha1(work, (uint64_t)n, digest);
    znet_base64(digest, sizeof digest, out);
    return 0;
}
