/*
 * Takes a netplay session from configuration to running, with a disc check, a bind check, the
 * content fingerprint and then the transport. A refusal ends the process's start, except that a
 * failed transport start in a lobby match goes back to the lobby. The mods are committed earlier
 * by netplay_commit_mods, which is why refusals here also undo that commit. The fingerprint also
 * takes in the guest cycle scale, so peers with different scales get different fingerprints from
 * the same content.
 */
#include "host_netplay_start.h"

#include <cstdio>
#include <cstring>

#include "disc_content.h"
#include "disc_identity.h"
#include "disc_selection.h"
#include "host_netplay_glue.h"
#include "host_session_end.h"
#include "host_settings.h"
#include "launcher_bridge_state.h"
#include "mod_runtime_netplay.h"
#include "player_devices.h"
#include "psx_cycle_freeze.h"
#include "psx_lobby.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"

namespace fs = std::filesystem;

namespace {

// The cycle-scale word's tags, by batch profile, and the fingerprint a scaled session without
// one starts from: the same on every peer.
constexpr uint32_t kScaleTagPlain = 0x5c470000u;
constexpr uint32_t kScaleTagBatch = 0x5c4b0000u;
constexpr char kScaleFallbackFp[] = "7762e84766ef0135a6bb8ea1be21b5b17ede147a6d1a67efe15ec17515826951";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The disc check: the chosen disc identified against the title's netplay requirements, or the
// verdict an earlier identification left. False after the refusal's line.
bool netplay_disc_passes(const HostNetplayStartInputs &in) {
    LauncherBridgeState &b = g_launcher_bridge;
    // With no disc given, the verdict and fingerprint from an earlier identification must both be
    // present.
    if (in.disc.empty()) {
        if (b.session_netplay_disc_ok && !b.session_disc_fp.empty()) return true;
        std::fprintf(stderr,
                     "psxzorvek: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n");
        return false;
    }
    const std::string expected = expected_serial_for_disc(in.disc, in.game_serial);
    const PSXZorvekV4::NetplayDiscExpect expect = netplay_expect_for_disc(in.disc);
    const PSXZorvekV4::DiscIdentity id = PSXZorvekV4::identify_disc(in.disc, expected, 0, false, false, &expect);
    // The verdict is stored even when it is a refusal, so a later call without a disc cannot pass
    // on an older disc's result. The lobby gets the same fingerprint.
    b.session_disc_fp = id.toc_fingerprint;
    b.session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    if (b.session_netplay_disc_ok) return true;
    std::fprintf(stderr, "psxzorvek: netplay refused — disc mount not valid for online (%s)\n",
                 !id.netplay_error.empty() ? id.netplay_error.c_str() : "TOC fingerprint missing or policy failed");
    return false;
}

void set_fingerprint(PsxNetplayConfig *cfg) {
    // Cleared first because the plan's fingerprint is written only under negotiation, and a value
    // left in the configuration would otherwise be folded again.
    cfg->session_fp[0] = 0;
    if (host_settings().netplay_content_negotiation &&
        (cfg->transport == 2 || !PSXZorvekV4::mod_runtime_lobby_match_caps()))
        std::snprintf(cfg->session_fp, 65, "%s", PSXZorvekV4::mod_runtime_session_plan_fp().c_str());
    const int scale = psx_guest_cycle_scale_config();
    if (scale == 1) return;
    const int batch = g_psx_gcs_batch ? 1 : 0;
    netplay_fold_cycle_scale(cfg->session_fp, sizeof cfg->session_fp, (uint32_t)scale, batch);
    std::printf("psxzorvek: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", (unsigned)scale,
                batch);
}

// Nothing of a refused start stays: the session is ended and the player's mods are back.
HostNetplayStartResult refuse(void) {
    psx_netplay_shutdown();
    PSXZorvekV4::mod_runtime_end_netplay();
    return HOST_NETPLAY_FATAL;
}

}  // namespace

// Cross-multiplying accepts unreduced ratios without rounding: 32 and 18 give 288 == 288 and so
// code 1. The codes are those apply_netplay_profile_aspect reads back: 2 for 21:9, 1 for 16:9 and
// 0 for 4:3.
uint32_t netplay_aspect_code(int num, int den) {
    if (num <= 0 || den <= 0) return 0;
    if (den * 21 == num * 9) return 2;
    if (den * 16 == num * 9) return 1;
    return 0;
}

