// NETWORK PLAY and the LAN / ONLINE rooms of the themed screen, with quick hosting and the
// JOIN BY ADDRESS dialler. All lobby work goes through the host's table and the netplay helpers.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_choices.h"
#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_udp_probe.h"
#include "sk_menu_net.h"

namespace sk_menu {

namespace {

// The built-in player names, in LEFT/RIGHT order.
const char *const kCallsigns[6] = {"Veska", "Orrin", "Talma", "Corvid", "Hollan", "Miren"};

bool s_setup_done;
// ImGui time at which the running sign-in check was first seen; 0.0 means that none is running.
double s_signin_check_since;
// ImGui time from which draw_net_rooms may ask for the list again; 0.0 makes it due at once.
double s_next_list_refresh;
NpDial s_dial;

const char *tr(const char *key) { return launcher_i18n_text(key); }

// A pointer at rest must not pull the cursor back after a key press, so hovering counts only in a
// frame with mouse movement.
bool mouse_moved(void) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return d.x != 0.0f || d.y != 0.0f;
}

// np_host_ip can hold words instead of an address; these are matched before it is shown or used to
// host.
bool placeholder_ip(const char *ip) {
    return !ip[0] || std::strcmp(ip, "Unavailable") == 0 || std::strcmp(ip, "Detecting...") == 0;
}

const char *disc_text(const LauncherModel *m) {
    return m->disc_verdict.message[0] ? m->disc_verdict.message : tr("The game disc is needed for network play.");
}

void default_lobby_name(LauncherModel *m) {
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, tr("%s's Lobby"), np_effective_name(m));
}

int callsign_index(const char *name) {
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(name, kCallsigns[i]) == 0) return i;
    return -1;
}

// checking lasts as long as the account state says so; checking_recent ends after five seconds, so
// a slow check cannot block ONLINE PLAY for good.
struct Account {
    bool available, checking, checking_recent, signed_in;
};

// Called on every draw of the mode page, as it also keeps the start time of the check. Here state
// 1 stands for a check in progress and 2 for signed in; signed_in is read from the state alone,
// even when available is false.
Account read_account(ZorvekLauncherCNetplayCallbacks *cb) {
    Account a{};
    a.available = cb->account_available && cb->account_login_begin && cb->account_state &&
                  cb->account_available(cb->user) != 0;
    const int state = cb->account_state ? cb->account_state(cb->user) : 0;
    if (a.available && state == 1) {
        const double now = ImGui::GetTime();
        // At time 0.0 a tiny value is stored instead, because 0.0 already means no check.
        if (s_signin_check_since == 0.0) s_signin_check_since = now > 0.0 ? now : 1e-9;
        a.checking = true;
        // A check first seen at 12.0 is recent up to 17.0; after that the flag drops while
        // checking stays true.
        a.checking_recent = now - s_signin_check_since <= 5.0;
    } else {
        s_signin_check_since = 0.0;
    }
    a.signed_in = state == 2;
    return a;
}

// The rows of the themed lists: a click on a row, the hovered row taking the cursor. Only the
// rows in sight are asked for their texts.
struct RowText {
    std::string label, value;
    bool enabled = true;
};
// Gives the item index of the clicked row, or -1. With a scroll of 3, k = 2 is item 5, drawn at y
// = 66 + 30 * 2 = 126. The same RowText is passed for each row, so row_text must set every field
// or the value of the row before shows again.
template <class Row>
int rows_at(const Gfx &g, Page page, int count, int visible, Row row_text) {
    const int top = scroll(page);
    int clicked = -1;
    RowText r;
    for (int k = 0; k < visible && top + k < count; ++k) {
        const int i = top + k;
        row_text(i, &r);
        bool hovered = false;
        if (row(g, 66.0f + 30.0f * (float)k, cursor(page) == i, r.enabled, r.label.c_str(), r.value.c_str(), &hovered))
            clicked = i;
        if (hovered && mouse_moved()) set_cursor(page, i);
    }
    return clicked;
}

