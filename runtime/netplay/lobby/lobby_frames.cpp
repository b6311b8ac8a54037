// Frames both ways. Out: the outbox's op texts enter the bounded send buffer as whole masked
// frames, in order, and the buffer drains as the socket takes it. In: the receive buffer is cut
// into frames; text frames go to the dispatcher, pings are answered, a close is echoed, frames
// that are not taken are skipped as they stream in, and a frame RFC 6455 forbids closes with 1002.
// Automatch queues its ops here too.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "psx_lobby_automatch.h"
#include "znet_ws.h"

namespace {

constexpr uint16_t kProtocolError = 1002;

// Writes the send buffer until it is empty or the socket is full: the bytes written, or -1 after
// a write failure (the client is disconnected then).
long write_pending(void) {
    size_t done = 0;
    while (done < lc_rec().send_len) {
        const long n = lc_stream_write(lc_rec().send + done, lc_rec().send_len - done);
        if (n == LC_IO_WAIT) break;
        if (n <= 0) {
            psx_lobby_disconnect();
            return -1;
        }
        done += (size_t)n;
    }
    if (done) {
        lc_rec().send_len -= done;
        std::memmove(lc_rec().send, lc_rec().send + done, lc_rec().send_len);
    }
    return (long)done;
}

// A control frame into the send buffer's reserve; a frame that does not fit is dropped.
void queue_control(uint8_t opcode, const void *payload, size_t length) {
    lc_rec().send_len += znet_ws_frame(opcode, payload, length, 1, lc_rec().send + lc_rec().send_len,
                                   LC_SEND_SIZE - lc_rec().send_len);
}

void fail_frame(const char *why) {
    std::fprintf(stderr, "psx_lobby: the lobby server sent a frame RFC 6455 forbids (%s); closing\n", why);
    lc_send_close(kProtocolError);
    if (lc_connected()) psx_lobby_disconnect();
}

void consume(size_t n) {
    lc_rec().receive_len -= n;
    std::memmove(lc_rec().receive, lc_rec().receive + n, lc_rec().receive_len);
}

// The frame at the front: 1 when it was handled whole, 0 when more bytes must come first or the
// connection ended.
int take_frame(void) {
    const uint8_t *b = lc_rec().receive;
    const size_t have = lc_rec().receive_len;
    const bool fin = b[0] & 0x80;
    const uint8_t opcode = b[0] & 0x0F;
    if (b[0] & 0x70) return fail_frame("reserved bits set"), 0;
    if (b[1] & 0x80) return fail_frame("masked"), 0;
    if ((opcode > ZNET_WS_BINARY && opcode < ZNET_WS_CLOSE) || opcode > ZNET_WS_PONG)
        return fail_frame("unknown opcode"), 0;
    uint64_t length = b[1] & 0x7F;
    size_t header = 2;
    if (length == 126) {
        if (have < 4) return 0;
        length = (uint64_t)b[2] << 8 | b[3];
        header = 4;
        if (length < 126) return fail_frame("length not in its shortest form"), 0;
    } else if (length == 127) {
        if (have < 10) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = length << 8 | b[2 + i];
        header = 10;
        if (length >> 63) return fail_frame("length beyond 63 bits"), 0;
        if (length < 65536) return fail_frame("length not in its shortest form"), 0;
    }
    if (opcode >= ZNET_WS_CLOSE && (!fin || length > 125)) return fail_frame("control frame fragmented or long"), 0;
    if (opcode == ZNET_WS_CONTINUATION && !lc_rec().in_fragments) return fail_frame("continuation without a message"), 0;
    if ((opcode == ZNET_WS_TEXT || opcode == ZNET_WS_BINARY) && lc_rec().in_fragments)
        return fail_frame("new message inside a fragmented one"), 0;
    const bool data = opcode < ZNET_WS_CLOSE;
    if (data) {
        if (opcode != ZNET_WS_CONTINUATION) lc_rec().in_fragments = !fin;   // fragmented messages are skipped
        else if (fin) lc_rec().in_fragments = 0;
    }
    const bool taken = opcode >= ZNET_WS_CLOSE || (opcode == ZNET_WS_TEXT && fin && length <= LC_TEXT_MAX);
    if (!taken) {   // skipped, also while it is still arriving
        const uint64_t here = have - header < length ? have - header : length;
        lc_rec().skip = length - here;
        consume(header + (size_t)here);
        return 1;
    }
    if (have - header < length) return 0;
    const uint8_t *payload = b + header;
    if (opcode == ZNET_WS_TEXT) {
        handle_server_json((const char *)payload, (size_t)length);
    } else if (opcode == ZNET_WS_PING) {
        queue_control(ZNET_WS_PONG, payload, (size_t)length);
    } else if (opcode == ZNET_WS_CLOSE) {
        lc_rec().close_sent = 1;
        queue_control(ZNET_WS_CLOSE, payload, length >= 2 ? 2 : 0);   // the status code echoed
        if (write_pending() >= 0) psx_lobby_disconnect();
        return 0;
    }
    if (!lc_connected()) return 0;
    consume(header + (size_t)length);
    return 1;
}

}  // namespace

