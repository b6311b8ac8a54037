// The server's answer to the upgrade request: read up to its blank line, then checked for the
// 101 status of HTTP/1.1, the Upgrade and Connection headers and the accept value of the key sent.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"

namespace {

// The value of a header line without the white space around it.
void trimmed(const char *from, const char *to, const char **out, size_t *length) {
    while (from < to && (*from == ' ' || *from == '\t')) from++;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t')) to--;
    *out = from, *length = (size_t)(to - from);
}

// The slice is not null-terminated, so the lengths are compared first. Equal lengths keep
// strncasecmp inside the slice and stop a mere prefix from matching: "upgrade2" is not "upgrade".
bool equals_nocase(const char *text, size_t length, const char *word) {
    return std::strlen(word) == length && strncasecmp(text, word, length) == 0;
}

// Whether one of the comma-separated tokens is word.
bool has_token(const char *text, size_t length, const char *word) {
    // For "keep-alive, Upgrade" the first pass tests "keep-alive", the second "Upgrade" with its
    // leading space trimmed, and that matches. An empty value never enters the loop and gives
    // false.
    const char *end = text + length;
    while (text < end) {
        const char *comma = (const char *)std::memchr(text, ',', (size_t)(end - text));
        const char *stop = comma ? comma : end;
        const char *token;
        size_t n;
        trimmed(text, stop, &token, &n);
        if (equals_nocase(token, n, word)) return true;
        text = comma ? comma + 1 : end;
    }
    return false;
}

void refuse(void) {
    std::fprintf(stderr, "psx_lobby: the lobby server's handshake was refused\n");
    psx_lobby_disconnect();
}

}  // namespace

// Gives 1 when the status line and all three headers hold, otherwise 0. Lines may come in any
// order, and names compare without case, but the accept value must match byte for byte because it
// is base64.
int lc_handshake_accepted(const char *response, size_t length, const char *accept) {
    const char *end = response + length;
    const char *line_end = (const char *)memmem(response, length, "\r\n", 2);
    if (!line_end) return 0;
    static const char status[] = "HTTP/1.1 101";
    const size_t status_len = sizeof status - 1;
    // The length test comes first so that memcmp never reads past a short status line.
    if ((size_t)(line_end - response) < status_len || std::memcmp(response, status, status_len) != 0) return 0;
    // A reason phrase is optional, but the code must end here: "HTTP/1.1 101" passes and "HTTP/1.1
    // 1010" does not.
    if (response + status_len != line_end && response[status_len] != ' ') return 0;
    bool upgrade = false, connection = false, accepted = false;
    for (const char *line = line_end + 2; line < end;) {
        const char *stop = (const char *)memmem(line, (size_t)(end - line), "\r\n", 2);
        if (!stop) stop = end;
        if (stop == line) break;   // the blank line
        const char *colon = (const char *)std::memchr(line, ':', (size_t)(stop - line));
        if (colon) {
            const char *name, *value;
            size_t name_len, value_len;
            trimmed(line, colon, &name, &name_len);
            trimmed(colon + 1, stop, &value, &value_len);
            if (equals_nocase(name, name_len, "upgrade")) upgrade = equals_nocase(value, value_len, "websocket");
            else if (equals_nocase(name, name_len, "connection")) connection = has_token(value, value_len, "upgrade");
            else if (equals_nocase(name, name_len, "sec-websocket-accept"))
                accepted = value_len == std::strlen(accept) && std::memcmp(value, accept, value_len) == 0;
        }
        line = stop + 2;
    }
    return upgrade && connection && accepted;
}

// Called again while the response is incomplete. The partial bytes stay in the record between
// calls, and a return without a disconnect before the upgrade means only that more input is
// awaited.
void lc_read_handshake(void) {
    for (;;) {
        const size_t room = LC_HANDSHAKE_MAX - lc_rec().handshake_len;
        if (room == 0) return refuse();   // no blank line within 4095 bytes
        const long n = lc_stream_read(lc_rec().handshake + lc_rec().handshake_len, room);
        if (n == LC_IO_WAIT) return;
        if (n <= 0) return psx_lobby_disconnect();
        // The blank line may straddle the bytes held and the bytes read.
        const size_t from = lc_rec().handshake_len > 3 ? lc_rec().handshake_len - 3 : 0;
        lc_rec().handshake_len += (size_t)n;
        // The zero can land at index LC_HANDSHAKE_MAX, so the buffer needs one byte more than that
        // limit.
        lc_rec().handshake[lc_rec().handshake_len] = 0;
        // With 100 bytes held before the read, the search starts at 97, because up to three bytes
        // of the blank line may already have been there.
        const char *blank = (const char *)memmem(lc_rec().handshake + from, lc_rec().handshake_len - from, "\r\n\r\n", 4);
        if (!blank) continue;
        const size_t header = (size_t)(blank - lc_rec().handshake) + 4;
        if (!lc_handshake_accepted(lc_rec().handshake, header, lc_rec().accept)) return refuse();
        lc_rec().upgraded = 1;
        // Bytes behind the blank line already belong to the WebSocket stream. With 150 bytes held
        // and a header of 129, the last 21 move to the receive buffer; they must be copied before
        // the handshake buffer is used again.
        lc_rec().receive_len = lc_rec().handshake_len - header;
        std::memcpy(lc_rec().receive, lc_rec().handshake + header, lc_rec().receive_len);
        lc_rec().handshake_len = 0;
        flush_pending();
        // Each step may end the connection, so it is asked for again before the next one. Frames
        // are read at once because some may have arrived together with the response.
        if (lc_connected()) drain_ws_pending();
        if (lc_connected()) lc_read_frames();
        return;
    }
}
