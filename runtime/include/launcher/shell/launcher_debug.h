// The launcher's script driver for automated runs: ZEZ_SCRIPT's commands (separated by ";"),
// one per frame: pages, injected input, waits, PNG shots of the window, and the close.
#pragma once
#include <cstdint>

#include "launcher_model.h"
#include "launcher_platform.h"

// "click-item:<label>" asks the pages where the item with that ImGui label or id was drawn in the
// previous frame: 1 with its centre in logical units, 0 when none was (the click is then skipped).
using LauncherItemLocator = int (*)(const char *label, float *x, float *y);
void launcher_debug_set_item_locator(LauncherItemLocator locate);
// Reads ZEZ_SCRIPT once per process (at most 2047 characters, 64 commands).
void launcher_debug_init(void);
// Replaces the script with this one (null or empty: none).
void launcher_debug_load(const char *script);
int32_t launcher_debug_active(void);
// Once per frame with a model; the script's end sets the model's result to 2 (close).
void launcher_debug_step(LauncherPlatform *p, LauncherModel *model);
// Once per frame before a model exists: commands that need one wait; 1 when the script ended.
int32_t launcher_debug_step_pending(LauncherPlatform *p);
// The current framebuffer of width x height pixels as an RGB PNG at path; 1 when written.
int32_t launcher_capture_png(const char *path, int32_t width, int32_t height);