void draw_net_mode_rows(LauncherModel *m, const Gfx &g, const Input &in, ZorvekLauncherCNetplayCallbacks *cb) {
    const Account acc = read_account(cb);
    move_cursor(NetMode, 4, in.up, in.down, 4);
    bezel(g, tr("NETWORK PLAY"));
    const int clicked = rows_at(g, NetMode, 4, 4, [&](int i, RowText *r) {
        static const char *const labels[4] = {"LAN PLAY", "ONLINE PLAY", "NAME", "EXIT"};
        r->label = tr(labels[i]);
        r->value = i == 2 ? upper(np_effective_name(m)) : "";
        // Index 1 is locked during a recent sign-in check, index 2 while the player is signed in.
        r->enabled = i == 1 ? !acc.checking_recent : i == 2 ? !acc.signed_in : true;
    });
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    text(g, 58, 208, 11, kPhosphor, tr("DISC"));
    const char *ready = tr(disc_ok ? "READY" : "NOT READY");
    text(g, 280.0f - text_width(g, 11, ready), 208, 11, disc_ok ? kPaperWhite : kAlertRed, ready);
    float y = 226.0f;
    status_line(g, &y, tr("ADDRESS"), placeholder_ip(m->np_host_ip) ? tr("NOT FOUND") : m->np_host_ip, 58, 280);
    char blocks[48];
    // Each of the low 15 bits is one block in use: 0x000B has three bits set and reads as 3 / 15.
    std::snprintf(blocks, sizeof blocks, tr("%u / 15 BLOCKS"),
                  (unsigned)std::popcount((unsigned)(launcher_model_memcard_blocks_used(m, 0) & 0x7FFF)));
    status_line(g, &y, tr("MEMORY CARD"), blocks, 58, 280);
    if (acc.available)
        status_line(g, &y, tr("ACCOUNT"), tr(acc.signed_in ? "SIGNED IN" : acc.checking ? "CHECKING" : "GUEST"), 58,
                    280);
    static const char *const captions[4] = {"LAN", "ONLINE", "NAME", "EXIT"};
    static const char *const info[4] = {
        ("Play someone on the same network, or connect straight to an address they give you. Rooms on your network "
         "appear by themselves."),
        "Find other players on the lobby server.",
        "The name other players see. Left and right pick one of the cast; press the button to type your own.",
        "Back to the system menu."};
    const int cur = cursor(NetMode);
    const char *body = tr(info[cur]);
    if (cur == 1 && acc.checking_recent) body = tr("Checking your saved sign-in.");
    if (cur == 2 && acc.signed_in) body = tr("You are signed in, so your account name is used.");
    ImU32 colour = kPaperWhite;
    if (!disc_ok && cur <= 1) {
        body = disc_text(m);
        colour = kAlertRed;
    }
    info_plate(g, 304, 288, 290, 110, tr(captions[cur]), body, colour);
    hints(g, tr("SELECT"), tr("EXIT"), tr("LEFT/RIGHT:NAME"));
    const int chosen = clicked >= 0 ? clicked : in.confirm ? cur : -1;
    if (chosen < 0 && cur == 2 && !acc.signed_in && (in.left || in.right)) {
        const int i = callsign_index(m->np_player_name);
        // Adding 5 modulo 6 steps back without going negative: index 0 goes left to 5, and 5 goes
        // right to 0. A name outside the list enters at 5 on the left and at 0 on the right.
        const int next = in.left ? (i < 0 ? 5 : (i + 5) % 6) : (i < 0 ? 0 : (i + 1) % 6);
        set_callsign(m, kCallsigns[next]);
    }
    if (in.back && chosen < 0) {
        m->view = LAUNCHER_VIEW_DASHBOARD;
        return;
    }
    if (chosen < 0) return;
    set_cursor(NetMode, chosen);
    switch (chosen) {
    case 0:
        m->np_list_requested = 0;
        m->np_mode = 1;
        m->np_status[0] = 0;
        s_next_list_refresh = 0.0;
        m->view = LAUNCHER_VIEW_NETPLAY;
        break;
    case 1:
        // The confirm button does not pass through the row, so its disabled state has to be
        // checked again here.
        if (acc.checking_recent) break;
        s_next_list_refresh = 0.0;
        // With accounts on offer, a guest is sent to sign in first; without them the room list
        // opens directly.
        if (acc.available && !acc.signed_in) {
            m->view = LAUNCHER_VIEW_SIGN_IN;
            break;
        }
        m->np_mode = 2;
        m->np_list_requested = 0;
        np_set(m->np_status, tr("Connecting to lobby server\xE2\x80\xA6"));
        m->view = LAUNCHER_VIEW_NETPLAY;
        break;
    case 2:
        if (!acc.signed_in) np_open_name_modal(m);
        break;
    default: m->view = LAUNCHER_VIEW_DASHBOARD; break;
    }
}

