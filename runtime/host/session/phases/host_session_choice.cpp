// Phase A's disc: the launch's disc chosen and opened once, and the mods' commit (offline or for
// netplay) measuring it from that open image.
#include <cstdio>

#include "disc_identity.h"
#include "disc_image.h"
#include "disc_selection.h"
#include "host_netplay_start.h"
#include "host_session_phases.h"
#include "psx_mod_runtime.h"

namespace fs = std::filesystem;

bool host_session_choose_disc(const char *argv0, const HostStartupOptions &opt, HostStartupState *st) {
    if (!opt.disc_path && !st->has_config && st->current_disc.empty()) return true;
    st->current_disc = resolve_disc_for_runtime(st->current_disc, opt.disc_path, st->game_id, argv0,
                                                &host_session_shared().chosen_disc);
    // A disc the player named that cannot be opened ends the start: an empty drive would not
    // be what was asked for.
    if (opt.disc_path && *opt.disc_path && st->current_disc.empty()) {
        std::fprintf(stderr, "psxzorvek: the disc %s cannot be played; exiting.\n", opt.disc_path);
        return false;
    }
    if (st->has_config && st->current_disc.empty()) {
        std::fprintf(stderr, "psxzorvek: no disc image selected; exiting.\n");
        return false;
    }
    return true;
}

bool host_session_commit_mods(const HostStartupState &st, bool netplay, std::string *error) {
    // The chosen image goes on the shelf for the commit's measurement and comes back to the session.
    std::unique_ptr<PSXZorvekV4::DiscImage> &chosen = host_session_shared().chosen_disc;
    const PSXZorvekV4::DiscPathResolution resolved = chosen ? chosen->path() : PSXZorvekV4::DiscPathResolution{};
    if (chosen) PSXZorvekV4::disc_image_shelve(std::move(chosen));
    const bool committed =
        netplay ? netplay_commit_mods(st.current_disc, error) : PSXZorvekV4::mod_runtime_commit(st.current_disc, error, true);
    if (!resolved.mount_path.empty()) chosen = PSXZorvekV4::disc_image_unshelve(resolved);
    PSXZorvekV4::disc_image_shelf_clear();
    return committed;
}

std::unique_ptr<PSXZorvekV4::DiscImage> host_session_disc_image(const fs::path &disc) {
    std::unique_ptr<PSXZorvekV4::DiscImage> chosen = std::move(host_session_shared().chosen_disc);
    if (disc.empty()) return nullptr;
    if (chosen && chosen->path().requested_path == disc) return chosen;
    return std::make_unique<PSXZorvekV4::DiscImage>(disc);
}

bool host_session_disc_is_pal(PSXZorvekV4::DiscImage *image, std::string *serial) {
    if (!image) return false;
    const PSXZorvekV4::DiscIdentity id = PSXZorvekV4::identify_disc(*image, "", 0, false, false, nullptr);
    *serial = id.boot_serial;
    return id.region == "PAL";
}
