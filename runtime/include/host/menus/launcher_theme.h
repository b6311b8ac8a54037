// The launcher's colour and spacing themes, one per system family, picked by the beginning of
// a system id. The in-game ImGui menu draws with them too.
#pragma once

// Colour slots 0..15 (RGBA 0..1) and the shadow (slot 16); metrics 0..10; the flag belongs to
// the launcher.
struct LauncherTheme {
    float colors[17][4];
    float metrics[11];
    int flag;
};

// Fills out completely and returns it: "PS", "GBA", "GBC", "GB", "GE", "NDS", "N64", "NES" by
// prefix (case-insensitive, first match wins), else the default theme (also for null).
LauncherTheme *launcher_theme_by_name(LauncherTheme *out, const char *name);
