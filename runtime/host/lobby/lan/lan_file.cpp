// The LAN room record and the room file of the state folder: nine lines for two-seat rooms of
// older versions, else the seat count, the names, the ids and the match options. The file is
// published whole (temporary name, flush, rename) so that a reader never meets half a room.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lan_lobby.h"
#include "psx_atomic_file.h"
#include "psx_traps.h"
#include "znet_sha256.h"

namespace {

bool g_lnch_remote_lan = false;
bool g_lnch_hosting_lan = false;
AeLanLobbyState g_lnch_remote_lan_state;
uint64_t s_file_writes = 0;
bool (*s_file_writer)(const std::string &path, const std::string &text) = nullptr;

// The room file is a few kilobytes; a larger one is no room of ours.
constexpr size_t kRoomFileMax = 64 * 1024;
constexpr unsigned kRoomFileMode = 0600;

// A whole line as a decimal number; false for an empty line, a stray character or overflow.
bool parse_decimal(const std::string &line, long long lo, long long hi, long long *out) {
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    if (i == line.size()) return false;
    unsigned long long v = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        v = v * 10 + (unsigned)(line[i] - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    const long long value = negative ? -(long long)v : (long long)v;
    if (value < lo || value > hi) return false;
    *out = value;
    return true;
}

// Line-by-line reader over the file's text; a line cut by the end of the text still counts.
struct LineReader {
    const std::string &text;
    size_t pos = 0;
    bool next(std::string *line) {
        if (pos >= text.size()) return false;
        const size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        line->assign(text, pos, end - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        return true;
    }
    std::string next_or_empty() {
        std::string line;
        next(&line);
        return line;
    }
};

// A value is one line of the file: whatever follows a line break in it would shift every later line.
std::string one_line(const std::string &text) { return text.substr(0, text.find('\n')); }

bool read_whole_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, (size_t)in.gcount());
        if (text.size() > kRoomFileMax) return false;
    }
    if (in.bad()) return false;
    *out = std::move(text);
    return true;
}

bool publish_file(const std::string &path, const std::string &text) {
    const PsxFileChunk chunk{text.data(), text.size()};
    char err[256];
    if (!psx_atomic_write_chunks(path.c_str(), &chunk, 1, kRoomFileMode, err, sizeof err)) {
        std::fprintf(stderr, "netplay: cannot write the LAN room file: %s\n", err);
        return false;
    }
    return true;
}

}  // namespace

std::string ae_np_lan_file(void) { return psx_state_dir() + "/netplay_lan_lobby.txt"; }

bool ae_np_lan_remote(void) { return g_lnch_remote_lan; }
void ae_np_lan_set_remote(bool remote) { g_lnch_remote_lan = remote; }
bool ae_np_lan_hosting(void) { return g_lnch_hosting_lan; }
void ae_np_lan_set_hosting(bool hosting) { g_lnch_hosting_lan = hosting; }
AeLanLobbyState &ae_np_lan_remote_state(void) { return g_lnch_remote_lan_state; }
uint64_t ae_np_lan_file_writes(void) { return s_file_writes; }
void ae_np_lan_set_file_writer_for_test(bool (*writer)(const std::string &, const std::string &)) {
    s_file_writer = writer;
}

std::string ae_np_lan_password_digest(const std::string &password) {
    if (password.empty()) return std::string();
    uint8_t digest[32];
    char hex[65];
    znet_sha256_compute(password.data(), password.size(), digest);
    znet_sha256_hex(digest, hex);
    return hex;
}

void ae_np_lan_sync_legacy_names(AeLanLobbyState &s) {
    if (s.seat_count < 2) s.seat_count = 2;
    if (s.seat_count > AE_LAN_MAX_SEATS) s.seat_count = AE_LAN_MAX_SEATS;
    if (s.host_seat < 0 || s.host_seat >= s.seat_count) s.host_seat = 0;
    if (!s.seat_names[s.host_seat].empty()) s.host_name = s.seat_names[s.host_seat];
    else if (!s.host_name.empty()) s.seat_names[s.host_seat] = s.host_name;
    s.peer_name.clear();
    for (int i = 0; i < s.seat_count; ++i) {
        if (i != s.host_seat && !s.seat_names[i].empty()) {
            s.peer_name = s.seat_names[i];
            break;
        }
    }
}

