// Between the rewind ring (psx_rewind.cpp) and its browser (psx_rewind_browser.cpp). Main
// thread.
#pragma once

// The ring's side.
bool rewind_running(void);
void rewind_set_open(bool open);
// Moves the selection to index, clamped to the history; false (nothing changed) when empty.
bool rewind_select(int index);
// Whether the strip must be redrawn; clears the flag.
bool rewind_take_panel_dirty(void);
void rewind_mark_panel_dirty(void);

// The browser's side: the ring closed it (a block or a load) and starts the slide-out; the
// ring was configured or shut down and the browser is hidden at once.
void rewind_browser_closed(void);
void rewind_browser_reset(void);
