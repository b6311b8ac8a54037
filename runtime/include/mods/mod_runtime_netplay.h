// Mods under netplay: the room's match capabilities as the lobby hands them over, the netplay
// commits that make a plan agreed between the machines the plan in force, the session plan
// fingerprint every machine must reproduce, and the end of netplay, which brings the player's
// own selection back. Each commit answers false with the reason in *error (may be null) and as
// the runtime's last error. Main thread, at session start and end.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One package a room offers: feats is a comma-separated list of feature tokens, each a feature
// id optionally followed by "=" and its options ("opt~value" joined by "+").
typedef struct PsxLobbyModPkg {
    char id[96];
    char ver[32];
    char name[64];
    char feats[384];
    int32_t builtin;
    uint32_t size;
} PsxLobbyModPkg;

#define PSX_LOBBY_MAX_MOD_PKGS 12

// The current room's match capabilities; present 0 means none. Flags are 0 or 1.
typedef struct PsxLobbyMatchCaps {
    uint32_t present;
    int32_t aspect_num, aspect_den;
    int32_t turbo_loads, bios_hle, fast_boot, auto_skip_fmv;
    int32_t input_delay, input_prediction;  // frames
    int32_t force_input_relay, relay_host, relay_via_ice, force_turn, rollback, multitap_analog;
    int32_t guest_memcard, guest_memcard_active;
    char language[16];
    char session_bios[16];  // "openbios", "scph1001" or empty
    uint32_t session_bios_crc;
    char mod_plan_fp[72];
    int32_t mod_pkg_count;  // 0..12
    PsxLobbyModPkg mod_pkgs[PSX_LOBBY_MAX_MOD_PKGS];
} PsxLobbyMatchCaps;

#ifdef __cplusplus
}  // extern "C"

#include <filesystem>
#include <string>

namespace PSXZorvekV4 {
// The room's capabilities through the host hook (null: no room, or none present).
const PsxLobbyMatchCaps *mod_runtime_lobby_match_caps();

// Under the registered title netplay profile (true at once without one).
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error);
// The plan the room offers (with a title profile: the profile commit; without a room: direct).
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error);
// The player's own selection for a session without a room; its portable fingerprint becomes
// the session plan fingerprint.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error);
// Content negotiation off: the profile commit with a profile, else only the player's own-view
// features (always true then).
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error);
// The session ended: title netplay cleared and the player's saved selection back.
void mod_runtime_end_netplay();
// The player's selection from before the first netplay commit is held (a netplay session runs
// with another selection in the catalogue, which must not be saved as the player's).
bool mod_runtime_offline_selection_held();

// The title settings fingerprint of a room's settings offer.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps *caps, std::string &fingerprint,
                                              std::string *error);
// The plan's fingerprint when every resource is verified (64 hex digits), else empty; the
// second form for the measured disc.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path &disc, std::string *error);
std::string mod_runtime_plan_fingerprint_portable();
// The fingerprint every machine of the session must reproduce (empty: none), and its check.
void mod_runtime_set_session_plan_fp(const std::string &fp);
const std::string &mod_runtime_session_plan_fp();
bool mod_runtime_verify_session_plan_fp(std::string *error);
}  // namespace PSXZorvekV4
#endif