bool netplay_commit_mods(const fs::path &disc, std::string *error) {
    if (psx_mod_netplay_profile()) {
        const HostSettings &set = host_settings();
        // An aspect the profile turns down falls back to code 0 rather than failing the commit.
        if (!psx_mod_netplay_set_aspect(netplay_aspect_code(set.video_aspect_num, set.video_aspect_den)))
            psx_mod_netplay_set_aspect(0);
        return PSXZorvekV4::mod_runtime_commit_netplay(disc, error);
    }
    // Without a title profile, the negotiation setting decides first; only negotiated sessions
    // distinguish a lobby match from a direct one.
    if (!host_settings().netplay_content_negotiation) return PSXZorvekV4::mod_runtime_commit_netplay_view(disc, error);
    if (PSXZorvekV4::mod_runtime_lobby_match_caps()) return PSXZorvekV4::mod_runtime_commit_for_netplay(disc, error);
    return PSXZorvekV4::mod_runtime_commit_for_direct_netplay(disc, error);
}

// The first of the two players with a device wins, and player 0 is the answer when neither has
// one.
int netplay_auto_input_player(const PlayerInput *players) {
    for (int i = 0; i < 2; ++i)
        if (players[i].source_kind != PLAYER_SOURCE_NONE) return i;
    return 0;
}

// A scale below 2 gives 0, which changes nothing when folded. The scale sits in the low half and
// the tag in the high half, so scale 3 without the batch profile gives 0x5c470003.
uint32_t netplay_cycle_scale_word(uint32_t scale, int batch) {
    if (scale < 2) return 0;
    return scale | (batch ? kScaleTagBatch : kScaleTagPlain);
}

// XORs the word into the last eight hex digits and leaves the first 56 alone: a final digit 9
// against a word ending in 2 becomes b. Folding the same word twice restores the input, so it must
// be applied once per fresh fingerprint. A buffer under 65 bytes is left untouched.
void netplay_fold_cycle_scale(char *fp, size_t size, uint32_t scale, int batch) {
    if (!fp || size < 65) return;
    // Anything but 64 characters, including an empty fingerprint, is replaced whole, since the
    // fold needs digits at positions 56 to 63.
    if (std::strlen(fp) != 64) std::memcpy(fp, kScaleFallbackFp, 65);
    char word[9];
    std::snprintf(word, sizeof word, "%08x", (unsigned)netplay_cycle_scale_word(scale, batch));
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) fp[56 + i] = kHex[hex_value(fp[56 + i]) ^ hex_value(word[i])];
}

HostNetplayStartResult host_netplay_start(PsxNetplayConfig *cfg, const HostNetplayStartInputs &in) {
    if (!netplay_disc_passes(in)) return refuse();
    if (!cfg->bind[0]) {
        std::fprintf(stderr, "psxzorvek: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", cfg->bind,
                     cfg->peer, (unsigned)cfg->session_id);
        return refuse();
    }
    if (cfg->input_player != 0 && cfg->input_player != 1) cfg->input_player = netplay_auto_input_player(g_players);
    cfg->slots = 2;
    set_fingerprint(cfg);
    const int code = psx_netplay_start(cfg);
    if (code != 0) {
        // Asked before anything is shut down. The returned text lives in the glue's static buffer,
        // so it survives the soft exit below.
        const char *why = netplay_start_failure(code, *cfg);
        if (!g_netplay_from_lobby) return refuse();
        netplay_soft_exit("netplay_start_failed");
        // Must follow netplay_soft_exit, which fills this text from its general reason table; set
        // earlier, the specific cause would be lost.
        g_netplay_exit_reason_text = why;
        return HOST_NETPLAY_TO_LOBBY;
    }
    // Applied again here, after the session begin already did so, and only once the transport is
    // up.
    apply_netplay_local_viewport_aspect(true);
    const char *transport = psx_netplay_transport_name();
    std::printf("psxzorvek: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                "session=%u\n",
                transport, (int)cfg->local_slot, (int)cfg->input_player, (int)cfg->input_delay, (int)cfg->force_turn,
                cfg->bind, std::strcmp(transport, "ice") == 0 ? "(ice)" : cfg->peer, (unsigned)cfg->session_id);
    std::fflush(stdout);
    return HOST_NETPLAY_STARTED;
}
