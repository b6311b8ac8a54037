// The netplay pages' shared helpers over the host's callback table (every slot optional, the
// table's user word passed first), the chat panel, the player menu, the country flag and the
// netplay modals. Each helper does nothing without a model, without netplay offered or without a
// table. Launcher (user-interface) thread only.
#pragma once
#include <cstddef>

#include "launcher_model.h"
#include "launcher_ui.h"
#include "psx_utf8.h"

// A text into one of the model's fields (null as empty): a status longer than its field is cut
// before a character that does not fit; the addresses and ports put there fit whole.
template <size_t N>
void np_set(char (&field)[N], const char *text) {
    psx_utf8_copy(field, N, text ? text : "");
}

// The table when the host offers netplay, else null.
ZorvekLauncherCNetplayCallbacks *np_table(const LauncherModel *m);

bool np_connected(const LauncherModel *m);
// The signed-in handle when signed in, else the chosen player name (may be "").
const char *np_effective_name(const LauncherModel *m);
void np_refresh_host_ip(LauncherModel *m);
void np_connect_and_list(LauncherModel *m);
void np_refresh_lobby_list(LauncherModel *m);
void np_automatch_queue(LauncherModel *m, const char *ruleset_id);
// "saves/netplay/network settings" (relative to the working folder), published whole.
void np_load_network_settings(LauncherModel *m);
void np_save_network_settings(const LauncherModel *m);
// After a room opened on endpoint (as the host may have rewritten it): the port after its last
// ':' (the port field is left as it was when that text does not fit it), the join address and the
// chosen address, saved with the network settings.
void np_keep_room_endpoint(LauncherModel *m, const char *endpoint);
void np_ingest_last_error(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb);
void np_try_launch(LauncherModel *m);
void np_push_blocks(LauncherModel *m);
bool np_valid_port(const char *text);
int np_local_memcard_has_card(const LauncherModel *m);
int np_lobby_max_peer_rtt_ms(ZorvekLauncherCNetplayCallbacks *cb);
void np_lobby_start(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb);
void np_join_selected(LauncherModel *m);
void np_open_name_modal(LauncherModel *m);

// The input delay the start chooses for a round trip (ms), and the rollback prediction for a delay.
int np_auto_input_delay(bool rollback, int rtt_ms);
int np_auto_prediction(int input_delay);

// Forgets the block list pushed while connected, and the launch retry's clock (tests).
void np_helpers_reset(void);
// The clock of np_try_launch's retry after a failed mod commit, in seconds (tests set a fake one).
void np_set_clock(double (*now)(void));

// One chat channel: the user word and its send, count and get.
struct ChatPanelIo {
    void *user;
    int (*send)(void *u, const char *text);
    int (*count)(void *u);
    int (*get)(void *u, int index, ZorvekLauncherCNetplayChatMessage *out);
};
void draw_chat_panel(LauncherModel *m, const LauncherUiTheme &t, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *unavailable_text,
                     char *input, uint32_t *last_seen, uint8_t *refocus);
// Sends the typed line (trimmed, restored to stored form): 1 sent, 0 nothing or refused.
int np_chat_send_line(LauncherModel *m, const ChatPanelIo &io, char *input, const char *unavailable_text);
// The right-click menu on the item drawn just before it (online mode only); message_id may be null.
void np_player_menu(LauncherModel *m, const LauncherUiTheme &t, const char *account_id, const char *name,
                    const char *message_id);
// A text from the network in display form: our sprites' private code points dropped first, so a
// peer can neither show nor expand one of them.
void np_network_display(const char *network_text, char *out, size_t size);
// The flag of a two-letter code and a 6-unit gap on the same line, or nothing.
void np_draw_country_flag(const LauncherUiTheme &t, const char *code);

void draw_netplay_host_modal(LauncherModel *m, const LauncherUiTheme *t);
void draw_netplay_player_modal(LauncherModel *m, const LauncherUiTheme *t);
void draw_netplay_report_modal(LauncherModel *m, const LauncherUiTheme *t);
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherUiTheme *t);
// The host modal's Create Lobby press (after the name check): 1 created, else 0 with the reason in
// status (160 bytes).
int np_host_create(LauncherModel *m, char *status, size_t status_size);