// One lobby record of the list with its index.
struct Room {
    // The index in the table's list, not in the rooms vector: if record 1 cannot be read, rooms[1]
    // holds index 2. np_selected_lobby needs this one.
    int index;
    ZorvekLauncherCNetplayLobby rec;
};

// The list's records into rooms (its capacity kept from frame to frame).
void collect_rooms(ZorvekLauncherCNetplayCallbacks *cb, std::vector<Room> *rooms) {
    rooms->clear();
    const int n = cb->list_count && cb->list_get ? cb->list_count(cb->user) : 0;
    for (int i = 0; i < n; ++i) {
        Room r{i, {}};
        if (cb->list_get(cb->user, i, &r.rec)) rooms->push_back(r);
    }
}

std::string room_label(const ZorvekLauncherCNetplayLobby &rec) {
    char name[256];
    np_record_text(rec.name, sizeof rec.name, "Unnamed room", name, sizeof name);
    // The cut follows the upper-casing, so the limit of 21 applies to the text as drawn.
    return np_cut_chars(upper(name), 21);
}

// Fields 0 to 3 are the octets and 4 is the port. Input moves the dial first, then the numbers are
// drawn, and a join, the keyboard form or leaving comes last, at most one of them per frame.
void draw_dialler(LauncherModel *m, const Gfx &g, const Input &in, ZorvekLauncherCNetplayCallbacks *cb) {
    NpDial &d = s_dial;
    np_dial_step(&d, in.left, in.right, in.up, in.down, in.page_up, in.page_down);
    bezel(g, tr("JOIN BY ADDRESS"));
    char fields[5][16];
    for (int i = 0; i < 4; ++i) std::snprintf(fields[i], sizeof fields[i], "%03d", d.octet[i]);
    std::snprintf(fields[4], sizeof fields[4], "%d", d.port);
    const float dot = text_width(g, 30, " . "), colon = text_width(g, 30, " : ");
    float width = 0.0f;
    // The separators follow the fields: a dot after the first three, a colon after the fourth,
    // none after the port. The sum must match what the drawing loop adds to x, or the line is off
    // centre on the 640 wide layout.
    for (int i = 0; i < 5; ++i) width += text_width(g, 30, fields[i]) + (i < 3 ? dot : i == 3 ? colon : 0.0f);
    float x = (640.0f - width) * 0.5f;
    for (int i = 0; i < 5; ++i) {
        const float w = text_width(g, 30, fields[i]);
        const ImVec2 a(g.origin.x + (x - 6.0f) * g.scale, g.origin.y + 112.0f * g.scale);
        const ImVec2 b(g.origin.x + (x + w + 6.0f) * g.scale, g.origin.y + 154.0f * g.scale);
        // The step above has already run, so a field picked by mouse receives button input from
        // the next frame.
        if (ImGui::IsMouseHoveringRect(a, b, false) && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) d.field = i;
        if (i == d.field) {
            const float c = x + w * 0.5f;
            auto p = [&](float lx, float ly) { return ImVec2(g.origin.x + lx * g.scale, g.origin.y + ly * g.scale); };
            g.draw_list->AddRectFilled(a, b, kSelectFill, 3.0f * g.scale);
            g.draw_list->AddTriangleFilled(p(c, 98), p(c + 6, 106), p(c - 6, 106), kAlertRed);
            g.draw_list->AddTriangleFilled(p(c, 168), p(c - 6, 160), p(c + 6, 160), kAlertRed);
        }
        text(g, x, 118, 30, i == d.field ? kSelectBlue : kPhosphor, fields[i]);
        x += w;
        if (i < 4) {
            text(g, x, 118, 30, kPaperWhite, i < 3 ? " . " : " : ");
            x += i < 3 ? dot : colon;
        }
    }
    text(g, 58, 190, 10, kHintGrey, tr("ADDRESS"));
    text(g, 584.0f - text_width(g, 10, tr("PORT")), 190, 10, kHintGrey, tr("PORT"));
    float y = 216.0f;
    if (!placeholder_ip(m->np_host_ip)) status_line(g, &y, tr("THIS MACHINE"), m->np_host_ip, 58, 280);
    if (m->np_status[0])
        g.draw_list->AddText(g.font, 11.0f * g.scale, ImVec2(g.origin.x + 58.0f * g.scale, g.origin.y + (y + 6.0f) * g.scale),
                             kAlertRed, m->np_status, nullptr, 230.0f * g.scale);
    info_plate(g, 304, 248, 290, 150, tr("ADDRESS"),
               tr("Enter the address shown on the host's room screen. Left and right choose a number, up and down "
                  "change it, and the shoulder buttons change it faster. The host must already have a room open. X "
                  "types it with a keyboard instead."),
               kPaperWhite);
    hints(g, tr("CONNECT"), tr("EXIT"), tr("X:TYPE IT"));
    // Shared by the direct join and the switch to the keyboard form, so both use the numbers on
    // the dial.
    auto store = [&] {
        // The dial shows 007, but the address is written without padding, as 7.
        std::snprintf(m->np_direct_address, sizeof m->np_direct_address, "%d.%d.%d.%d", d.octet[0], d.octet[1],
                      d.octet[2], d.octet[3]);
        std::snprintf(m->np_direct_port, sizeof m->np_direct_port, "%d", d.port);
    };
    if ((in.confirm || in.start) && cb->join) {
        if (!launcher_model_netplay_disc_ok(m)) {
            np_set(m->np_status, disc_text(m));
            return;
        }
        store();
        char target[96];
        std::snprintf(target, sizeof target, "lan:%s:%s", m->np_direct_address, m->np_direct_port);
        char bind[96];
        // The local UDP endpoint has to be ready before join, which receives it in bind.
        if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            np_set(m->np_status, tr("No free UDP port near 7778. Try again."));
            return;
        }
        const int r = cb->join(cb->user, target, "", bind, (int)sizeof bind);
        if (r == 0) {
            m->np_joined_lan = 1;
            // Skips the four characters of "lan:", leaving address and port.
            np_set(m->np_join_lan_address, target + 4);
            m->np_room_max_players = launcher_model_netplay_room_max_players(m, 1);
            m->np_status[0] = 0;
            // Of the outcomes of join, success alone closes the dialler; after a failure it stays
            // open with its numbers, so they can be corrected.
            lui_home_flags().join_by_address = false;
        } else if (r == -2) {
            np_set(m->np_status, tr("That room has a password. Press X to type it."));
        } else if (r == -3) {
            np_set(m->np_status, tr("No answer from that address. Check that the host has a room open and the numbers "
                                 "are right."));
        } else {
            np_set(m->np_status, tr("Could not join: the room is full, already playing, or running a different version."));
        }
    } else if (in.x_action) {
        // The dialled numbers are stored first, so the keyboard form finds them in the model.
        store();
        m->password_edit[0] = 0;
        m->np_status[0] = 0;
        m->np_direct_open = 1;
        lui_home_flags().join_by_address = false;
    } else if (in.back) {
        lui_home_flags().join_by_address = false;
        m->np_status[0] = 0;
    }
}

