// Stands in for the built-in in-game menu (the console menu provider) until it is built: there
// is none, so without a registered provider no menu attaches.
#include "psx_menu_host.h"

const PsxMenuProvider *zorvek_ui_psx_menu_provider(void) { return nullptr; }
