// The mods of a room and of this player: the catalogue reached through the mod provider, the
// offer of the installed mods to the lobby, whether a room's package is usable here, and the
// services that show the room's mods and the ones this player lacks.
#include <cstdio>
#include <cstring>

#include "host_settings.h"
#include "launcher_mod_helpers.h"
#include "lobby_services_internal.h"
#include "psx_mod_runtime.h"
#include "psx_utf8.h"
#include "zorvek_launcher_mod_provider.h"

namespace {

// Both callbacks must be set, so a caller can pair the count with the getter without testing
// either again. A null provider, or one with only half the pair, counts as having no list.
bool lists_packages(const ZorvekLauncherCModProvider *p) { return p && p->package_count && p->package_get; }
bool lists_versions(const ZorvekLauncherCModProvider *p) { return p && p->version_count && p->version_get; }

// The installed package's state as the offered version finds it (step 3 of the test).
int usable(const ZorvekLauncherCModPackage &p, char *status) {
    // Without a mismatch the status text is left alone; ae_mod_pkg_installed has already emptied
    // it.
    if (!p.image_mismatch) return 1;
    if (!status) return 0;
    const char *note = p.image_mismatch_reason;
    // The reason is read as a bounded field, so one that fills its array with no closing NUL is
    // still read within bounds. An empty reason gets the general text instead.
    const size_t length = strnlen(note, sizeof p.image_mismatch_reason);
    psx_utf8_copy(status, 96, length ? std::string_view(note, length) : "does not match your game image");
    return 0;
}

// Null when the capabilities are not marked present, so the callers below need one test for "no
// room to read".
const PsxLobbyMatchCaps *room_caps(void) {
    const PsxLobbyMatchCaps *c = psx_lobby_match_caps();
    return c->present ? c : nullptr;
}

}  // namespace

// Leaves feats untouched, so the caller hands in a zeroed record, as ae_np_refresh_mod_offer does.
// The version written here is the package's own; the offer replaces it when it lists versions one
// by one.
void ae_fill_lobby_mod_pkg_from_package(PsxLobbyModPkg *pkg, const ZorvekLauncherCModPackage &package) {
    // The id and version are matched by the other players: their fields hold them whole.
    static_assert(sizeof pkg->id == sizeof package.id && sizeof pkg->ver == sizeof package.version);
    psx_utf8_copy(pkg->id, package.id);
    psx_utf8_copy(pkg->ver, package.version);
    psx_utf8_copy(pkg->name, package.name);
    // The provider's records name no origin: every package in the catalogue counts as the player's.
    pkg->builtin = 0;
    pkg->size = 0;
}

// Tests in order: an id is given, the catalogue knows it, the version fits, the image matches.
// Returns 1 only when all hold. A status buffer, when given, must hold 96 bytes; it ends empty on
// success and for a package without an id, else it holds the reason.
int ae_mod_pkg_installed(const PsxLobbyModPkg &pkg, char *status) {
    if (status) status[0] = 0;
    if (!pkg.id[0]) return 0;
    ZorvekLauncherCModPackage installed;
    if (!ae_mod_package_get_by_id(pkg.id, &installed)) {
        if (status) psx_utf8_copy(status, 96, "not installed");
        return 0;
    }
    // A room that names no version accepts whichever one is installed, and an equal version needs
    // no search through the list.
    if (!pkg.ver[0] || std::strcmp(pkg.ver, installed.version) == 0) return usable(installed, status);
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    // The catalogue's record shows one version, yet others may be listed beside it. With 1.2 in
    // the record, a room asking for 1.1 and a list of 1.0, 1.1 and 1.2, the loop matches at i = 1
    // and the package's image state decides. Without a version list the request ends as a
    // mismatch.
    if (lists_versions(p)) {
        const int n = p->version_count(p->user, pkg.id);
        ZorvekLauncherCModVersion v;
        for (int i = 0; i < n; ++i)
            if (p->version_get(p->user, pkg.id, i, &v) && std::strcmp(v.version, pkg.ver) == 0)
                return usable(installed, status);
    }
    if (status) psx_utf8_copy(status, 96, "version mismatch");
    return 0;
}

