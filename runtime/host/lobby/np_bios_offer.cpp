// The BIOS offer every player's ready message carries: whether the built-in OpenBIOS can run
// here, the retail image found (its CRC-32) and whether the player chose a retail image.
#include <filesystem>
#include <system_error>

#include "bios_choice.h"
#include "host_paths.h"
#include "launcher_bridge_state.h"
#include "lobby_services_internal.h"

namespace fs = std::filesystem;

namespace {

// A retail image: an existing file whose usable back end is not the bundled one, with a CRC.
bool retail_image(const fs::path &p, uint32_t *crc) {
    std::error_code ec;
    if (p.empty() || !fs::is_regular_file(p, ec)) return false;
    uint32_t c = 0;
    const PsxBiosBackend *b = bios_backend_for_file(p, &c, nullptr);
    if (!b || b == psx_bios_bundled() || c == 0) return false;
    *crc = c;
    return true;
}

}  // namespace

void ae_np_refresh_bios_offer(const char *bios_path) {
    const char *argv0 = g_launcher_bridge.argv0;
    PsxLobbyBiosOffer offer{};
    offer.present = 1;
    offer.can_openbios = bios_choice_openbios_offered() ? 1 : 0;
    const fs::path chosen =
        bios_path && bios_path[0] ? resolve_bios_path(bios_path, argv0) : read_cached_path(argv0, "bios.cfg");
    uint32_t crc = 0;
    const bool chose_retail = retail_image(chosen, &crc);
    const bool found = chose_retail || retail_image(discover_retail_bios_near(argv0), &crc);
    if (found && psx_bios_has_selectable()) {
        offer.can_scph1001 = 1;
        offer.retail_crc = crc;
    }
    offer.prefer_openbios = chose_retail ? 0 : 1;
    if (!offer.can_openbios && offer.can_scph1001) offer.prefer_openbios = 0;
    psx_lobby_set_bios_offer(&offer);
}
