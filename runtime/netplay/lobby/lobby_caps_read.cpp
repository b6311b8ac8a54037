// Reading the match capabilities and mod packages from decoded lobby JSON: the defaults, clamps
// and readings of each member, and the refusal of a package array that breaks its rules.
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "psx_netplay.h"

namespace {

// Turns a JSON "match_caps" object into a PsxLobbyMatchCaps. There are two ways in: lc_caps_object
// picks the object directly inside a message, for lc_caps_read to decode, while
// psx_lobby_decode_match_caps parses text, searches nested objects too and adds a check on the mod
// plan. Odd scalar values are clamped or emptied, but one bad package refuses the whole object.
// The size limit applies to the object written out again by dump(), so spacing in the received
// text does not count.
constexpr size_t kCapsObjectMax = 9614;

// A package text member: absent leaves the field empty; not a string, too long or a control
// character other than newline, return and tab refuses.
bool pkg_text(const nlohmann::json &pkg, const char *key, char *out, size_t size) {
    out[0] = 0;
    const auto it = pkg.find(key);
    if (it == pkg.end()) return true;
    if (!it->is_string()) return false;
    const std::string &s = it->get_ref<const std::string &>();
    // One byte is kept for the terminator. The length counts embedded NULs, which the loop below
    // refuses as control characters, so the C string cannot end early.
    if (s.size() > size - 1) return false;
    for (unsigned char c : s)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = 0;
    return true;
}

bool pkg_read(const nlohmann::json &pkg, PsxLobbyModPkg &out) {
    out = PsxLobbyModPkg{};
    if (!pkg.is_object()) return false;
    if (!pkg_text(pkg, "id", out.id, sizeof out.id) || !pkg_text(pkg, "ver", out.ver, sizeof out.ver) ||
        !pkg_text(pkg, "name", out.name, sizeof out.name) || !pkg_text(pkg, "feats", out.feats, sizeof out.feats))
        return false;
    out.builtin = lc_json_true(pkg, "builtin");
    const auto size = pkg.find("size");
    if (size != pkg.end()) {
        // Negative and fractional numbers are refused, and so is 5000000000, which would not fit
        // the 32-bit field. An absent size stays 0.
        if (!size->is_number_unsigned() || size->get<uint64_t>() > UINT32_MAX) return false;
        out.size = (uint32_t)size->get<uint64_t>();
    }
    // The writer's own check: an absent id, left empty by pkg_text, is refused here.
    return lc_pkg_valid(out);
}

void cut_text(const nlohmann::json &object, const char *key, char *out, size_t size) {
    if (!lc_json_str(object, key, out, size)) out[0] = 0;
}

bool text_is(const nlohmann::json &object, const char *key, const char *value) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string &>() == value;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The first "match_caps" object, the message's own before any nested one.
const nlohmann::json *find_caps(const nlohmann::json &j, int depth) {
    // Arrays are not searched, since only objects pass this test; the depth limit bounds the
    // recursion. Sibling members are visited in key order, not in the order of the text.
    if (!j.is_object() || depth > 16) return nullptr;
    if (const nlohmann::json *caps = lc_json_object(j, "match_caps")) return caps;
    for (const auto &member : j)
        if (const nlohmann::json *caps = find_caps(member, depth + 1)) return caps;
    return nullptr;
}

}  // namespace

int lc_pkg_array_read(const nlohmann::json &array, PsxLobbyModPkg *out) {
    // The count is checked before anything is written, so n stays within the caller's
    // PSX_LOBBY_MAX_MOD_PKGS entries. After -1 the entries already read remain in out and must be
    // discarded; an empty array gives 0.
    if (!array.is_array() || array.size() > PSX_LOBBY_MAX_MOD_PKGS) return -1;
    int n = 0;
    for (const auto &element : array)
        if (!pkg_read(element, out[n++])) return -1;
    return n;
}

