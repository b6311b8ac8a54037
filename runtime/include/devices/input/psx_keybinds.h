// Keyboard and mouse binds of keybinds.ini: for five player slots, 24 pad inputs (16 buttons,
// 8 stick directions) with a primary and an optional alternate control each. Control codes:
// 0 none, 1..511 SDL scancodes, 513..517 mouse buttons 1..5.
#pragma once
#include <cstdint>

constexpr int PSX_KEYBINDS_PLAYERS = 5;
constexpr int PSX_KEYBINDS_ROWS = 24;
constexpr int PSX_KEYBINDS_MOUSE1 = 513;
constexpr int PSX_KEYBINDS_MAX_CODE = 517;

// Where held keys and mouse buttons are read (SDL by default; tests hold keys through it).
// keyboard: SDL's key states indexed by scancode (at least 512 entries); mouse_buttons: bit n-1
// is mouse button n.
struct PsxInputReader {
    const bool *(*keyboard)(void);
    uint32_t (*mouse_buttons)(void);
};
// Null restores SDL.
void psx_input_set_reader(const PsxInputReader *reader);
const bool *psx_input_keyboard_state(void);
uint32_t psx_input_mouse_buttons(void);

// Derives the file path from path (a folder, or a file whose folder holds keybinds.ini) and
// loads it; a missing file is written with the current binds.
void psx_keybinds_init(const char *path);
// Writes the file; 1, or 0 when it could not be written (logged).
int psx_keybinds_save(void);
const char *psx_keybinds_path(void);

int psx_keybinds_pad_word(const bool *keyboard_state, int player);
void psx_keybinds_sticks(const bool *keyboard_state, int player, uint8_t sticks[4]);
int psx_keybinds_dpad_active(const bool *keyboard_state, int player);
void psx_keybinds_host_keys(const bool *src, bool *dst);

void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int psx_keybinds_control_suppressed(int player, int code);

int psx_keybinds_set_session_player(int player, const int32_t binds[PSX_KEYBINDS_ROWS]);
void psx_keybinds_clear_session_players(void);

// Launcher accessors.
const int32_t (*psx_keybinds_get(void))[PSX_KEYBINDS_ROWS];
int psx_keybinds_button_count(void);
const char *psx_keybinds_button_name(int row);
const char *psx_keybinds_button_label(int row);
int psx_keybinds_get_button(int player, int row);
void psx_keybinds_set_button(int player, int row, int code);
int psx_keybinds_get_button_alt(int player, int row);
void psx_keybinds_set_button_alt(int player, int row, int code);
void psx_keybinds_reset_player(int player);

// The code of a control name (SDL scancode names and the aliases), 0 when unknown.
int psx_keybinds_code_from_name(const char *name);
// Tests: every table back to its start-up state and the path forgotten.
void psx_keybinds_test_reset(void);
