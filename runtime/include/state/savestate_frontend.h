// What save states, rewind and the self-check tell the layers above them: refusals the player
// should see, the outcome of every executed save or load, the host's work after a successful
// load (and then the debug server's), the host's work after a rollback snapshot load, and
// on-screen messages. The host fills the table and the debug server its notice when they
// install; an empty entry does nothing, and an empty rollback-load entry answers 1. Main thread.
#pragma once

extern "C" {

struct PsxSavestateFrontend {
    void (*refused)(int is_load, int slot, const char *text);
    void (*notify)(int is_load, int slot, int ok);
    void (*loaded)(void);
    int (*rb_snap_loaded)(void);
    void (*message)(const char *text, int ms);
};

// Copies the table; null empties it.
void savestate_set_frontend(const PsxSavestateFrontend *frontend);
void savestate_set_debug_loaded(int (*note)(void));

}  // extern "C"