void ae_np_refresh_mod_offer(void) {
    // With negotiation off the offer is not touched at all, neither rebuilt nor withdrawn.
    if (!host_settings().netplay_content_negotiation) return;
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    if (!lists_packages(p)) return psx_lobby_set_mod_offer(nullptr);
    // Starts zeroed: unused entries and fields the fill does not set stay zero, which matters
    // because the pump compares whole offers with memcmp to see a change.
    PsxLobbyModOffer offer{};
    offer.enabled = 1;
    const int n = p->package_count(p->user);
    ZorvekLauncherCModPackage package;
    for (int i = 0; i < n && offer.count < PSX_LOBBY_MAX_MOD_PKGS; ++i) {
        if (!p->package_get(p->user, i, &package) || !package.id[0]) continue;
        // A provider that cannot list versions still offers each package once, under the version
        // in its record.
        if (!lists_versions(p)) {
            ae_fill_lobby_mod_pkg_from_package(&offer.pkgs[offer.count++], package);
            continue;
        }
        const int versions = p->version_count(p->user, package.id);
        ZorvekLauncherCModVersion v;
        // Each listed version takes an entry of its own, so a package with three versions uses
        // three. The limit is tested here as well as in the outer loop, since one package can fill
        // the rest of the array.
        for (int k = 0; k < versions && offer.count < PSX_LOBBY_MAX_MOD_PKGS; ++k) {
            // Skipped before count is raised, so an unreadable or unnamed version leaves no hole
            // in the offer.
            if (!p->version_get(p->user, package.id, k, &v) || !v.version[0]) continue;
            PsxLobbyModPkg &e = offer.pkgs[offer.count++];
            ae_fill_lobby_mod_pkg_from_package(&e, package);
            // Must follow the fill, which has just written the package's own version into this
            // field.
            psx_utf8_copy(e.ver, v.version);
        }
    }
    psx_lobby_set_mod_offer(&offer);
}

int ae_np_lobby_mods_count(void *) {
    const PsxLobbyMatchCaps *c = room_caps();
    return c && c->mod_pkg_count > 0 ? c->mod_pkg_count : 0;
}

int ae_np_lobby_mods_get(void *, int index, ZorvekLauncherCNetplayLobbyMod *out) {
    const PsxLobbyMatchCaps *c = room_caps();
    // The count comes with the room's capabilities, so the index is held against the array's size
    // too; a larger count cannot lead the read past the end.
    if (!out || !c || index < 0 || index >= c->mod_pkg_count || index >= PSX_LOBBY_MAX_MOD_PKGS) return 0;
    const PsxLobbyModPkg &pkg = c->mod_pkgs[index];
    *out = ZorvekLauncherCNetplayLobbyMod{};
    psx_utf8_copy(out->package_id, pkg.id);
    psx_utf8_copy(out->version, pkg.ver);
    psx_utf8_copy(out->name, pkg.name);
    out->builtin = pkg.builtin;
    out->size = pkg.size;
    // Fills installed and status together: the status says why when installed is 0.
    out->installed = ae_mod_pkg_installed(pkg, out->status);
    std::snprintf(out->feats, sizeof out->feats, "%.191s", pkg.feats);
    return 1;
}

// Counts every package that fails the test, not just absent ones: a different version or a
// mismatched game image adds to the number too. Null status, as only the verdict is needed.
int ae_np_lobby_mods_missing(void *) {
    const PsxLobbyMatchCaps *c = room_caps();
    int missing = 0;
    for (int i = 0; c && i < c->mod_pkg_count && i < PSX_LOBBY_MAX_MOD_PKGS; ++i)
        if (!ae_mod_pkg_installed(c->mod_pkgs[i], nullptr)) missing++;
    return missing;
}

// No mod transfer between players in this system: the transfer services refuse.
int ae_np_lobby_mods_download(void *) { return -1; }
int ae_np_lobby_mods_can_download(void *) { return psx_lobby_need_mods_can_transfer(); }
int ae_np_need_mods_count(void *) { return psx_lobby_need_mods_count(); }

// Reads the lobby client's own list of needed mods, not the room's capabilities. Returns 0 and
// leaves out unwritten when the index has no entry.
int ae_np_need_mods_get(void *, int index, ZorvekLauncherCNetplayNeedMod *out) {
    PsxLobbyModPkg pkg;
    if (!out || !psx_lobby_need_mods_get(index, &pkg)) return 0;
    psx_utf8_copy(out->package_id, pkg.id);
    psx_utf8_copy(out->version, pkg.ver);
    psx_utf8_copy(out->name, pkg.name);
    out->builtin = pkg.builtin;
    out->size = pkg.size;
    return 1;
}

int ae_np_need_mods_can_transfer(void *) { return psx_lobby_need_mods_can_transfer(); }
int ae_np_mod_xfer_start(void *) { return -1; }
int ae_np_mod_xfer_cancel(void *) { return 0; }
float ae_np_mod_xfer_progress(void *) { return -1.0f; }

// Nothing is ever transferred, so there is no failure to report; the text is emptied so that the
// caller does not show an old one.
int ae_np_mod_xfer_failed(void *, char *text, int size) {
    if (text && size > 0) text[0] = 0;
    return 0;
}
