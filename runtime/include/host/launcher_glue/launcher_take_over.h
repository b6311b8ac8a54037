// The launcher's settings take-over: the record the launcher edited turned back into the keys of
// "settings.toml" (the inverse of the conversions that filled the record before it ran). Main
// thread.
#pragma once
#include <filesystem>

#include "host_startup_state.h"
#include "user_settings.h"
#include "zorvek_launcher_records.h"

// What the take-over reads besides the record.
struct LauncherTakeOverInputs {
    int answer = 0;  // the launcher's: 0 play, 1 closed
    const char *argv0 = nullptr;
    std::filesystem::path picked;  // the disc the launcher returned; empty: none
    const HostStartupState *st = nullptr;  // the title's languages, discs and pad locks, the current devices
    std::filesystem::path game_config;     // the "--game" file, empty for none
};

// Writes the launcher's values into settings, every key the record carries marked present; the
// keys it does not carry stay as loaded. Reads the current vsync, the forced digital pads and the
// mods' pad-mode overrides; changes nothing else.
void launcher_take_over_settings(const ZorvekLauncherCSettings &record, const LauncherTakeOverInputs &in,
                                 PSXZorvekV4::UserSettings *settings);

// The conversions that are not plain copies.
uint32_t launcher_take_over_deadzone(int percent);  // 0..100 percent to 0..32767
// The vsync setting for a launcher code (1 on, 2 off, 3 adaptive); current for any other code,
// and code 1 keeps a current 2 (variable refresh).
int launcher_take_over_vsync(int code, int current);
// The device name of a player: source 0 "none", 1 "keyboard", else the launcher's name field,
// the current name when it already is a gamepad, else "gamepad".
std::string launcher_take_over_device(int source, const char *name_field, const std::string &current);

