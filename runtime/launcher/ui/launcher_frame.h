// The frame loop's parts: the launcher's pictures, the event coordinate fix, the preparation
// window, and the pages each frame draws (the page router's place until the pages are built).
#pragma once
#include <SDL3/SDL.h>
#include <imgui.h>

#include "launcher_mod_commit.h"
#include "launcher_model.h"
#include "launcher_textures.h"
#include "launcher_ui.h"

// The pictures of one launcher run (empty textures for missing files).
struct LuiImages {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark;
    LauncherTexture cart[5], tpak;
    LauncherTexture verdict_ok, verdict_warn, verdict_bad, verdict_none, memcard;
};
const LuiImages &lui_images(void);

// Loads every picture of the run for the model's system (a current GL context needed).
void lui_images_load(const LauncherModel *m);
void lui_images_free(void);
// 1 when the file's TGA header says 32 bits per pixel: the pad picture keeps its own alpha;
// otherwise its top-left colour is keyed out.
int lui_pad_image_keeps_alpha(const char *path);

// Mouse coordinates of window units to logical units (ratio: window units per logical unit).
void lui_fix_event_coords(SDL_Event *e, float ratio);

// The preparation window over the CRT backdrop while a mod preparation job runs.
void lui_draw_prep_window(LauncherModPreparation *prep, bool close_after_job);

// The page of the model's view with the global modals.
void draw_ui(LauncherModel *m, const LauncherUiTheme *theme, float width);
// The first-run setup with the model job's progress, drawn while that job runs.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherUiTheme *theme);
// "Setup progress" for any model job, every frame while it runs.
void draw_setup_progress_modal(LauncherModel *m, const LauncherUiTheme *theme);

// Counters of this process's frame loops: frames drawn, event waits, and where ImGui saw the
// last click of the left button (logical units).
struct LuiFrameStats {
    long frames, waits;
    float click_x, click_y;
};
LuiFrameStats lui_frame_stats(void);
