// A room's match capabilities from the launcher's settings and the preferences, the aspect a
// title netplay profile allows, and their publication to a room this process hosts.
#include <algorithm>
#include <cstdio>

#include "host_settings.h"
#include "lobby_services_internal.h"
#include "psx_mod_netplay_profile.h"
#include "zorvek_launcher_records.h"

namespace {

// Brings any nonzero setting to 1, so the published capabilities hold only 0 or 1 in these fields.
int flag(int v) { return v ? 1 : 0; }

// Mode 2 gives 21:9, mode 1 gives 16:9 and any other value 4:3.
void set_aspect(PsxLobbyMatchCaps *caps, int mode) {
    caps->aspect_num = mode == 2 ? 21 : mode == 1 ? 16 : 4;
    caps->aspect_den = mode == 2 || mode == 1 ? 9 : 3;
}

// The launcher's settings win when given; the stored preference is used only when they are null.
int multitap_analog(const ZorvekLauncherCSettings *settings) {
    return settings ? flag(settings->multitap_analog) : flag(host_settings().lnch_multitap_analog);
}

// What every build of the capabilities takes from the preferences.
void take_preferences(PsxLobbyMatchCaps *caps, const ZorvekLauncherCSettings *settings) {
    const AeNpState &s = ae_np_state();
    // Out-of-range preferences are pulled to the nearest limit: a delay of 25 frames becomes 20,
    // and 0 becomes 2.
    caps->input_delay = std::clamp(s.lnch_lobby_input_delay, 2, 20);
    caps->input_prediction = std::clamp(s.lnch_lobby_input_prediction, 2, 16);
    caps->force_input_relay = flag(s.lnch_force_input_relay);
    caps->relay_host = flag(s.lnch_relay_host);
    caps->force_turn = flag(s.lnch_force_turn);
    // The preference alone is not enough: rollback stays off when the title's profile does not
    // support it.
    caps->rollback = flag(s.lnch_rollback && psx_mod_netplay_rollback_supported());
    caps->multitap_analog = multitap_analog(settings);
    caps->guest_memcard = s.lnch_guest_memcard;
    // Cleared in every build; ae_np_request_lan_start sets it once it knows whether the guest's
    // card takes part.
    caps->guest_memcard_active = 0;
}

}  // namespace

void title_netplay_fix_caps_view(PsxLobbyMatchCaps *caps) {
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    // Without a profile that names aspect modes, the caps keep the aspect they came with.
    if (!profile || !profile->aspect_modes) return;
    const int64_t num = caps->aspect_num, den = caps->aspect_den;
    int mode = 0;
    // Cross-multiplying compares ratios without division: 32:18 gives 288 on both sides and counts
    // as 16:9. The 64-bit copies keep the products from overflowing, and an unmatched or
    // non-positive ratio becomes mode 0.
    if (num > 0 && den > 0) mode = num * 9 == den * 21 ? 2 : num * 9 == den * 16 ? 1 : 0;
    // This changes the profile's own state as well as caps. A refused mode falls back to 0, and
    // caps then take whatever aspect the profile reports.
    if (!psx_mod_netplay_set_aspect((uint32_t)mode)) psx_mod_netplay_set_aspect(0);
    set_aspect(caps, (int)psx_mod_netplay_aspect());
}

PsxLobbyMatchCaps ae_netplay_caps_from_settings(const ZorvekLauncherCSettings *settings) {
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    const int choice = settings ? settings->aspect : 0;
    set_aspect(&caps, choice == 1 || choice == 2 ? choice : 0);
    title_netplay_fix_caps_view(&caps);
    caps.turbo_loads = settings ? flag(settings->turbo_loads) : 0;
    caps.auto_skip_fmv = settings ? flag(settings->skip_fmv) : 0;
    take_preferences(&caps, settings);
    caps.relay_via_ice = 0;
    // A failed plan does not fail the build: the mod fields are emptied so that no half-filled
    // plan gets out. Callers that need the plan must check lnch_mod_plan_error.
    if (host_settings().netplay_content_negotiation && !ae_np_fill_caps_mod_plan(&caps)) {
        caps.mod_plan_fp[0] = 0;
        caps.mod_pkg_count = 0;
        for (PsxLobbyModPkg &p : caps.mod_pkgs) p = PsxLobbyModPkg{};
    }
    return caps;
}

void ae_np_push_match_caps(const ZorvekLauncherCSettings *settings) {
    if (!ae_np_online() || !psx_lobby_in_lobby() || !psx_lobby_is_host()) return;
    const PsxLobbyMatchCaps *room = psx_lobby_match_caps();
    // A room that already has capabilities keeps its own turbo, movie-skip and aspect choices as
    // the base; only the preferences and the mod plan are renewed.
    PsxLobbyMatchCaps caps = room->present ? *room : ae_netplay_caps_from_settings(settings);
    caps.present = 1;
    title_netplay_fix_caps_view(&caps);
    take_preferences(&caps, settings);
    // Here a failed plan stops the publication, so the room keeps the capabilities it had.
    if (host_settings().netplay_content_negotiation && !ae_np_fill_caps_mod_plan(&caps)) {
        std::fprintf(stderr, "psxzorvek: cannot publish lobby mod plan: %s\n",
                     ae_np_state().lnch_mod_plan_error.c_str());
        return;
    }
    ae_np_refresh_mod_offer();
    psx_lobby_set_match_caps(&caps);
}
