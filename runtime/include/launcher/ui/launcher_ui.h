// Room ui (runtime/launcher/ui): the launcher's pages on Dear ImGui: the frame loop with binding
// capture and the preparation window, the theme and shared widgets, the panel registry and the
// launcher's assets, and the mod commit before launch. Launcher (main) thread unless stated.
// Prefix: lui_ (launcher user interface: the room's own helpers; the loop, theme, widgets and
// registry keep the names the launcher's other pages call them by)
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherPlatform;

// The launcher's look for one run: colours RGBA 0..1, sizes in logical units.
struct LauncherUiTheme {
    float bg[4], bg_band[4], surface[4], surface_raised[4], control[4], control_hover[4], border[4];
    float accent[4], accent_deep[4], on_accent[4], eyebrow[4], text[4], text_dim[4];
    float ok[4], warn[4], focus[4], scanline[4];
    float gap_xs, gap_s, gap_m, pad_window, round_control, round_panel, row_height, font_size, focus_width;
    int32_t scanlines;  // non-zero: CRT scanlines over the backdrop
};

// The palette of a platform id ("PS…", "GBA", "GBC", "GB…", "GE", "NDS", "N64", "NES", letters in
// any case); anything else or null gives the default violet one.
LauncherUiTheme launcher_ui_theme_for_platform(const char *platform_id);

// The frame loop over an open window until the player decides: 0 closed while a model job still
// ran, 1 play, 2 closed, 3 relaunch after a rebuild.
int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherUiTheme *theme);
// Whether this build holds the launcher's pages; without them only a scripted or smoke run opens
// the window.
int launcher_backend_pages_built(void);
// ZEZ_SMOKE_FRAMES as a count (0 when unset or not a number): the launcher closes itself after
// that many frames.
int launcher_backend_smoke_frames(void);
