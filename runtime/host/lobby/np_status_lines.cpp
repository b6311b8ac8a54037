// The online room's one line on how the match will be carried: over the host's ICE connections,
// through the host's relay port, or (no line) through the lobby server's relay.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "lobby_services_internal.h"
#include "znet_host_ice.h"
#include "znet_host_relay.h"

namespace {

constexpr int kPeerConnected = 4, kPeerFailed = 5;

std::string format(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

void put(char *buf, int size, const std::string &text) { std::snprintf(buf, (size_t)size, "%s", text.c_str()); }

std::string peer_word(const ZNetHostIcePeerStatus &p) {
    if (p.state == kPeerConnected) {
        const std::string path(p.path, strnlen(p.path, sizeof p.path));
        return path.empty() ? "connected" : format("connected (%.7s)", path.c_str());
    }
    return p.state == kPeerFailed ? "failed" : "connecting";
}

std::string or_text(const char *field, size_t size, const char *fallback) {
    const std::string text(field, strnlen(field, size));
    return text.empty() ? fallback : text;
}

}  // namespace

int ae_np_ice_line_from(const ZNetHostIceStatus &ice, char *buf, int size) {
    if (ice.mode == 0) return 0;
    const int peers = std::clamp(ice.peers, int32_t{0}, static_cast<int32_t>(ZNET_HOST_ICE_PEERS));
    if (ice.mode == 2) {
        if (peers == 0) put(buf, size, "Connecting to the host...");
        else if (ice.peer[0].state == kPeerFailed)
            put(buf, size, "Connection to the host failed. Check that your firewall allows the game, then rejoin.");
        else put(buf, size, format("Connection to the host: %s.", peer_word(ice.peer[0]).c_str()));
        return 1;
    }
    if (peers == 0) {
        put(buf, size, "Waiting for guests to connect through you...");
        return 1;
    }
    std::string text;
    for (int i = 0; i < peers; ++i) {
        const std::string line = format("%sSeat %d: %s", i ? "\n" : "", ice.peer[i].seat + 1,
                                        peer_word(ice.peer[i]).c_str());
        if (text.size() + line.size() >= (size_t)size) break;
        text += line;
    }
    const std::string hint =
        "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; check its firewall.";
    if (ice.completed < peers && text.size() + hint.size() < (size_t)size) text += hint;
    put(buf, size, text);
    return 1;
}

int ae_np_relay_line_from(const ZNetHostRelayStatus &relay, const PsxLobbyMember *members, int count,
                          const char *host_id, char *buf, int size) {
    if (relay.role == 2) {
        const std::string target(relay.target, strnlen(relay.target, sizeof relay.target));
        const std::string path(relay.path, strnlen(relay.path, sizeof relay.path));
        if (relay.probing || path.empty())
            put(buf, size, format("The host carries the match. Checking you can reach %s...",
                                  target.empty() ? "the host" : target.c_str()));
        else if (path == "direct")
            put(buf, size, format("The host carries the match; you reach it directly (%s).", target.c_str()));
        else
            put(buf, size, format("The host's port did not answer (%s): the lobby server will relay this match. "
                                  "Retrying.",
                                  target.c_str()));
        return 1;
    }
    if (relay.role != 1) return 0;
    int guests = 0, direct = 0;
    for (int i = 0; i < count; ++i) {
        const PsxLobbyMember &m = members[i];
        if (m.spectator || std::strcmp(m.player_id, host_id ? host_id : "") == 0) continue;
        ++guests;
        if (m.path_fresh && std::strcmp(m.path, "direct") == 0) ++direct;
    }
    const ZNetHostPortStatus &port = relay.port_status;
    const std::string endpoint(port.endpoint, strnlen(port.endpoint, sizeof port.endpoint));
    if (!port.done)
        put(buf, size, format("You carry the match. Opening UDP port %u (%s)...", (unsigned)port.port,
                              or_text(port.phase, sizeof port.phase, "starting").c_str()));
    else if (!endpoint.empty())
        put(buf, size, format("You carry the match at %s (%s). Guests who can reach you: %d of %d%s", endpoint.c_str(),
                              or_text(port.method, sizeof port.method, "").c_str(), direct, guests,
                              direct < guests ? ". Any guest who cannot sends the match through the lobby server's "
                                                "relay."
                                              : "."));
    else
        put(buf, size, or_text(port.message, sizeof port.message, ""));
    return 1;
}

int ae_np_relay_status(void *, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    if (!ae_np_online() || !psx_lobby_in_lobby()) return 0;
    ZNetHostIceStatus ice{};
    if (psx_lobby_host_ice_status(&ice) && ae_np_ice_line_from(ice, buf, size)) return 1;
    const PsxLobbyMatchCaps *caps = ae_np_present_caps();
    if (caps && caps->relay_host && caps->relay_via_ice) return 0;
    ZNetHostRelayStatus relay{};
    if (!psx_lobby_host_relay_status(&relay)) return 0;
    PsxLobbyMember members[16];
    int count = 0;
    for (int i = 0; i < psx_lobby_member_count() && count < 16; ++i)
        if (psx_lobby_member_get(i, &members[count])) ++count;
    return ae_np_relay_line_from(relay, members, count, psx_lobby_host_player_id(), buf, size);
}
