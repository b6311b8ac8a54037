// Writing the match capabilities: the package array and the "match_caps" fragment with fixed
// templates, which the LAN lobby and the hand-off keep as text.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_room.h"
#include "psx_netplay.h"
#include "znet_host_ice.h"

namespace {

// Builds capability JSON by formatting into fixed buffers, each step giving either complete text
// or an empty string and 0. lc_pkg_array writes the packages, lc_caps_fragment sets them into a
// ",\"match_caps\":{...}" member that continues an object already begun, and
// psx_lobby_encode_match_caps wraps that member into an object of its own. Only package names are
// escaped; the other texts are held to character sets or known values that need no escaping.
constexpr size_t kPkgArrayMax = 8847;
constexpr size_t kModPartMax = 8974;

// Read when a fragment is written, so a change does not alter text already made.
int g_relay_via_ice_pref = 1;

bool terminated(const char *field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// strchr would also match a NUL, but keeps_to stops before the terminator. The set has no quote or
// backslash, which lets ids and versions go into the JSON unescaped.
bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-./:_", c);
}
bool feat_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("+,-./:=_~", c);
}
bool keeps_to(const char *text, bool (*allowed)(char)) {
    for (const char *p = text; *p; ++p)
        if (!allowed(*p)) return false;
    return true;
}
// True for an empty string, so the caller tests for a first character separately.
bool is_hex(const char *text) {
    for (const char *p = text; *p; ++p)
        if (!std::strchr("0123456789abcdefABCDEF", *p)) return false;
    return true;
}

const char *tf(int flag) { return flag ? "true" : "false"; }

}  // namespace

// The terminators are checked first because keeps_to reads up to a NUL. The name has no character
// rule, as it is escaped when written.
bool lc_pkg_valid(const PsxLobbyModPkg &p) {
    return terminated(p.id, sizeof p.id) && terminated(p.ver, sizeof p.ver) && terminated(p.name, sizeof p.name) &&
           terminated(p.feats, sizeof p.feats) && p.id[0] && keeps_to(p.id, id_char) && keeps_to(p.ver, id_char) &&
           keeps_to(p.feats, feat_char);
}

size_t lc_pkg_array(char *out, size_t size, const PsxLobbyModPkg *pkgs, int count) {
    if (!out || !size) return 0;
    out[0] = 0;
    if (count < 0 || count > PSX_LOBBY_MAX_MOD_PKGS) return 0;
    const size_t cap = size < kPkgArrayMax ? size : kPkgArrayMax;
    size_t at = 0;
    // Appends at the current end. snprintf returns the length it wanted, so a result that reaches
    // the space left means the text was cut; at then stays put and the array is given up.
    auto put = [&](const char *fmt, auto... args) {
        if (at >= cap) return false;
        const int n = std::snprintf(out + at, cap - at, fmt, args...);
        if (n < 0 || (size_t)n >= cap - at) return false;
        at += (size_t)n;
        return true;
    };
    bool ok = put("[");
    for (int i = 0; ok && i < count; ++i) {
        const PsxLobbyModPkg &p = pkgs[i];
        if (!lc_pkg_valid(p)) ok = false;
        char name[136];
        if (ok) json_escape(p.name, name, sizeof name);
        ok = ok && put("%s{\"id\":\"%s\",\"ver\":\"%s\",\"name\":\"%s\",\"feats\":\"%s\",\"builtin\":%s,\"size\":%u}",
                       i ? "," : "", p.id, p.ver, name, p.feats, tf(p.builtin), p.size);
    }
    // No packages give "[]" and a length of 2, so a return of 0 means failure and not an empty
    // list.
    ok = ok && put("]");
    if (!ok) {
        out[0] = 0;
        return 0;
    }
    return at;
}

