// The lobby's state for one frame (seats, spectator places, who blocks the start), the versus
// room's rows, the address dialler, the lobby mods' missing files and the netplay pages' shared
// display rules. The rules are pure; the table readers do nothing without netplay offered.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_ui.h"

// A member as the snapshot weighs it: the record, and the mod and file state when the member
// reported one (the lobby clients of this system report none).
struct LobbyMember {
    ZorvekLauncherCNetplayMember rec;
    bool reported;
    int missing_mods, missing_files;
    std::string files_needs;  // "package/feature" tokens joined with ";"
};

struct LobbySnapshot {
    ZorvekLauncherCNetplayMember seats[8];
    bool seat_used[8];
    ZorvekLauncherCNetplayMember spectators[4];
    bool spectator_used[4];
    bool seat_needs_mods[8];  // the member reported a missing mod
    int seat_count, spectator_capacity, spectator_base, seated;
    int waiting_count;
    char waiting_names[160];
    int files_count;
    char files_names[256];
    int local_missing_count;
    char local_missing_names[160];
    bool local_cannot_launch, is_host, link_lobby;
};

// The room's seats: the lobby's own count when it gives more than 1 (at most 8), else the joined
// room's, else the fallback; 2..8.
int np_lobby_seat_count(int lobby_max_slots, int room_max_players, int fallback);
// Places the members into a snapshot whose seat_count and spectator fields are set: spectators by
// their place from spectator_base, the others by seat 0..7, the rest dropped; then the seated
// count and the waiting and files lists (labels turns a member's needs into file names).
void np_lobby_place_members(LobbySnapshot *s, const std::vector<LobbyMember> &members,
                            std::string (*labels)(const std::string &needs, const void *ctx), const void *ctx);
// The whole snapshot from the model's table (zeroed when netplay is not offered).
void np_lobby_snapshot(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, LobbySnapshot *s);

// The VERSUS ROOM's rows, message and whether START MATCH can act.
enum VersusAction { kVersusStart, kVersusGuestCard, kVersusBringCard, kVersusSettings, kVersusMods, kVersusLeave };
struct VersusRow {
    VersusAction action;
    const char *label;
    bool toggle, value;
};
struct VersusFacts {
    bool memcard_feature;    // PlayStation, the offer slot, seat 1 used and card-capable
    bool can_set_guest_card; // guest_memcard_set exists
    bool guest_cards_allowed, guest_brings;
    bool local_in_seat1_with_card;
    bool mod_provider;
};
struct VersusPlan {
    VersusRow rows[6];
    int count;
    const char *message;  // null: none
    bool can_start;
};
VersusPlan np_versus_plan(const LobbySnapshot &s, const VersusFacts &f);

// The JOIN BY ADDRESS dialler: four octets, a port and the selected field (0..3 octets, 4 port).
struct NpDial {
    int octet[4];
    int port;
    int field;
};
// The dialler's opening: the last dialled address, else this machine's with the last octet 1,
// else 192.168.1.1; the last dialled port when it is 1..65535 in digits, else 7777; field 3.
NpDial np_dial_open(const char *direct_address, const char *host_ip, const char *direct_port);
// One frame of keys: left/right choose the field, then the first of page_down, page_up, down, up
// changes it (octets keep their low 8 bits, the port wraps within 1..65535).
void np_dial_step(NpDial *d, bool left, bool right, bool up, bool down, bool page_up, bool page_down);

// A file that an enabled mod of the lobby's plan needs and the local player has not selected.
struct LobbyMissingFile {
    std::string package_id, feature_id, mod_name;
    ZorvekLauncherCModResource resource;
};
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb);
// "package/feature/resource;" per file, in order.
std::string lobby_missing_files_key(const std::vector<LobbyMissingFile> &files);
// Whether a new key opens the "Mod files needed" popup again: it grew, or it is the first.
bool lobby_files_key_reopens(const std::string &seen, const std::string &key);
// The readable names of the files "package/feature" tokens (";"-separated) need, joined with ", ".
std::string lobby_files_labels(const LauncherModel *m, const char *needs);

// A record's text field for display: ended at its last byte, cut at a whole UTF-8 character,
// control bytes dropped; fallback when nothing printable is left. Sprites' code points go too.
void np_record_text(const char *field, size_t field_size, const char *fallback, char *out, size_t size);
// The first max_chars characters of a UTF-8 text plus "." when it has more than max_chars + 1.
std::string np_cut_chars(const std::string &text, size_t max_chars);
// A lobby's latency: "—" unknown (negative), "~%d ms" estimated, else "%d ms".
void np_latency_text(int ms, bool estimate, char *out, size_t size);
// The players-online panel is shown at this width of the online browser and wider.
bool np_browser_shows_players(float width);
// The rooms page's rows: 0 HOST A ROOM, the rooms, then the extra ones (1 JOIN BY ADDRESS on LAN,
// HOST WITH OPTIONS, ALL NETWORK OPTIONS, EXIT); labels[i] for i below the returned count.
enum RoomsExtra { kRoomsHost = -1, kRoomsJoinAddress = -2, kRoomsHostOptions = -3, kRoomsAllOptions = -4,
                  kRoomsExit = -5 };
int np_rooms_rows(bool lan, int room_count, int *rows, int capacity);

// The Lobby Mods and Mod files needed popups (the lobby room and the versus room draw them).
void draw_lobby_mods_popup(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb,
                           bool is_host);
void draw_lobby_mod_files_popup(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb,
                                bool is_host);
// The lobby's "Lobby Settings" modal and the "Game ROM needed" modal.
void draw_lobby_settings_popup(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb,
                               const LobbySnapshot &s);
void draw_lobby_game_rom_popup(LauncherModel *m, const LauncherUiTheme &t, const LobbySnapshot &s);
void lobby_pick_game_rom(LauncherModel *m);
// Leaves the room: the lobby's flags cleared, leave called, back to the browser with a new list.
void np_lobby_leave(LauncherModel *m);
// The host's settings popup reads the lobby's values again when it next opens.
void np_lobby_settings_resync(void);
// Forgets the files popup's seen key and that it is wanted; the room's swap decline.
void np_lobby_files_reset(void);
void np_lobby_room_reset(void);
// Forgets the files popup's seen key, the game-file popup's dismissal and the swap decline.
void np_lobby_reset(void);
// One card of the mode page; true on the frame it is clicked.
bool np_mode_card(const LauncherUiTheme &t, const char *id, const char *title, const char *body, float width,
                  bool online);
// Forgets the browser's one-time set-up and the mode page's sign-in clock (tests).
void np_browser_reset(void);
// The modals of the netplay pages: "Network Settings", "Join Lobby" and "Join Direct".
void draw_netplay_join_modals(LauncherModel *m, const LauncherUiTheme *t);
// The footers of the lobby browser (view 3) and the lobby room (view 7).
void np_draw_footer(LauncherModel *m, const LauncherUiTheme &t, float x0, float y, float width);
