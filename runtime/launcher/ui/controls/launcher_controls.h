// The controller pages: the controller panel with its player cards and input sources, the
// controller configuration view with its binding grids, the Assist Tools page, the accessory-pak
// panels and the solar panel. The pages only call the model's and the bind layer's operations and
// draw the capture state; the pure rules below are free of ImGui. Launcher thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher_model.h"
#include "launcher_pad_profiles.h"
#include "launcher_ui.h"

// The pads the frame loop listed this frame (the loop publishes them after polling).
void lui_connected_pads_set(const LauncherPadInfo *pads, int count);
int lui_connected_pads(const LauncherPadInfo **pads);

// Pad texts: the short name of an SDL gamepad button ("back" reads "select"), and the text of a
// stored pad code into out (cut to size - 1 bytes).
const char *settings_pad_button_label(int button);
void settings_pad_label(int code, char *out, size_t size);

// One input source of the source list.
struct LuiSourceEntry {
    char guid[40];
    char name[64];
    int32_t device_id;  // 0 not connected
    int32_t connected;
};
constexpr int kLuiMaxSources = 32;
// The gamepad entries of player's source list (remembered PlayStation pads, the player's own pad,
// every connected pad; a GUID listed once); the count.
int lui_source_entries(const LauncherModel *m, int player, const LauncherPadInfo *pads, int count,
                       LuiSourceEntry out[kLuiMaxSources]);
// 1 when another visible player's gamepad source holds this non-empty GUID.
int lui_source_taken(const LauncherModel *m, int player, const char *guid);
// 1 when the store cannot keep keyboard bindings for this player (PlayStation players 6 to 8).
int lui_source_keyboard_refused(const LauncherModel *m, int player);

// Player 1's netplay seat (1-based): the pending launch's slot, else the local lobby member's.
int lui_netplay_seat(const LauncherModel *m);

// The keyboard grid's duplicates: 1 when the slot's name is bound more than once among the
// player's 24 primary and 24 alternate names; others then lists the other inputs holding it
// (names joined by ", ", cut at a character boundary to size - 1 bytes).
int lui_key_duplicates(const LauncherModel *m, int player, int input, int slot, char *others, size_t size);

// How often each of the player's 24 primary and 24 alternate key names is bound (0 unbound).
void lui_key_use_counts(const LauncherModel *m, int player, uint8_t uses[2][24]);

// The generic grid's input of cell k: the profile's layout when it covers count, else k.
int lui_grid_input(const int32_t *layout, int columns, int rows, int count, int k);

// One step of the generic grid's automatic mapping: what to do this frame.
enum LuiAutomapStep : int32_t { LUI_AUTOMAP_WAIT = 0, LUI_AUTOMAP_CAPTURE, LUI_AUTOMAP_DONE };
int lui_automap_step(int next, int count, bool capturing, bool pad_mode, bool has_device, bool at_rest);

// A typed fast-forward speed as stored: round(value x scale) within min..max; -1 when not finite.
int lui_fast_forward_store(double value, int min, int max, int scale);

// A rename text as the stores keep it: control bytes dropped, cut at a character boundary to 63
// bytes; the length.
size_t lui_rename_clean(const char *in, char out[64]);

// The pak panel's columns and card width for cards cards in width w with gap g.
void lui_pak_columns(float w, float g, int cards, int *columns, float *card_width);

// Whether the shortcut tables show the Controller column (player 1's pad connected on the
// PlayStation), and the Select-chord hint line.
bool assist_pad_column_available(const LauncherModel *m);
void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherUiTheme &t);
// The shortcut rows' pad text: "select + " before a single button on the PlayStation.
void lui_assist_pad_text(const LauncherModel *m, int code, char *out, size_t size);

// Pages and panels (drawing).
// The host shortcut rows of the Assist Tools page, or of the configuration view (stretched columns).
void lui_shortcut_table(LauncherModel *m, const LauncherUiTheme &t, bool config_view);
void draw_player_panel(LauncherModel *m, const LauncherUiTheme &t, int player, float width);
void draw_source_selectables(LauncherModel *m, int player);
void draw_controller_config_view(LauncherModel *m, const LauncherUiTheme &t);
void lui_draw_binding_grid(LauncherModel *m, const LauncherUiTheme &t);
// The generic grid's automatic mapping: next input (-1 idle) and its player, read by the frame loop.
int lui_automap_running(void);
void pak_kind_picker(LauncherModel *m, int player, float width);
void draw_pak_card(LauncherModel *m, const LauncherUiTheme &t, int player, float width);
void pak_body_transfer(LauncherModel *m, const LauncherUiTheme &t, int player);

// One row of the pak kinds (kind 0 "None" without a body, 1 "Transfer Pak").
struct LuiPakKind {
    int32_t kind;
    const char *label;
    void (*body)(LauncherModel *m, const LauncherUiTheme &t, int player);
};
// The row of the player's pak kind with a body; null without one.
const LuiPakKind *lui_pak_kind_with_body(const LauncherModel *m, int player);
