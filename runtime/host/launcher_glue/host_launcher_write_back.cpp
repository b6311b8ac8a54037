#include "host_launcher_write_back.h"

#include <cstdio>

#include "bios_choice.h"
#include "disc_selection.h"
#include "host_paths.h"
#include "host_settings.h"
#include "host_volume.h"

namespace fs = std::filesystem;

int host_launcher_gamepad_number(const ZorvekLauncherCSettings &record, int player) {
    if (player < 0 || player > 7) return 0;
    return record.input_source[player] == 2 && record.pad_device[player] > 0 ? record.pad_device[player] : 0;
}

int host_gamepad_hint_from_number(int number) { return number > 0 ? number - 1 : -1; }

HostLauncherWriteBack host_launcher_write_back(const ZorvekLauncherCSettings &record, const LauncherTakeOverInputs &in) {
    HostLauncherWriteBack r;
    const char *argv0 = in.argv0;
    const fs::path file = exe_dir_from_argv(argv0) / "settings.toml";
    r.settings = PSXZorvekV4::load_user_settings(file);
    host_volume_set(record.volume);
    if (r.settings.parse_failed) {
        // Saving over a file that does not parse would lose the player's text: it stays for the
        // settings take-over, which keeps a ".bad" copy.
        r.broken = true;
    } else {
        launcher_take_over_settings(record, in, &r.settings);
        if (!host_settings().force_digital_pads && !in.game_config.empty())
            PSXZorvekV4::upsert_game_toml_controller_bool(in.game_config, "multitap_analog",
                                                          r.settings.multitap_analog);
        r.saved = PSXZorvekV4::save_user_settings(file, r.settings);
        if (!r.saved)
            std::fprintf(stderr, "psxzorvek: WARNING: could not save the launcher's settings to %s; the old file is "
                                 "kept\n", file.c_str());
    }
    if (in.answer != 0) return r;
    if (r.broken) {
        // Nothing the launcher chose could be kept: the remembered BIOS stays as it is.
        r.bios = read_cached_path(argv0, "bios.cfg");
    } else if (r.settings.has_bios_path && !r.settings.bios_path.empty()) {
        write_cached_path(argv0, "bios.cfg", r.settings.bios_path);
        r.bios = anchor_on_exe_dir(argv0, r.settings.bios_path);
    } else {
        write_cached_path(argv0, "bios.cfg", fs::path());
    }
    if (r.bios.empty()) r.bios = bios_bundled_choice(argv0);
    if (!in.picked.empty()) {
        r.disc = normalize_disc_path_for_launch(in.picked);
        write_cached_path(argv0, "disc.cfg", r.disc);
    }
    return r;
}
