// Taking the launcher's answer back: the player's gamepad numbers, "settings.toml" reloaded, the
// launcher's values written into it and saved, and for a game that starts the BIOS it names
// remembered in "bios.cfg" and the disc it returned in "disc.cfg". Main thread.
#pragma once
#include <filesystem>

#include "launcher_take_over.h"
#include "user_settings.h"
#include "zorvek_launcher_records.h"

// The gamepad number a player slot takes from the launcher: its value for a gamepad player (source
// 2), else 0.
int host_launcher_gamepad_number(const ZorvekLauncherCSettings &record, int player);
// A slot's preferred gamepad: the launcher's 1-based number minus one, -1 for none.
int host_gamepad_hint_from_number(int number);

struct HostLauncherWriteBack {
    PSXZorvekV4::UserSettings settings;  // what the session takes over
    bool broken = false;   // the reloaded file did not parse: nothing was written over it
    bool saved = false;    // "settings.toml" now holds settings
    std::filesystem::path bios;  // the launcher's BIOS, or "bios/openbios.bin" beside the executable
    std::filesystem::path disc;  // the disc the launcher returned, normalised; empty: none
};

// Reloads "settings.toml" beside the executable, writes the launcher's values into it (the
// volume goes to the host, multitap analog also into the "--game" file) and saves it atomically
// (a failed save says so on stderr and keeps the old file; the values stay in the result). For
// an answer to play, "bios.cfg" then gets the launcher's BIOS, or is emptied when it names none,
// and "disc.cfg" the disc it returned. A file that does not parse is neither saved over nor
// followed: "bios.cfg" stays as it was.
HostLauncherWriteBack host_launcher_write_back(const ZorvekLauncherCSettings &record, const LauncherTakeOverInputs &in);
