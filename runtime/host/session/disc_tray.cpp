#include "disc_tray.h"

#include "cdrom.h"
#include "psx_clock.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "savestate_menu.h"

static PsxDiscTrayLogEntry s_log[PSX_DISC_TRAY_LOG_SIZE];
static uint64_t s_log_total;
static PsxDiscTrayHook s_hook;
static void *s_hook_ctx;
static int s_episode_disc;
static bool s_attempted;

int psx_disc_tray_disc_count(void) {
    const int n = cdrom_disc_roster_count();
    return n >= 2 ? n : 0;
}

int psx_disc_tray_mounted_disc(void) {
    return psx_disc_tray_disc_count() ? static_cast<int>(cdrom_disc_selected()) : 0;
}

const char *psx_disc_tray_disc_path(int n) {
    return psx_disc_tray_disc_count() ? cdrom_disc_roster_path(n) : nullptr;
}

static void log_action(int origin, int requested, int before, int after, int result, int discarded) {
    PsxDiscTrayLogEntry &e = s_log[s_log_total % PSX_DISC_TRAY_LOG_SIZE];
    e = {s_log_total, psx_get_cycle_count(), origin, requested, before, after, result, discarded};
    s_log_total++;
}

static int change_disc(int disc, int before, int *discarded) {
    if (!cdrom_disc_select(disc)) {
        // The old image may already be closed: its rewind history is useless either way.
        *discarded = psx_rewind_discard_history();
        return PSX_DISC_TRAY_OPEN_FAILED;
    }
    if (disc != before) *discarded = psx_rewind_discard_history();
    psx_savestate_menu_note_slots_changed();
    if (disc != before && s_hook) s_hook(s_hook_ctx, disc, cdrom_disc_roster_path(disc), before);
    return PSX_DISC_TRAY_OK;
}

int psx_disc_tray_cycle(int disc, int origin) {
    const int count = psx_disc_tray_disc_count();
    const int before = psx_disc_tray_mounted_disc();
    int result = PSX_DISC_TRAY_OK;
    int discarded = 0;
    if (count == 0 && disc != 0) {
        result = PSX_DISC_TRAY_NO_ROSTER;
    } else if (count && (disc < 0 || disc > count)) {
        result = PSX_DISC_TRAY_OUT_OF_RANGE;
    } else if (psx_netplay_active()) {
        result = PSX_DISC_TRAY_NETPLAY;
    } else if (disc == 0) {
        debug_force_cd_reinsert();
    } else {
        result = change_disc(disc, before, &discarded);
    }
    log_action(origin, disc, before, psx_disc_tray_mounted_disc(), result, discarded);
    return result;
}

int psx_disc_tray_auto_poll(int disc, int requested) {
    if (disc != s_episode_disc) {
        s_episode_disc = disc;
        s_attempted = false;
    }
    if (disc <= 0 || !requested || s_attempted) return -1;
    if (psx_disc_tray_disc_count() && psx_disc_tray_mounted_disc() == disc) return -1;
    s_attempted = true;
    return psx_disc_tray_cycle(disc, PSX_DISC_TRAY_AUTO);
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHook fn, void *ctx) {
    s_hook = fn;
    s_hook_ctx = fn ? ctx : nullptr;
}

void psx_disc_tray_reset_session(void) {
    s_episode_disc = 0;
    s_attempted = false;
}

uint64_t psx_disc_tray_log(const PsxDiscTrayLogEntry **ring) {
    if (ring) *ring = s_log;
    return s_log_total;
}

const char *psx_disc_tray_result_name(int code) {
    static const char *const names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code < 5 ? names[code] : "unknown";
}

const char *psx_disc_tray_origin_name(int code) {
    static const char *const names[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
    return code >= 1 && code <= 6 ? names[code - 1] : "unknown";
}
