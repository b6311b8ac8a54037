// The online lobby client's record and the steps its files share, for the lobby room only. One
// record per process (lc_rec()); everything runs on the main thread but the connect worker, which
// owns nothing here (lobby_connect.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_lobby.h"

struct ssl_st;

constexpr size_t LC_TEXT_MAX = 17806;                  // one op text, either way
constexpr size_t LC_OUTBOX_SLOTS = 8;
constexpr size_t LC_HANDSHAKE_MAX = 4095;
constexpr size_t LC_RECEIVE_SIZE = 17823;
// Room for two whole frames of the longest op, and for the control frames beside them.
constexpr size_t LC_SEND_RESERVE = 256;
constexpr size_t LC_SEND_SIZE = 2 * (LC_TEXT_MAX + 8) + LC_SEND_RESERVE;

struct PsxLobbyClient {
    int socket;                  // -1 when none
    ssl_st *tls;                 // the socket's TLS session for a wss:// URL, else null
    int connected;               // the worker's socket adopted (the handshake may be pending)
    int upgraded;                // the server's 101 accepted: frames flow
    int tls_url;                 // the URL was wss://
    int session_allowed;         // TLS, or a server on this machine: "hello" may carry the session
    char player_id[40];
    char display_name[64];       // survives resets
    char game_name[64];          // survives resets
    char game_version[64];       // survives resets; "0.0.10" when unset
    char host[128];
    int port;
    char peer_address[64];
    char path[128];
    char accept[29];             // the Sec-WebSocket-Accept the key sent calls for
    char handshake[LC_HANDSHAKE_MAX + 1];
    uint64_t handshake_len;
    uint8_t receive[LC_RECEIVE_SIZE];
    uint64_t receive_len;
    uint64_t skip;               // bytes of a frame that is not taken, still to come
    int in_fragments;            // a fragmented message is being skipped
    int close_sent;              // a close frame is on its way: the connection ends
    uint8_t send[LC_SEND_SIZE];  // whole frames on their way out
    uint64_t send_len;
    char outbox[LC_OUTBOX_SLOTS][LC_TEXT_MAX + 1];
    int outbox_head, outbox_count;
    uint32_t rejected;           // messages dropped as not understood
    int rejected_logged;
    PsxLobbyJoinInfo join;
};
PsxLobbyClient &lc_rec(void);

// Connection (lobby_connect.cpp).
// Host, port and path of the URL into the client; 0 for a refused URL.
int parse_ws_url(const char *url);
int lc_connected(void);
// A finished attempt waits for collection.
int lc_worker_done(void);
// Joins the attempt's thread and, when it finished, adopts its socket or closes it.
void lobby_finish_connect_worker(void);

// The socket's byte stream, plain or TLS (lobby_stream.cpp): bytes moved, 0 when the server
// ended the stream, LC_IO_WAIT when nothing can move now, LC_IO_FAIL on an error.
enum { LC_IO_WAIT = -2, LC_IO_FAIL = -1 };
long lc_stream_read(void *data, size_t length);
long lc_stream_write(const void *data, size_t length);

// Handshake and frames (lobby_handshake.cpp, lobby_frames.cpp).
void lc_read_handshake(void);
// Checks a whole response header (up to its blank line): 1 when it upgrades with the accept value.
int lc_handshake_accepted(const char *response, size_t length, const char *accept);
void drain_ws_pending(void);
void lc_read_frames(void);
int queue_send(const char *text);
// A close frame with its status code, written at once as far as the socket takes it.
void lc_send_close(uint16_t code);
// Moves queued ops into the send buffer as whole frames, in order, and writes what the socket
// takes; a write failure disconnects.
void flush_pending(void);

// Messages (lobby_dispatch.cpp, lobby_json.cpp).
void handle_server_json(const char *text, size_t length);
// Queues "hello" with the display name, the game name and, where it may go, the account session.
void lc_queue_hello(void);
// Writes text as the inside of a JSON string into out (always terminated).
void json_escape(const char *text, char *out, size_t capacity);