// The text is settled in stages, the later ones winning: help for the row, details of the room,
// the current status, then the missing disc.
void rooms_info(LauncherModel *m, const Gfx &g, bool lan, int row_kind, const Room *room) {
    const char *title = "", *body = "";
    // Declared out here because body points into it until info_plate has drawn.
    std::string text;
    switch (row_kind) {
    case kRoomsHost:
        title = "HOST";
        body = lan ? "Open a room on this network. Other players here see it in their list within a few seconds. "
                     "You are player 1."
                   : "Open a room on the lobby server for another player to join. You are player 1.";
        break;
    case kRoomsJoinAddress:
        title = "ADDRESS";
        body = "Dial a host's address number by number, for a room that does not show in the list.";
        break;
    case kRoomsHostOptions:
        title = "OPTIONS";
        body = "Host with a room name or a password of your choosing. Needs a keyboard.";
        break;
    case kRoomsAllOptions:
        title = "ALL OPTIONS";
        body = "The full network page: match settings, chat and the rest. Easiest with a mouse.";
        break;
    case kRoomsExit:
        title = "EXIT";
        body = "Back to choosing LAN or online.";
        break;
    default: break;
    }
    if (room) {
        title = "ROOM";
        char name[256], line[160];
        np_record_text(room->rec.name, sizeof room->rec.name, "Unnamed room", name, sizeof name);
        text = upper(name);
        std::snprintf(line, sizeof line, tr("\nPLAYERS %d OF %d   PASSWORD %s"), room->rec.players, room->rec.max_slots,
                      tr(room->rec.has_password ? "YES" : "NO"));
        text += line;
        if (room->rec.latency_ms >= 0) {
            std::snprintf(line, sizeof line, tr("   DELAY %d MS"), room->rec.latency_ms);
            text += line;
        }
        char id[64];
        np_record_text(room->rec.id, sizeof room->rec.id, "", id, sizeof id);
        if (std::strncmp(id, "lan:", 4) == 0) text += std::string(tr("\nADDRESS ")) + (id + 4);
        text += tr(room->rec.players < room->rec.max_slots ? "\nJoin as player 2." : "\nThis room is full.");
        body = text.c_str();
    } else {
        body = tr(body);
    }
    ImU32 colour = kPaperWhite;
    if (m->np_status[0]) {
        body = m->np_status;
        colour = kAlertRed;
    }
    // ALL OPTIONS and EXIT work without the disc, so they keep their own text.
    if (!launcher_model_netplay_disc_ok(m) && row_kind != kRoomsAllOptions && row_kind != kRoomsExit) {
        body = disc_text(m);
        colour = kAlertRed;
    }
    info_plate(g, 304, 288, 290, 110, tr(title), body, colour);
}

