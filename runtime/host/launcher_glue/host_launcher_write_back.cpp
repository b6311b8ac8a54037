#include "host_launcher_write_back.h"

#include <cstdio>

#include "bios_choice.h"
#include "host_paths.h"
#include "launcher_take_over.h"

namespace fs = std::filesystem;

int host_launcher_gamepad_number(const ZorvekLauncherCSettings &record, int player) {
    if (player < 0 || player > 7) return 0;
    return record.input_source[player] == 2 && record.pad_device[player] > 0 ? record.pad_device[player] : 0;
}

int host_gamepad_hint_from_number(int number) { return number > 0 ? number - 1 : -1; }

HostLauncherWriteBack host_launcher_write_back(const char *argv0, const ZorvekLauncherCSettings &record) {
    HostLauncherWriteBack r;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path file = exe_dir / "settings.toml";
    r.settings = PSXZorvekV4::load_user_settings(file);
    if (r.settings.parse_failed) {
        // Saving over a file that does not parse would lose the player's text: it stays for the
        // settings take-over, which keeps a ".bad" copy.
        r.broken = true;
    } else {
        launcher_take_over_settings(record, 1, &r.settings);
        r.saved = PSXZorvekV4::save_user_settings(file, r.settings);
        if (!r.saved)
            std::fprintf(stderr, "psxzorvek: WARNING: could not save the launcher's settings to %s; the old file is "
                                 "kept\n", file.c_str());
    }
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
    return r;
}
