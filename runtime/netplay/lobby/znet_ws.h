// The client side of RFC 6455 framing over a connected stream socket: whole (FIN) frames built
// into a buffer or sent, masked with a fresh random key per frame; a blocking text-frame reader;
// the opening handshake's key and accept value (SHA-1, Base64 of RFC 4648).
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint8_t {
    ZNET_WS_CONTINUATION = 0x0,
    ZNET_WS_TEXT = 0x1,
    ZNET_WS_BINARY = 0x2,
    ZNET_WS_CLOSE = 0x8,
    ZNET_WS_PING = 0x9,
    ZNET_WS_PONG = 0xA,
};
// The longest payload a frame is built with: the 64-bit length form is never written.
constexpr size_t ZNET_WS_PAYLOAD_MAX = 65535;
// A frame's header: 2 bytes, 2 more for a 16-bit length, 4 more for the masking key.
constexpr size_t ZNET_WS_HEADER_MAX = 8;

// Header size of a frame with this payload length, masked or not.
size_t znet_ws_header_size(size_t length, int mask);
// One FIN frame of opcode into out: its size, or 0 (nothing written) when the payload is longer
// than ZNET_WS_PAYLOAD_MAX or the frame does not fit in capacity.
size_t znet_ws_frame(uint8_t opcode, const void *payload, size_t length, int mask, uint8_t *out, size_t capacity);
// dst[i] = src[i] ^ key[(offset + i) % 4]; dst may equal src.
void znet_ws_mask(uint8_t *dst, const uint8_t *src, size_t length, const uint8_t key[4], size_t offset);
// Fresh random bytes (the masking keys, the handshake key).
void znet_ws_random(void *out, size_t length);

// Sends one text frame on a blocking socket: 0 when the whole frame went out; -1 when the text is
// null or too long (nothing sent), or on a send failure.
int znet_ws_write_text(int socket, const char *text, int mask);
// Reads one text frame on a blocking socket into buffer (terminated): its length; 0 also when
// nothing has arrived on a non-blocking socket or a ping was answered; -1 on a close (closed set to
// 1), an orderly shutdown (closed 1), any other opcode, a 64-bit length, a payload that does not fit
// capacity - 1, or a socket failure (closed 0).
int64_t znet_ws_read_text(int socket, char *buffer, uint64_t capacity, int *closed);

// Standard Base64 with "=" padding; out holds 4 * ((length + 2) / 3) + 1 bytes. The text length.
size_t znet_base64(const void *data, size_t length, char *out);
// The Sec-WebSocket-Accept value of a key: 0 with 28 characters and a terminator in out; -1 for a
// null pointer or a key longer than 91 characters.
int znet_ws_accept_key(const char *key, char out[29]);
