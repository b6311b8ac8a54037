// The game this client plays and the disc it runs, as the rooms carry them.
#include <cctype>
#include <cstdio>

#include "lobby_client_internal.h"
#include "psx_mod_netplay_profile.h"

namespace {
std::string s_disc_fp;
}

// Both texts are cut to 63 bytes, and a null name becomes empty. The version is built in a local
// buffer first, so the record's own field may be passed in.
void psx_lobby_set_game_identity(const char *name, const char *version) {
    char v[64];
    std::snprintf(v, sizeof v, "%.63s", version && version[0] ? version : "0.0.10");
    std::snprintf(lc_rec().game_name, sizeof lc_rec().game_name, "%.63s", name ? name : "");
    std::snprintf(lc_rec().game_version, sizeof lc_rec().game_version, "%s", v);
}

const char *psx_lobby_game_version(void) {
    return psx_mod_netplay_version(lc_rec().game_version[0] ? lc_rec().game_version : "0.0.10");
}

// Accepts exactly 64 hex digits, stored in lower case so that equal discs compare equal. Any other
// input, null included, leaves the fingerprint empty instead of keeping the previous one.
void psx_lobby_set_disc_fp(const char *fingerprint) {
    s_disc_fp.clear();
    if (!fingerprint) return;
    std::string text(fingerprint);
    if (text.size() != 64) return;
    for (char &c : text) {
        if (!std::isxdigit((unsigned char)c)) return;
        c = (char)std::tolower((unsigned char)c);
    }
    s_disc_fp = text;
}

const std::string &psx_lobby_disc_fp(void) { return s_disc_fp; }
