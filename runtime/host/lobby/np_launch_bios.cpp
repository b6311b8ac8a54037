// The session BIOS the players settled, remembered for the launch, and this player's BIOS offer.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bios_choice.h"
#include "host_paths.h"
#include "launcher_bridge_state.h"
#include "np_launch_internal.h"
#include "psx_bios_backend.h"
#include "psx_lobby.h"
#include "psx_netplay.h"

namespace fs = std::filesystem;

namespace {

char s_session_bios[16];
uint32_t s_session_bios_crc;

// The CRC-32 of a retail image in path (not the program's own), else 0.
uint32_t retail_crc(const fs::path &path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return 0;
    uint32_t crc = 0;
    const PsxBiosBackend *b = bios_backend_for_file(path, &crc, nullptr);
    return b && b->image && !b->image->bundled ? crc : 0;
}

}  // namespace

void ae_np_set_session_bios_token(const char *token, uint32_t crc) {
    s_session_bios[0] = 0;
    s_session_bios_crc = 0;
    if (!token || (std::strcmp(token, "openbios") != 0 && std::strcmp(token, "scph1001") != 0)) return;
    std::snprintf(s_session_bios, sizeof s_session_bios, "%s", token);
    if (std::strcmp(token, "scph1001") == 0) s_session_bios_crc = crc;
}

const char *ae_np_session_bios(void) { return s_session_bios; }
uint32_t ae_np_session_bios_crc(void) { return s_session_bios_crc; }

void ae_np_log_settled_bios(const char *where) {
    if (std::strcmp(s_session_bios, "scph1001") == 0 && s_session_bios_crc) {
        char name[96];
        netplay_bios_describe_crc(s_session_bios_crc, name, sizeof name);
        std::printf("psxzorvek: %s settled session BIOS = %s (retail %s, crc %08x)\n", where, s_session_bios, name,
                    (unsigned)s_session_bios_crc);
    } else {
        std::printf("psxzorvek: %s settled session BIOS = %s\n", where, s_session_bios[0] ? s_session_bios : "openbios");
    }
    std::fflush(stdout);
}

void ae_np_refresh_bios_offer(const char *bios_path) {
    const char *argv0 = g_launcher_bridge.argv0;
    PsxLobbyBiosOffer offer{};
    offer.present = 1;
    offer.can_openbios = bios_choice_openbios_allowed() && psx_bios_bundled() ? 1 : 0;
    const bool named = bios_path && bios_path[0];
    const fs::path cached = read_cached_path(argv0, "bios.cfg");
    const uint32_t chosen = retail_crc(named ? resolve_bios_path(bios_path, argv0) : cached);
    uint32_t crc = chosen;
    if (!crc && named) crc = retail_crc(cached);
    if (!crc) crc = retail_crc(discover_retail_bios_near(argv0));
    if (crc && psx_bios_has_selectable()) {
        offer.can_scph1001 = 1;
        offer.retail_crc = crc;
    }
    offer.prefer_openbios = chosen ? 0 : 1;
    if (!offer.can_openbios && offer.can_scph1001) offer.prefer_openbios = 0;
    psx_lobby_set_bios_offer(&offer);
}