void lc_send_close(uint16_t code) {
    if (lc_rec().close_sent) return;
    lc_rec().close_sent = 1;
    const uint8_t payload[2] = {(uint8_t)(code >> 8), (uint8_t)code};
    queue_control(ZNET_WS_CLOSE, payload, sizeof payload);
    write_pending();
}

int queue_send(const char *text) {
    if (!text || lc_rec().outbox_count == (int)LC_OUTBOX_SLOTS) return 0;
    const size_t length = std::strlen(text);
    if (length > LC_TEXT_MAX) return 0;
    char *slot = lc_rec().outbox[(lc_rec().outbox_head + lc_rec().outbox_count) % LC_OUTBOX_SLOTS];
    std::memcpy(slot, text, length + 1);
    lc_rec().outbox_count++;
    return 1;
}

int lc_automatch_send(const char *text, int flush) {
    const int queued = queue_send(text);
    if (flush) flush_pending();
    return queued;
}
int lc_automatch_connected(void) { return lc_connected(); }
const char *lc_automatch_game_name(void) { return lc_rec().game_name; }

void flush_pending(void) {
    if (!lc_connected() || !lc_rec().upgraded) return;
    for (;;) {
        while (lc_rec().outbox_count) {
            const char *text = lc_rec().outbox[lc_rec().outbox_head];
            const size_t length = std::strlen(text);
            const size_t size = znet_ws_header_size(length, 1) + length;
            if (LC_SEND_SIZE - LC_SEND_RESERVE - lc_rec().send_len < size) break;   // waits whole for room
            lc_rec().send_len += znet_ws_frame(ZNET_WS_TEXT, text, length, 1, lc_rec().send + lc_rec().send_len, size);
            lc_rec().outbox_head = (lc_rec().outbox_head + 1) % LC_OUTBOX_SLOTS;
            lc_rec().outbox_count--;
        }
        if (!lc_rec().send_len || write_pending() <= 0 || !lc_rec().outbox_count) return;
    }
}

void drain_ws_pending(void) {
    if (lc_rec().skip) {
        const uint64_t n = lc_rec().skip < lc_rec().receive_len ? lc_rec().skip : lc_rec().receive_len;
        lc_rec().skip -= n;
        consume((size_t)n);
    }
    while (!lc_rec().skip && lc_rec().receive_len >= 2 && take_frame()) {
    }
    if (lc_connected() && lc_rec().send_len) flush_pending();
}

void lc_read_frames(void) {
    while (lc_connected() && lc_rec().receive_len < LC_RECEIVE_SIZE) {
        const long n = lc_stream_read(lc_rec().receive + lc_rec().receive_len, LC_RECEIVE_SIZE - lc_rec().receive_len);
        if (n == LC_IO_WAIT) break;
        if (n <= 0) return psx_lobby_disconnect();
        lc_rec().receive_len += (size_t)n;
        drain_ws_pending();
    }
    if (lc_connected()) flush_pending();
}