bool ae_np_lan_parse_state(const std::string &text, AeLanLobbyState *out) {
    LineReader r{text};
    AeLanLobbyState s = *out;
    s.room_name = r.next_or_empty();
    s.game_name = r.next_or_empty();
    s.endpoint = r.next_or_empty();
    s.host_name = r.next_or_empty();
    s.peer_name = r.next_or_empty();
    s.started = r.next_or_empty() == "1";
    long long v = 0;
    s.host_seat = parse_decimal(r.next_or_empty(), INT32_MIN, INT32_MAX, &v) && v > 0 ? (int32_t)v : 0;
    s.password = r.next_or_empty();
    s.session_id = parse_decimal(r.next_or_empty(), 0, UINT32_MAX, &v) && v != 0 ? (uint32_t)v : 1u;
    for (int i = 0; i < AE_LAN_MAX_SEATS; ++i) {
        s.seat_names[i].clear();
        s.seat_ids[i].clear();
    }
    s.seat_count = 2;
    std::string line;
    if (!r.next(&line)) {
        // The two-seat file of older versions: the names are the mirrors.
        const int host = s.host_seat == 1 ? 1 : 0;
        s.seat_names[host] = s.host_name;
        s.seat_names[1 - host] = s.peer_name;
    } else {
        s.seat_count = parse_decimal(line, 2, AE_LAN_MAX_SEATS, &v) ? (int32_t)v : 2;
        for (int i = 0; i < s.seat_count; ++i) s.seat_names[i] = r.next_or_empty();
        for (int i = 0; i < s.seat_count; ++i) s.seat_ids[i] = r.next_or_empty();
    }
    ae_np_lan_sync_legacy_names(s);
    s.match_caps_json = r.next_or_empty();
    *out = std::move(s);
    return !out->endpoint.empty();
}

std::string ae_np_lan_format_state(const AeLanLobbyState &in) {
    AeLanLobbyState s = in;
    ae_np_lan_sync_legacy_names(s);
    std::string t;
    for (const std::string *field : {&s.room_name, &s.game_name, &s.endpoint, &s.host_name, &s.peer_name}) {
        t += one_line(*field);
        t += '\n';
    }
    t += s.started ? "1\n" : "0\n";
    t += std::to_string(s.host_seat) + "\n";
    t += one_line(s.password) + "\n";
    t += std::to_string(s.session_id ? s.session_id : 1u) + "\n";
    t += std::to_string(s.seat_count) + "\n";
    for (int i = 0; i < s.seat_count; ++i) t += one_line(s.seat_names[i]) + "\n";
    for (int i = 0; i < s.seat_count; ++i) t += one_line(s.seat_ids[i]) + "\n";
    if (!s.match_caps_json.empty()) t += one_line(s.match_caps_json) + "\n";
    return t;
}

bool ae_np_lan_read_state(AeLanLobbyState *out) {
    if (g_lnch_remote_lan) {
        *out = g_lnch_remote_lan_state;
        ae_np_lan_sync_legacy_names(*out);
        return !out->endpoint.empty();
    }
    std::string text;
    if (!read_whole_file(ae_np_lan_file(), &text)) return false;
    return ae_np_lan_parse_state(text, out);
}

bool ae_np_lan_write_state(const AeLanLobbyState &in) {
    if (g_lnch_remote_lan) {
        g_lnch_remote_lan_state = in;
        ae_np_lan_sync_legacy_names(g_lnch_remote_lan_state);
        return true;
    }
    const std::string path = ae_np_lan_file();
    const std::string text = ae_np_lan_format_state(in);
    if (s_file_writer) return s_file_writer(path, text);
    // Every pulse of every guest lands here: an unchanged room is not published again.
    std::string current;
    if (read_whole_file(path, &current) && current == text) return true;
    if (!publish_file(path, text)) return false;
    ++s_file_writes;
    return true;
}

void ae_np_lan_atexit_cleanup(void) {
    if (!g_lnch_hosting_lan) return;
    ::unlink(ae_np_lan_file().c_str());
    g_lnch_hosting_lan = false;
}