void open_dialler(LauncherModel *m) {
    s_dial = np_dial_open(m->np_direct_address, m->np_host_ip, m->np_direct_port);
    lui_home_flags().join_by_address = true;
    m->np_status[0] = 0;
}

// Prepares the dialog and opens it; the room itself is not created here, unlike in quick_host.
void host_with_options(LauncherModel *m, bool lan) {
    if (!launcher_model_netplay_disc_ok(m)) {
        np_set(m->np_status, disc_text(m));
        return;
    }
    m->host_on_lan = lan;
    if (!lan) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A name already present is kept, while the password is emptied on each opening.
    if (!m->host_lobby_name[0]) default_lobby_name(m);
    m->host_password[0] = 0;
    m->host_modal_open = 1;
}

}  // namespace

void net_pages_reset(void) {
    s_setup_done = false;
    s_signin_check_since = 0.0;
    s_next_list_refresh = 0.0;
    s_dial = NpDial{};
}

void set_callsign(LauncherModel *m, const char *name) {
    char old_default[96];
    // Built from the old name, so it must come before the name is overwritten. A lobby still
    // called "Veska's Lobby" then follows the change to Orrin, and one the player named stays.
    std::snprintf(old_default, sizeof old_default, tr("%s's Lobby"), m->np_player_name);
    std::snprintf(m->np_player_name, sizeof m->np_player_name, "%.63s", name ? name : "");
    if (!m->host_lobby_name[0] || std::strcmp(m->host_lobby_name, old_default) == 0) default_lobby_name(m);
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb && cb->set_player_name) cb->set_player_name(cb->user, m->np_player_name);
}

// Called from both network pages on every draw; the part under s_setup_done runs once, the choice
// of a name whenever none is there.
void net_setup(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!s_setup_done) {
        s_setup_done = true;
        np_load_network_settings(m);
        if (cb && cb->relay_via_ice_set) cb->relay_via_ice_set(cb->user, 1);
        if (cb && cb->relay_host_set) cb->relay_host_set(cb->user, 1);
        np_refresh_host_ip(m);
    }
    bool named_by_account = false;
    if (cb && cb->account_state && cb->account_handle && cb->account_state(cb->user) == 2) {
        const char *handle = cb->account_handle(cb->user);
        // An empty handle does not count: a built-in name is then picked as for a guest.
        named_by_account = handle && handle[0];
    }
    if (!named_by_account && !m->np_player_name[0]) {
        const uint32_t t = (uint32_t)(uint64_t)ImGui::GetTime();
        // Time and frame count vary the pick: at t = 3 and frame 10, 300000 + 79190 = 379190, and
        // modulo 6 that is 2, "Talma". The unsigned sum may wrap, which still leaves 0 to 5.
        const uint32_t i = (t * 100000u + (uint32_t)ImGui::GetFrameCount() * 7919u) % 6u;
        set_callsign(m, kCallsigns[i]);
    }
    m->name_prompt_shown = 1;
}

void draw_net_mode(LauncherModel *m, const Gfx &g, const Input &in) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) {
        m->view = LAUNCHER_VIEW_DASHBOARD;
        return;
    }
    net_setup(m);
    if (cb->pump) cb->pump(cb->user);
    draw_net_mode_rows(m, g, in, cb);
}

