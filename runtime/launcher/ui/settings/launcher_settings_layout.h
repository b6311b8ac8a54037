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

// The save panel: memory-card cells (the slots, plus Quick Mods) per row for a width, and the
// card slots of a profile (1, else 2).
int lui_memcard_slots(const LauncherModel *m);
int lui_memcard_columns(float avail_w, float gap_s, int cells);
// Used blocks of a 15-bit mask.
int lui_memcard_used_count(uint16_t mask);

// The game panel's height budget: R for everything but the art, from the model, the measured
// notes and whether the built-in picker's line shows; A the art height left in a window of
// visible_h with vertical padding pad_y, at most 368 (no art below 96).
struct LuiGameBudget {
    float reserve, art;
    bool draws_art;
};
struct LuiGameNotes {
    float rom_message_h;     // the wrapped game-file message with its button, 0 when empty
    float status_message_h;  // the wrapped status message with its item spacing, 0 when empty
    bool picker_fallback;
};
LuiGameBudget lui_game_budget(const LauncherModel *m, float visible_h, float pad_y, const LuiGameNotes &notes);
// The game panel's BIOS note shows: the system names a required BIOS and it is missing.
bool lui_bios_note_shown(const LauncherModel *m);
