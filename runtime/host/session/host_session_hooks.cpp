/*
 * Carries a disc swap from the tray into the session's record, the settings file and an on-screen
 * message, and answers roster queries straight from the drive, not from that record.
 */
#include "host_session_hooks.h"

#include <cstdio>

#include "cdrom.h"
#include "host_osd.h"
#include "user_settings.h"

void host_disc_change_hook(void *record, int number, const char *path) {
    auto *r = static_cast<HostDiscChangeRecord *>(record);
    const char *p = path ? path : "";
    if (r) {
        // Each target is optional: a null pointer or an empty settings path skips just that step,
        // and a null record still shows the message.
        if (r->selected) *r->selected = number;
        if (r->current_text) *r->current_text = p;
        if (r->current) *r->current = p;
        if (!r->settings_path.empty()) {
            // Loaded afresh and saved whole, so that only the disc fields change.
            PSXZorvekV4::UserSettings u = PSXZorvekV4::load_user_settings(r->settings_path);
            if (!u.parse_failed) {
                u.has_disc_selected = u.has_disc_path = true;
                u.disc_selected = number;
                u.disc_path = p;
                PSXZorvekV4::save_user_settings(r->settings_path, u);
            }
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "Disc %d inserted", number);
    host_osd_push(text, 2500);
}

void host_disc_tray_hook(void *record, int number, const char *path, int) { host_disc_change_hook(record, number, path); }

int host_mounted_disc_number(void) { return (int)cdrom_disc_selected(); }

const char *host_mounted_disc_path(void) { return cdrom_disc_roster_path((int32_t)cdrom_disc_selected()); }
