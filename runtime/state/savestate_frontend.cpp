// The table the layers above fill, and the calls through it.
#include "savestate_frontend.h"

#include "savestate_internal.h"

namespace {
PsxSavestateFrontend s_frontend;
int (*s_debug_loaded)(void);
}  // namespace

void savestate_set_frontend(const PsxSavestateFrontend *frontend) { s_frontend = frontend ? *frontend : PsxSavestateFrontend{}; }
void savestate_set_debug_loaded(int (*note)(void)) { s_debug_loaded = note; }

void savestate_tell_refused(int is_load, int slot, const char *text) {
    if (s_frontend.refused) s_frontend.refused(is_load, slot, text);
}
void savestate_tell_outcome(int is_load, int slot, int ok) {
    if (s_frontend.notify) s_frontend.notify(is_load, slot, ok);
}
void savestate_tell_loaded(void) {
    if (s_frontend.loaded) s_frontend.loaded();
    if (s_debug_loaded) s_debug_loaded();
}
int savestate_tell_rb_snap_loaded(void) { return s_frontend.rb_snap_loaded ? s_frontend.rb_snap_loaded() : 1; }
void savestate_tell_message(const char *text, int ms) {
    if (s_frontend.message) s_frontend.message(text, ms);
}
