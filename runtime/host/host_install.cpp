// The host's install step: what the layers below tell and ask the host, which it answers
// (save-state outcomes and on-screen messages).
#include "host_osd.h"
#include "psx_frontend_savestate.h"
#include "psx_install.h"
#include "savestate_frontend.h"

void psx_host_install(void) {
    const PsxSavestateFrontend frontend = {.refused = psx_frontend_on_savestate_refused,
                                           .notify = psx_frontend_on_savestate_notify,
                                           .loaded = psx_frontend_on_savestate_loaded,
                                           .rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
                                           .message = host_osd_push};
    savestate_set_frontend(&frontend);
}
