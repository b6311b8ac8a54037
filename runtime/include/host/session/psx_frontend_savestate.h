// What the save-state module tells the host: refusals the player should see, the outcome of
// every executed save or load, and the host's work after a successful load.
#pragma once

extern "C" {
void psx_frontend_on_savestate_refused(int is_load, int slot, const char *text);
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
// After a rollback snapshot load (the self-check's reloads): the netplay hook's result.
int psx_frontend_on_rb_snap_loaded(void);
}
