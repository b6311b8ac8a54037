// What the player sees after a save, a load or a refusal.
#include <cstdio>

#include "host_osd.h"
#include "input_guard.h"
#include "psx_frontend_savestate.h"
#include "savestate_menu.h"

void psx_frontend_on_savestate_refused(int, int, const char *text) { host_osd_push(text, 3000); }

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    const char *format = "Saved slot %d";
    if (is_load) {
        format = ok ? "Loaded slot %d" : "Load failed slot %d";
        if (ok) savestate_input_guard_arm();   // also resets the local mouse
    } else if (ok) {
        psx_savestate_menu_note_slots_changed();
    } else {
        format = "Save failed slot %d";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, slot + 1);
    host_osd_push(text, 2000);
}