size_t lc_caps_fragment(char *out, size_t size, const PsxLobbyMatchCaps *caps) {
    if (out && size) out[0] = 0;
    if (!out || size <= 7 || !caps || !caps->present) return 0;
    // The caller's fields are checked for a terminator before strcmp, is_hex and %s read them.
    if (!terminated(caps->language, sizeof caps->language) || !terminated(caps->session_bios, sizeof caps->session_bios) ||
        !terminated(caps->mod_plan_fp, sizeof caps->mod_plan_fp))
        return 0;
    char language[16];
    size_t n = 0;
    // Copies up to the first character that is not allowed, 15 at most: "pt-BR" stays whole, "en
    // US" becomes "en", and an empty result becomes "en" below.
    for (char c; n < 15 && (c = caps->language[n]) != 0 && (std::isalnum((unsigned char)c) || c == '-' || c == '_');)
        language[n++] = c;
    language[n] = 0;
    if (!n) std::snprintf(language, sizeof language, "en");
    char pkgs[kPkgArrayMax];
    if (caps->mod_pkg_count < 0 || caps->mod_pkg_count > PSX_LOBBY_MAX_MOD_PKGS) return 0;
    if (!lc_pkg_array(pkgs, sizeof pkgs, caps->mod_pkgs, caps->mod_pkg_count)) return 0;
    const bool scph = std::strcmp(caps->session_bios, "scph1001") == 0;
    const bool openbios = std::strcmp(caps->session_bios, "openbios") == 0;
    char crc[16];
    netplay_bios_format_crc(scph ? caps->session_bios_crc : 0, crc, sizeof crc);
    char mods[kModPartMax + 1];
    mods[0] = 0;
    const bool fp_ok = caps->mod_plan_fp[0] && is_hex(caps->mod_plan_fp);
    // With packages but no usable fingerprint the member is written as an empty string, which
    // psx_lobby_decode_match_caps refuses.
    if (fp_ok || caps->mod_pkg_count > 0) {
        const int m = std::snprintf(mods, sizeof mods, ",\"mod_plan_fp\":\"%s\",\"mods\":%s",
                                    fp_ok ? caps->mod_plan_fp : "", pkgs);
        if (m < 0 || (size_t)m >= sizeof mods) return (out[0] = 0, 0);
    }
    // Each variant ends in its own comma because it sits between two members of the template; ""
    // leaves both relay members out. "relay_via" needs the preference and the library's support
    // together.
    const char *relay = !caps->relay_host ? ""
                        : g_relay_via_ice_pref && znet_host_ice_available() ? "\"relay\":\"host\",\"relay_via\":\"ice\","
                                                                            : "\"relay\":\"host\",";
    const int w = std::snprintf(
        out, size,
        ",\"match_caps\":{\"v\":1,\"aspect_num\":%d,\"aspect_den\":%d,\"turbo_loads\":%s,\"bios_hle\":%s,"
        "\"fast_boot\":%s,\"auto_skip_fmv\":%s,\"input_delay\":%d,\"input_prediction\":%d,%s\"force_input_relay\":%s,"
        "\"force_turn\":%s,\"rollback\":%s,\"multitap_analog\":%s,\"guest_memcard\":%s,\"guest_memcard_active\":%s,"
        "\"language\":\"%s\",\"session_bios\":\"%s\",\"session_bios_crc\":\"%s\"%s}",
        caps->aspect_num, caps->aspect_den, tf(caps->turbo_loads), tf(caps->bios_hle), tf(caps->fast_boot),
        tf(caps->auto_skip_fmv), caps->input_delay, caps->input_prediction, relay, tf(caps->force_input_relay),
        tf(caps->force_turn), tf(caps->rollback), tf(caps->multitap_analog), tf(caps->guest_memcard),
        tf(caps->guest_memcard_active), language, scph || openbios ? caps->session_bios : "", crc, mods);
    // A cut fragment would be broken JSON, so it is emptied.
    if (w < 0 || (size_t)w >= size) return (out[0] = 0, 0);
    return (size_t)w;
}

int psx_lobby_encode_match_caps(char *out, size_t size, const PsxLobbyMatchCaps *caps) {
    if (!out || !size) return 0;
    out[0] = 0;
    if (size <= 15) return 0;
    std::memcpy(out, "{\"v\":1", 6);
    // The fragment starts with a comma and follows the six bytes just copied. Given size - 7 bytes
    // it returns at most size - 8, so the closing brace lands at size - 2 or before and the
    // terminator at size - 1 or before.
    const size_t n = lc_caps_fragment(out + 6, size - 7, caps);
    if (!n) return (out[0] = 0, 0);
    out[6 + n] = '}';
    out[7 + n] = 0;
    return 1;
}

void psx_lobby_set_relay_via_ice_pref(int on) { g_relay_via_ice_pref = on ? 1 : 0; }
int psx_lobby_relay_via_ice_pref(void) { return g_relay_via_ice_pref; }
