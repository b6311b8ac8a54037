// Small host functions the session start installs into other modules: the disc tray's
// disc-change hook (remembers the swapped disc in "settings.toml") and the pair that tells
// the mod runtime which roster disc is mounted. Main thread.
#pragma once
#include <filesystem>
#include <string>

// The hook's user data: where the swapped disc is remembered.
struct HostDiscChangeRecord {
    int *selected;                        // 1-based roster number
    std::string *current_text;
    std::filesystem::path *current;
    std::filesystem::path settings_path;  // "settings.toml"
};

// The disc tray swapped to disc number (1-based) at path: stored in the record, written into
// a readable settings file (a broken one is left untouched), and "Disc %d inserted" shown.
void host_disc_change_hook(void *record, int number, const char *path);

// The same for the disc tray's host hook (the previous disc is not needed).
void host_disc_tray_hook(void *record, int number, const char *path, int previous);

// The mounted roster disc: its 1-based number (0 none) and its roster path (null when out of
// range).
int host_mounted_disc_number(void);
const char *host_mounted_disc_path(void);