// A failed check of disc, address or port leaves a message in np_status and no room. The size and
// the match settings follow, then create; the endpoint is saved after success alone.
void quick_host(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb || !cb->create) return;
    if (!launcher_model_netplay_disc_ok(m)) {
        np_set(m->np_status, disc_text(m));
        return;
    }
    const bool lan = m->np_mode == 1;
    m->host_on_lan = lan;
    if (!lan) np_connect_and_list(m);
    np_refresh_host_ip(m);
    if (placeholder_ip(m->np_host_ip)) {
        np_set(m->np_status, tr("No network address found. Check the connection."));
        return;
    }
    if (!m->host_lobby_name[0]) default_lobby_name(m);
    m->host_password[0] = 0;
    char port_text[16];
    // A stored port that is empty or not within 1 to 65535 is replaced by 7777.
    np_set(port_text, m->np_host_port[0] && np_valid_port(m->np_host_port) ? m->np_host_port : "7777");
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_ip, port_text);
    const int p = launcher_endpoint_port(endpoint);
    // If 7777 is taken and the search gives 7779, the endpoint is rewritten to that port; a
    // negative result ends the attempt.
    const int q = launcher_udp_find_free_port(p, 32);
    if (q < 0 || (q != p && launcher_endpoint_set_port(endpoint, sizeof endpoint, q) != 0)) {
        std::snprintf(m->np_status, sizeof m->np_status, tr("No free network port near %s. Try again."), port_text);
        return;
    }
    // A wanted size of 12 becomes 8, and with a limit of 4 it becomes 4. A limit under 2 is
    // ignored, so size never falls below two places.
    int size = m->np_room_size < 2 ? 2 : m->np_room_size > 8 ? 8 : m->np_room_size;
    const int limit = launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    if (limit >= 2 && size > limit) size = limit;
    m->np_room_size = size;
    if (cb->rollback_set) cb->rollback_set(cb->user, m->np_rollback);
    if (cb->input_prediction_set) cb->input_prediction_set(cb->user, m->np_prediction);
    if (cb->input_delay_set) cb->input_delay_set(cb->user, m->np_input_delay);
    const int r = cb->create(cb->user, m->host_lobby_name, endpoint, m->host_password, &m->settings, lan, size);
    if (r != 0) {
        np_set(m->np_status, tr(r == -4 ? "That network port is in use. Try again." : "Could not open a room."));
        return;
    }
    // The array itself was handed to create, so its last byte is closed again before it is read as
    // a string.
    endpoint[sizeof endpoint - 1] = 0;
    np_keep_room_endpoint(m, endpoint);
    m->np_room_max_players = size;
    // An online room counts as a LAN one when the lobby is not connected after create.
    m->np_joined_lan = lan ? 1 : !np_connected(m);
    m->np_status[0] = 0;
}

