// The disc tray: the one place the host changes or re-inserts the disc while the game runs
// (menus, hotkeys, the debug server, the game's own disc request). Main thread.
#pragma once
#include <cstdint>

enum PsxDiscTrayResult : int32_t {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4,
};

enum PsxDiscTrayOrigin : int32_t {
    PSX_DISC_TRAY_MENU = 1,
    PSX_DISC_TRAY_HOTKEY_REINSERT = 2,
    PSX_DISC_TRAY_DEBUG_SELECT = 3,
    PSX_DISC_TRAY_DEBUG_REINSERT = 4,
    PSX_DISC_TRAY_DEBUG_MENU = 5,
    PSX_DISC_TRAY_AUTO = 6,
};

struct PsxDiscTrayLogEntry {
    uint64_t sequence;   // the total before this entry
    uint64_t cycle;      // guest cycle count at the action
    int32_t origin;
    int32_t requested;
    int32_t before;      // mounted disc before (0: no roster)
    int32_t after;       // mounted disc after
    int32_t result;
    int32_t discarded;   // rewind snapshots dropped
};

constexpr int PSX_DISC_TRAY_LOG_SIZE = 32;

// Called after a real disc change with the new disc's number and path and the previous disc.
typedef void (*PsxDiscTrayHook)(void *ctx, int disc, const char *path, int previous);

// Roster size, mounted disc (1-based) and disc n's path; 0/0/null when the roster is below 2.
int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char *psx_disc_tray_disc_path(int n);
// disc 1..N selects that disc, 0 re-inserts the current one; a PsxDiscTrayResult.
int psx_disc_tray_cycle(int disc, int origin);
// The game's disc request, tried once per requested disc: -1 when nothing was done, else the
// cycle's result.
int psx_disc_tray_auto_poll(int disc, int requested);
// A null fn clears the hook and its context.
void psx_disc_tray_set_host_hook(PsxDiscTrayHook fn, void *ctx);
// Forgets the game's last disc request (every session start).
void psx_disc_tray_reset_session(void);
// The total number of actions; *ring (when asked) gets the 32-entry ring, entry n in slot n % 32.
uint64_t psx_disc_tray_log(const PsxDiscTrayLogEntry **ring);
const char *psx_disc_tray_result_name(int code);
const char *psx_disc_tray_origin_name(int code);
