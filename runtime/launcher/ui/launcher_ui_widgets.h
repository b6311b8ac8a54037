// The launcher's style and shared drawing: apply_scale builds the fonts and the ImGui style of a
// theme; the widgets draw the launcher's signature pieces in logical units. Every text passes
// through launcher_i18n_text. Needs a current ImGui frame unless stated.
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher_textures.h"
#include "launcher_ui.h"

// The current theme for widgets without a theme argument (g_th); set by the frame loop.
void lui_set_theme(const LauncherUiTheme *theme);
const LauncherUiTheme *lui_theme(void);

// Rebuilds the font atlas (main font, then the Japanese, symbols and monochrome emoji fonts
// merged into it; a missing main font gives ImGui's built-in one and one "[zui]" line) and the
// style of the theme. scale 0 or less counts as 1. Between frames only.
void apply_scale(const LauncherUiTheme &theme, float scale, const char *main_font, const char *japanese_font,
                 const char *symbols_font, const char *emoji_font);
// Times apply_scale has built the fonts in this process (the frame loop builds once per scale).
int lui_font_builds(void);

// The CRT backdrop over a screen rectangle (scanlines, when the theme has them, over every window).
void draw_crt_background(ImVec2 pos, ImVec2 size);
// The backdrop's bands and glow lie under every draw list: they are painted straight into the
// frame, a few cleared row bands each, before ImGui draws (a software GL driver would otherwise
// shade the whole window through ImGui's blending pass every frame). add records a rectangle for
// this frame; paint draws the recorded ones into a framebuffer of the given height and scale and
// forgets them. row_colour is one pixel row's colour (logical y of the row's centre).
void lui_backdrop_add(ImVec2 pos, ImVec2 size);
void lui_backdrop_paint(const LauncherUiTheme &theme, float scale, int framebuffer_height);
void lui_backdrop_row_colour(const LauncherUiTheme &theme, float top, float height, float y, float out[3]);
// The glowing call-to-action; true when enabled and pressed this frame.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow);
void eyebrow_tracked(const char *text);
void row_label(const char *text, const LauncherUiTheme &theme);
void row_label_right(const char *text, const LauncherUiTheme &theme, float width);
void kv_row(const char *key, const char *value, const LauncherUiTheme &theme, bool show_mark, bool ok);
void state_mark(bool ok, const LauncherUiTheme &theme);
// A child window with a transparent background: the caller ends the child and pops one colour.
bool begin_container(const char *id, ImVec2 size, ImGuiChildFlags child_flags);
// text shortened from the left with "…" to fit width, into out (at most size - 1 bytes, cut at a
// character boundary).
void elide_left(const char *text, float width, char *out, size_t size);
// The same with a measure of its own (the width of a text); free of ImGui.
void lui_elide_left(const char *text, float width, float (*measure)(const char *text), char *out, size_t size);
void image_fit(const LauncherTexture &texture, float max_width, float max_height);
// The tooltip row_label_right shows for a label; null for labels without one.
const char *lui_row_tooltip(const char *label);

// The script driver's item log, kept only while a script runs: the pages draw their buttons,
// selectables, checkboxes and radio buttons through these, and log any other item right after
// drawing it, so every item of a frame is listed; the frame's end makes them the previous frame's,
// which lui_item_locate searches by the whole label, the shown text before "##" or the "##" id.
bool lui_button(const char *label, ImVec2 size = ImVec2(0.0f, 0.0f));
bool lui_selectable(const char *label, bool selected = false, ImGuiSelectableFlags flags = 0,
                    ImVec2 size = ImVec2(0.0f, 0.0f));
bool lui_checkbox(const char *label, bool *value);
bool lui_radio_button(const char *label, int *value, int button);
void lui_item_log_last(const char *label);
void lui_item_log_end_frame(void);
int lui_item_locate(const char *label, float *x, float *y);
