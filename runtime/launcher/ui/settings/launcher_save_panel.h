// The save panel: the memory-card slots of a disc system (picture, switch, name, used blocks, block
// map, Browse and New) with the Quick Mods cell, else the save row of a cartridge (its battery
// save with Import and Clear, a password with its editor). The game panel embeds the save row.
#pragma once
#include "launcher_model.h"
#include "launcher_ui.h"

// Set by a page for one draw: the cards fill the panel's height.
void lui_save_fill_next(void);
void draw_save_row(LauncherModel *m, const LauncherUiTheme &theme);
// The "New" answer of the save picker: a fresh card, or the note when the file exists already.
void lui_new_memcard_picked(LauncherModel *m, int slot, const char *path);
// The note under a card ("" none).
const char *lui_memcard_note(int slot);
