// The settings page's layout as pure functions of the model and a text measure (the width of a
// translated text): columns, which rows a panel shows, control widths and the combo previews.
// The pages draw what these return; nothing here needs ImGui.
#pragma once
#include <cstdint>

#include "launcher_model.h"

using LuiMeasure = float (*)(const char *text);

// Controls never get narrower than this.
constexpr float kLuiMinControlW = 150.0f;

// Two columns when the widest display row and its control fit half the page (gap_m between).
bool lui_settings_two_columns(float avail_w, float gap_m, LuiMeasure measure);
// A control that wants want wide on a row of avail_w after its label: want when it fits, else
// the room left, never below 150.
float lui_fit_control_w(float want, float avail_w, float label_w, float gap_m);
// The width a control wants for its widest content: content + 2 frame paddings (+ the combo's
// arrow), never below 150.
float lui_control_want_w(float content_w, float frame_pad_x, float arrow_w);

// The display panel draws more than the basic rows (its frame grows with them); the full layout
// holds the renderer and picture rows.
bool lui_display_tall(const LauncherModel *m);
bool lui_display_full(const LauncherModel *m);
bool lui_audio_tall(const LauncherModel *m);

// The hotkeys the settings page shows, a bit per index 0..17.
uint32_t lui_hotkeys_shown(const LauncherModel *m);
// Hotkey table columns for a panel width: one per 280, 1..3.
int lui_hotkey_columns(float avail_w);

// The combo previews: "1x" below 2, "" above 6; run-ahead "" outside 0..4.
const char *lui_scale_preview(int scale);
const char *lui_run_ahead_preview(int frames);
