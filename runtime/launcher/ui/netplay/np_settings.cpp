// The remembered network settings, the block list sent to the lobby server, the port rule and
// the local memory card's state for a match.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_moderation.h"
#include "launcher_netplay.h"
#include "psx_atomic_file.h"

namespace {

const char kSettingsPath[] = "saves/netplay/network settings";

// The block list pushed while connected, kept for the life of the process.
struct PushedBlocks {
    // Cleared while the lobby is not connected, so a new connection gets the list even when its
    // text has not changed.
    bool pushed = false;
    char text[10496] = {};
};
PushedBlocks s_blocks;

template <size_t N>
void set(char (&dst)[N], const char *text, size_t max) {
    std::snprintf(dst, N, "%.*s", (int)max, text);
}

}  // namespace

void np_retry_reset(void);

void np_load_network_settings(LauncherModel *m) {
    if (!m) return;
    FILE *f = std::fopen(kSettingsPath, "rb");
    if (!f) return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        // A CRLF ending comes off in two steps, the newline first; n guards the index on an empty
        // line.
        if (n && line[n - 1] == '\n') line[--n] = 0;
        if (n && line[n - 1] == '\r') line[--n] = 0;
        char *eq = std::strchr(line, '=');
        // A key with an empty value is skipped, so the model keeps what it had for it.
        if (!eq || !eq[1]) continue;
        *eq = 0;
        // The split is at the first '=', so a value that holds one itself stays whole.
        const char *v = eq + 1;
        if (std::strcmp(line, "lobby_url") == 0) {
            set(m->np_lobby_url, v, 255);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            set(m->np_host_ip, v, 63);
            set(m->np_host_ip_choice, v, 63);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            set(m->np_host_port, v, 15);
        }
    }
    std::fclose(f);
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    // The table hears of the URL once the file is read; without a file this is not reached.
    if (cb && cb->set_lobby_url && m->np_lobby_url[0]) cb->set_lobby_url(cb->user, m->np_lobby_url);
}

void np_save_network_settings(const LauncherModel *m) {
    if (!m) return;
    // The parent comes first, and the results are ignored because the folders usually exist
    // already.
    mkdir("saves", 0755);
    mkdir("saves/netplay", 0755);
    char text[512];
    const int n = std::snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n",
                                m->np_lobby_url, m->np_host_ip_choice[0] ? m->np_host_ip_choice : m->np_host_ip,
                                m->np_host_port);
    // Published whole: a crash never leaves half a file for the next start.
    char err[256];
    if (n > 0 && !psx_atomic_write_file(kSettingsPath, text, (size_t)n, err, sizeof err))
        std::fprintf(stderr, "psxzorvek: WARNING: %s\n", err);
}

void np_push_blocks(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || !cb->set_blocks) return;
    char list[sizeof s_blocks.text];
    zorvek_moderation_blocked_list(list, sizeof list);
    if (!cb->connected || !cb->connected(cb->user)) {
        s_blocks.pushed = false;
        return;
    }
    // The rooms page calls this on every draw, so an unchanged list must stop here.
    if (s_blocks.pushed && std::strcmp(list, s_blocks.text) == 0) return;
    s_blocks.pushed = true;
    std::memcpy(s_blocks.text, list, sizeof list);
    cb->set_blocks(cb->user, list);
}

void np_keep_room_endpoint(LauncherModel *m, const char *endpoint) {
    // The last colon splits off the port: "host:7777" gives "7777", and a text without a colon is
    // taken whole.
    const char *colon = std::strrchr(endpoint, ':');
    const char *port = colon ? colon + 1 : endpoint;
    // The port is saved and offered again: a cut one would name another port, or none.
    if (std::strlen(port) < sizeof m->np_host_port) np_set(m->np_host_port, port);
    np_set(m->np_join_lan_address, endpoint);
    np_set(m->np_host_ip_choice, m->np_host_ip);
    np_save_network_settings(m);
}

bool np_valid_port(const char *text) {
    if (!text || !text[0]) return false;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Checked per digit, so v stays below 655360 and a long run of digits cannot overflow it.
        if (v > 65535) return false;
    }
    // "0" and "000" are refused, while "0080" passes as 80.
    return v != 0;
}

// Gives -1 when the question does not apply (no profile, or an id other than "psx"), otherwise 0
// or 1 for slot 0. An enabled slot without a path counts as holding a card.
int np_local_memcard_has_card(const LauncherModel *m) {
    if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
    if (!m->settings.memcard_enabled[0]) return 0;
    if (!m->settings.memcard_path[0][0]) return 1;
    // A card not yet inspected counts as present; after inspection memcard_valid decides.
    return !m->memcard_inspected[0] || m->memcard_valid[0] ? 1 : 0;
}

void np_helpers_reset(void) {
    s_blocks = PushedBlocks{};
    np_retry_reset();
}