// Lobby work comes first and runs while the dialler is open too; only then is either the dialler
// or the list drawn. A chosen row acts last.
void draw_net_rooms(LauncherModel *m, const Gfx &g, const Input &in) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) {
        m->view = LAUNCHER_VIEW_DASHBOARD;
        return;
    }
    net_setup(m);
    const bool lan = m->np_mode == 1;
    if (!m->np_list_requested) np_refresh_lobby_list(m);
    if (cb->pump) cb->pump(cb->user);
    np_ingest_last_error(m, cb);
    // Repeated on every draw while the launch is pending; np_try_launch spaces out failing commits
    // itself.
    if (cb->launch_pending && cb->launch_pending(cb->user)) np_try_launch(m);
    if (cb->list_scope_set) cb->list_scope_set(cb->user, lan ? 1 : 2);
    const bool connected = np_connected(m);
    const bool connecting = cb->connecting && cb->connecting(cb->user) != 0;
    if (std::strncmp(m->np_status, "Connecting", 10) == 0) {
        if (connected) m->np_status[0] = 0;
        else if (!connecting && m->np_list_requested) np_set(m->np_status, tr("Could not reach lobby server."));
    }
    const double now = ImGui::GetTime();
    // LAN rooms need no server connection, so the request is sent without one; online it waits for
    // the connection. The time moves on either way, so the next try comes two seconds later.
    if (now >= s_next_list_refresh) {
        s_next_list_refresh = now + 2.0;
        if ((lan || connected) && cb->request_list) cb->request_list(cb->user);
    }
    np_push_blocks(m);
    if (lui_home_flags().join_by_address) {
        draw_dialler(m, g, in, cb);
        return;
    }
    static std::vector<Room> rooms;
    static std::vector<int> kinds;
    collect_rooms(cb, &rooms);
    // Space for every room and the five fixed rows, then cut to the number np_rooms_rows reports.
    kinds.resize(rooms.size() + 5);
    kinds.resize((size_t)np_rooms_rows(lan, (int)rooms.size(), kinds.data(), (int)kinds.size()));
    const int count = (int)kinds.size();
    move_cursor(NetRooms, count, in.up, in.down, 7);
    bezel(g, tr(lan ? "LAN PLAY" : "ONLINE PLAY"));
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    const int clicked = rows_at(g, NetRooms, count, 7, [&](int i, RowText *r) {
        const int k = kinds[(size_t)i];
        // A kind of 0 or more is a position in rooms, a negative one a fixed row.
        if (k >= 0) {
            const ZorvekLauncherCNetplayLobby &rec = rooms[(size_t)k].rec;
            char value[48];
            std::snprintf(value, sizeof value, "%s%d/%d", rec.has_password ? "LOCK  " : "", rec.players, rec.max_slots);
            r->label = room_label(rec);
            r->value = value;
            r->enabled = disc_ok;
            return;
        }
        static const char *const names[5] = {"HOST A ROOM", "JOIN BY ADDRESS", "HOST WITH OPTIONS",
                                             "ALL NETWORK OPTIONS", "EXIT"};
        // Maps -1 to names[0] and -5 to names[4], so the order of names must follow the values of
        // the row constants.
        r->label = tr(names[-k - 1]);
        r->value.clear();
        r->enabled = k == kRoomsAllOptions || k == kRoomsExit || disc_ok;
    });
    scroll_marks(g, scroll(NetRooms) > 0, scroll(NetRooms) + 7 < count);
    float y = 292.0f;
    if (rooms.empty()) {
        const char *line = lan || connected ? (std::fmod(now, 1.6) < 0.8 ? "SEARCHING FOR ROOMS" : "SEARCHING FOR ROOMS .")
                           : connecting     ? "CONNECTING TO THE LOBBY SERVER"
                                            : "NOT CONNECTED";
        text(g, 58, 292, 11, kHintGrey, tr(line));
        y = 312.0f;
    }
    status_line(g, &y, tr("NAME"), upper(np_effective_name(m)).c_str(), 58, 280);
    if (lan && !placeholder_ip(m->np_host_ip)) status_line(g, &y, tr("ADDRESS"), m->np_host_ip, 58, 280);
    char room_count[16];
    std::snprintf(room_count, sizeof room_count, "%d", (int)rooms.size());
    status_line(g, &y, tr("ROOMS"), room_count, 58, 280);
    const int cur = cursor(NetRooms);
    const int kind = kinds[(size_t)cur];
    rooms_info(m, g, lan, kind, kind >= 0 ? &rooms[(size_t)kind] : nullptr);
    hints(g, tr("SELECT"), tr("EXIT"), tr("X:REFRESH"));
    const int chosen = clicked >= 0 ? clicked : in.confirm ? cur : -1;
    if (chosen < 0) {
        if (in.x_action) {
            np_refresh_lobby_list(m);
            s_next_list_refresh = now + 2.0;
            note(tr("SEARCHING"));
        } else if (in.back) {
            m->view = LAUNCHER_VIEW_NETPLAY_MODE;
        }
        return;
    }
    set_cursor(NetRooms, chosen);
    const int k = kinds[(size_t)chosen];
    if (k >= 0) {
        // A disabled row can still be chosen with the confirm button.
        if (!disc_ok) {
            np_set(m->np_status, disc_text(m));
            return;
        }
        // The table's own index, which need not equal the row or k.
        m->np_selected_lobby = rooms[(size_t)k].index;
        m->np_status[0] = 0;
        np_join_selected(m);
        return;
    }
    switch (k) {
    case kRoomsHost: quick_host(m); break;
    case kRoomsJoinAddress: open_dialler(m); break;
    case kRoomsHostOptions: host_with_options(m, lan); break;
    case kRoomsAllOptions: lui_home_flags().full_network = true; break;
    default: m->view = LAUNCHER_VIEW_NETPLAY_MODE; break;
    }
}

}  // namespace sk_menu