int lc_caps_read(const nlohmann::json &object, PsxLobbyMatchCaps *out) {
    lc_caps_defaults(out);
    out->aspect_num = lc_json_int(object, "aspect_num", 4);
    out->aspect_den = lc_json_int(object, "aspect_den", 3);
    out->turbo_loads = lc_json_true(object, "turbo_loads");
    out->fast_boot = lc_json_true(object, "fast_boot");
    out->auto_skip_fmv = lc_json_true(object, "auto_skip_fmv");
    out->force_input_relay = lc_json_true(object, "force_input_relay");
    out->force_turn = lc_json_true(object, "force_turn");
    out->rollback = lc_json_true(object, "rollback");
    out->multitap_analog = lc_json_true(object, "multitap_analog");
    out->guest_memcard_active = lc_json_true(object, "guest_memcard_active");
    out->bios_hle = lc_json_bool(object, "bios_hle", 1) != 0;
    out->guest_memcard = lc_json_bool(object, "guest_memcard", 1) != 0;
    // Out-of-range numbers are pulled to the nearest limit, not refused: a delay of 25 becomes 20,
    // a prediction of 1 becomes 2.
    out->input_delay = clamp(lc_json_int(object, "input_delay", 6), 0, 20);
    out->input_prediction = clamp(lc_json_int(object, "input_prediction", 10), 2, 16);
    out->relay_host = text_is(object, "relay", "host");
    out->relay_via_ice = text_is(object, "relay_via", "ice");
    cut_text(object, "language", out->language, sizeof out->language);
    cut_text(object, "session_bios", out->session_bios, sizeof out->session_bios);
    cut_text(object, "mod_plan_fp", out->mod_plan_fp, sizeof out->mod_plan_fp);
    // One character that is not hexadecimal empties the whole fingerprint. Its length is not
    // checked here.
    for (const char *p = out->mod_plan_fp; *p; ++p)
        if (!std::strchr("0123456789abcdefABCDEF", *p)) {
            out->mod_plan_fp[0] = 0;
            break;
        }
    const auto mods = object.find("mods");
    if (mods != object.end()) {
        const int n = lc_pkg_array_read(*mods, out->mod_pkgs);
        if (n < 0) {
            // Starting over from the defaults drops the packages read before the bad one, along
            // with the members already taken.
            lc_caps_defaults(out);
            return 0;
        }
        out->mod_pkg_count = n;
    }
    // Only two BIOS names are kept, and the CRC is read only for scph1001; with openbios or an
    // unknown name it is 0.
    const bool scph = std::strcmp(out->session_bios, "scph1001") == 0;
    if (!scph && std::strcmp(out->session_bios, "openbios") != 0) out->session_bios[0] = 0;
    char crc[16];
    cut_text(object, "session_bios_crc", crc, sizeof crc);
    out->session_bios_crc = scph ? netplay_bios_parse_crc(crc) : 0;
    out->present = 1;
    return 1;
}

const nlohmann::json *lc_caps_object(const nlohmann::json &msg) {
    const nlohmann::json *object = lc_json_object(msg, "match_caps");
    return object && object->dump().size() <= kCapsObjectMax ? object : nullptr;
}

int psx_lobby_decode_match_caps(const char *text, PsxLobbyMatchCaps *out) {
    if (!text || !out) return 0;
    const nlohmann::json j = lc_json_parse(text, std::strlen(text));
    // The result points into j, so j has to outlive the reading below.
    const nlohmann::json *found = find_caps(j, 0);
    const nlohmann::json *object = found && found->dump().size() <= kCapsObjectMax ? found : nullptr;
    if (!object) return 0;
    // Reading into a scratch record leaves the caller's *out untouched on every refusal.
    PsxLobbyMatchCaps scratch;
    if (!lc_caps_read(*object, &scratch)) return 0;
    // Packages need a full 64-digit fingerprint. One that lc_caps_read emptied has length 0 and is
    // refused here as well.
    if (scratch.mod_pkg_count > 0 && std::strlen(scratch.mod_plan_fp) != 64) return 0;
    *out = scratch;
    return 1;
}
