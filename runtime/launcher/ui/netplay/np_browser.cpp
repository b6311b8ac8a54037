// The generic netplay pages: the mode page (LAN / Direct IP or the online lobby server) and the
// lobby browser with the players online and the server chat when the online server offers them.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_moderation.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_ui_widgets.h"

namespace {

// Zero until draw_netplay first runs with a callback table. That run loads the settings, and
// np_browser_reset clears the flag so they load again.
bool s_network_settings_loaded;
// Filled again on each frame that draws the table. Being static, it keeps its capacity across
// clear(), so a steady player count needs no new allocation.
std::vector<ZorvekLauncherCNetplayOnlinePlayer> s_online;  // the players panel's shown rows
// ImGui time at which the mode page first saw account state 1, with 0.0 meaning that no check is
// being timed.
double s_quiet_signin_since;

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }
// GetColorU32 also applies the current style alpha, so a card painted between BeginDisabled and
// EndDisabled fades like an ordinary widget.
ImU32 u32(const float c[4]) { return ImGui::GetColorU32(v4(c)); }

// Opens no connection itself. Clearing np_list_requested makes the next draw_netplay call
// np_refresh_lobby_list.
void connect_online(LauncherModel *m) {
    m->np_mode = 2;
    m->np_list_requested = 0;
    np_set(m->np_status, tr("Connecting to lobby server\xE2\x80\xA6"));
    m->view = LAUNCHER_VIEW_NETPLAY;
}

// Draws one row of the table lobby_list has begun. index is the position given to list_get, not a
// count of drawn rows, and it is what np_selected_lobby stores.
void lobby_row(LauncherModel *m, const LauncherUiTheme &t, int index, const ZorvekLauncherCNetplayLobby &rec) {
    const float line = ImGui::GetTextLineHeight();
    // Centres one line of text in the 32 px row: a 16 px line starts (32 - 16) * 0.5 = 8 px below
    // the row's top.
    const float lower = (32.0f - line) * 0.5f;
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
    // Each row repeats the same widget labels, so the index has to be part of their IDs or clicks
    // would collide.
    ImGui::PushID(index);
    ImGui::TableSetColumnIndex(0);
    // Taken before the selectable moves the cursor. Each cell below sets its own height from this
    // value.
    const float top = ImGui::GetCursorPosY();
    // The selectable covers the whole row, and AllowOverlap lets the Join button submitted later
    // take the clicks that land on it. AllowDoubleClick makes the second click report here too,
    // which the double-click test inside relies on.
    if (lui_selectable("##lobby_row", m->np_selected_lobby == index,
                       ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                           ImGuiSelectableFlags_AllowOverlap,
                       ImVec2(0.0f, 32.0f))) {
        // np_join_selected receives only the model, so the selection must be stored before it is
        // called.
        m->np_selected_lobby = index;
        m->np_status[0] = 0;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
    }
    // Without this the flag and the name would start on the line below the selectable.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosY(top + lower);
    char country[8];
    // The precision stops the read one byte before the end of the field, so a country without a
    // terminator is not read past its array. Longer text is cut to the seven characters that fit.
    std::snprintf(country, sizeof country, "%.*s", (int)sizeof rec.country - 1, rec.country);
    np_draw_country_flag(t, country);
    char name[256];
    np_record_text(rec.name, sizeof rec.name, "Unnamed lobby", name, sizeof name);
    ImGui::Text("%s%s", name, rec.has_password ? tr("  [locked]") : "");
    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(top + lower);
    ImGui::Text("%d/%d", rec.players, rec.max_slots);
    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(top + lower);
    // Both conditions are needed for numbers: a lobby that allows spectators but has room for 0
    // shows "No", while one with 1 of 4 shows "1/4".
    if (rec.allow_spectators && rec.max_spectators > 0) ImGui::Text("%d/%d", rec.spectator_count, rec.max_spectators);
    else ImGui::TextColored(v4(t.text_dim), "%s", tr("No"));
    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(top + lower);
    char latency[32];
    // The lobby record carries no estimate flag: every known latency is a measured one.
    np_latency_text(rec.latency_ms, false, latency, sizeof latency);
    // A negative latency is an unknown one and is drawn dim.
    if (rec.latency_ms < 0) ImGui::TextColored(v4(t.text_dim), "%s", latency);
    else ImGui::TextUnformatted(latency);
    ImGui::TableSetColumnIndex(4);
    // The button is 24 px high in a 32 px row, which leaves 4 px above and below. Sideways, 80 px
    // of room gives (80 - 64) * 0.5 = 8 px on each side.
    ImGui::SetCursorPosY(top + 4.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f);
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    // The vertical padding is cut so the label fits the 24 px button: a 16 px line gets 4 px. The
    // max keeps it from going negative with a line taller than 24 px.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (24.0f - line) * 0.5f)));
    ImGui::BeginDisabled(!disc_ok);
    const bool join = lui_button(tr("Join"), ImVec2(64.0f, 24.0f));
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    // Acted on only after the disabled state and the padding are popped, so the join does not run
    // inside either.
    if (join) {
        m->np_selected_lobby = index;
        m->np_status[0] = 0;
        np_join_selected(m);
    }
    ImGui::PopID();
}

// A zero in size makes the child fill the room left in that direction. draw_netplay passes a zero
// height that way when there is no chat below.
void lobby_list(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb, ImVec2 size) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // EndChild is called whatever BeginChild returns, while EndTable further down may only follow
    // a BeginTable that returned true. ImGui's rules differ for the two, so keep each end call at
    // its present level.
    if (ImGui::BeginChild("netplay_lobbies", size)) {
        ImGui::TextColored(v4(t.eyebrow), "%s", tr("LOBBIES"));
        if (m->np_status[0]) ImGui::TextColored(v4(t.warn), "%s", m->np_status);
        ImGui::Spacing();
        // The blocks and the scope are handed over before list_count and list_get are asked, so
        // this frame's rows are read after both. Scope 1 goes with the LAN mode, 2 with any other
        // mode.
        np_push_blocks(m);
        if (cb->list_scope_set) cb->list_scope_set(cb->user, m->np_mode == 1 ? 1 : 2);
        // Pushed before BeginTable because a table fixes its horizontal cell padding when it
        // begins.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
        if (ImGui::BeginTable("netplay_lobby_table", 5,
                              ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
            ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82.0f);
            ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
            ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80.0f);
            ImGui::TableHeadersRow();
            // A table without list_count is treated as an empty list and gets the placeholder row.
            const int n = cb->list_count ? cb->list_count(cb->user) : 0;
            if (n <= 0) {
                ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(tr("No lobbies yet - host one."));
            }
            for (int i = 0; i < n && cb->list_get; ++i) {
                // Zeroed for every row, so nothing of the previous lobby remains in it. A refused
                // index is skipped without renumbering: if 1 of 0 to 2 is refused, the rows still
                // carry 0 and 2.
                ZorvekLauncherCNetplayLobby rec{};
                if (cb->list_get(cb->user, i, &rec)) lobby_row(m, t, i, rec);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// Calls online_count and online_get without testing them, so the caller must have done so, as
// draw_netplay does. The 300 px width is also subtracted there from the lobby list.
void players_panel(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb, float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("netplay_online", ImVec2(300.0f, height))) {
        // This is the callback's own number, taken before blocked players are left out of the
        // rows.
        const int n = cb->online_count(cb->user);
        ImGui::TextColored(v4(t.eyebrow), "%s", tr("PLAYERS ONLINE"));
        ImGui::SameLine();
        ImGui::TextColored(v4(t.text_dim), "%d", n);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Players on the lobby server for this game."));
        ImGui::Spacing();
        if (n < 1) {
            ImGui::TextColored(v4(t.text_dim), "%s", tr("Nobody else is online for this game."));
        } else if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
            // The shown players first (blocked ones left out, the own row never), then only the rows
            // in sight are laid out.
            s_online.clear();
            for (int i = 0; i < n; ++i) {
                ZorvekLauncherCNetplayOnlinePlayer p{};
                if (!cb->online_get(cb->user, i, &p)) continue;
                // The fields are used as C strings from here on. Ending each in its last byte
                // keeps those reads inside the array, at the cost of one character in a full
                // field.
                p.account_id[sizeof p.account_id - 1] = 0;
                p.country[sizeof p.country - 1] = 0;
                p.name[sizeof p.name - 1] = 0;
                if (!p.is_self && zorvek_moderation_is_blocked(p.account_id)) continue;
                s_online.push_back(p);
            }
            ImGuiListClipper clipper;
            // The clipper works out the visible rows from this height, so it must equal the one
            // given to TableNextRow. With 200 players and 260 px in sight, only about ten rows are
            // laid out.
            clipper.Begin((int)s_online.size(), 26.0f);
            while (clipper.Step())
                for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                    // The reference stays valid because s_online is not changed while the clipper
                    // runs.
                    const ZorvekLauncherCNetplayOnlinePlayer &p = s_online[(size_t)row];
                    ImGui::TableNextRow(ImGuiTableRowFlags_None, 26.0f);
                    // np_player_menu uses one fixed popup name, and the row number keeps the menus
                    // of different players apart.
                    ImGui::PushID(row);
                    ImGui::TableSetColumnIndex(0);
                    np_draw_country_flag(t, p.country);
                    char name[192];
                    np_record_text(p.name, sizeof p.name, "Player", name, sizeof name);
                    if (p.is_self) {
                        ImGui::TextColored(v4(t.eyebrow), "%s", name);
                        ImGui::SameLine(0.0f, 4.0f);
                        ImGui::TextColored(v4(t.text_dim), "%s", tr("(you)"));
                    } else {
                        ImGui::TextUnformatted(name);
                        // The menu attaches to the last item, so it has to follow the name
                        // directly. The null message id leaves out the report entry.
                        np_player_menu(m, t, p.account_id, p.name, nullptr);
                        if (zorvek_moderation_is_ignored(p.account_id)) {
                            ImGui::SameLine(0.0f, 4.0f);
                            ImGui::TextColored(v4(t.text_dim), "%s", tr("(ignored)"));
                        }
                    }
                    ImGui::TableSetColumnIndex(1);
                    if (p.in_lobby) {
                        // word is read only for a player in a lobby, where any nonzero value means
                        // hosting.
                        const bool hosting = p.word != 0;
                        ImGui::TextColored(v4(hosting ? t.ok : t.text), "%s", tr(hosting ? "Hosting" : "In lobby"));
                        char status[192];
                        np_record_text(p.status, sizeof p.status, "", status, sizeof status);
                        // The hover test refers to the word just drawn in this cell. An empty
                        // status gives no tooltip.
                        if (status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", status);
                    } else {
                        ImGui::TextColored(v4(t.text_dim), "%s", tr("Browsing"));
                    }
                    ImGui::PopID();
                }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// ChatPanelIo has a single user pointer, and draw_netplay puts the callback table itself there.
// These three adapters cast it back and pass on the table's own user. None tests its function
// pointer, so the panel may be drawn only once all three are known to be set.
int server_chat_send(void *u, const char *text) { return static_cast<ZorvekLauncherCNetplayCallbacks *>(u)->server_chat_send(static_cast<ZorvekLauncherCNetplayCallbacks *>(u)->user, text); }
int server_chat_count(void *u) { return static_cast<ZorvekLauncherCNetplayCallbacks *>(u)->server_chat_count(static_cast<ZorvekLauncherCNetplayCallbacks *>(u)->user); }
int server_chat_get(void *u, int i, ZorvekLauncherCNetplayChatMessage *out) {
    auto *cb = static_cast<ZorvekLauncherCNetplayCallbacks *>(u);
    return cb->server_chat_get(cb->user, i, out);
}

}  // namespace

// An invisible button takes the input and the card is painted over its area with the draw list.
// online only selects colours; the caller decides what a click does.
bool np_mode_card(const LauncherUiTheme &t, const char *id, const char *title, const char *body, float w, bool online) {
    ImGui::PushID(id);
    // Draw list calls take screen coordinates, so the corner is read as a screen position and not
    // as a window one.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(w, 150.0f));
    // Focus counts like hover, so keyboard or gamepad navigation highlights the card as well.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 b(o.x + w, o.y + 150.0f);
    dl->AddRectFilled(o, b, u32(hot ? t.surface_raised : t.surface), 10.0f);
    if (!hot) dl->AddRect(o, b, u32(t.border), 10.0f, 0, 1.0f);
    else dl->AddRect(o, b, u32(online ? t.accent : t.focus), 10.0f, 0, 2.0f);
    dl->AddText(ImVec2(o.x + 20.0f, o.y + 18.0f), u32(online ? t.eyebrow : t.text), title);
    // Wraps so that 48 px stay free on the right: a 420 px card gives 420 - 20 - 48 = 352 px of
    // text, starting 20 px in.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(o.x + 20.0f, o.y + 50.0f), u32(t.text_dim), body,
                nullptr, w - 20.0f - 48.0f);
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 150.0f + 14.0f));
    ImGui::PopID();
    return clicked;
}

// A click only changes the model's view and mode. A null callback table is allowed: the online
// card then has the guest wording and leads to connect_online.
void draw_netplay_mode_page(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb && cb->pump) cb->pump(cb->user);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Two cards and the 24 px between them must fit: 800 px gives (800 - 30) * 0.5 = 385 each, 794
    // in all. Above 900 px they stay at 420.
    const float w = avail > 900.0f ? 420.0f : (avail - 30.0f) * 0.5f;
    ImGui::TextColored(v4(t.eyebrow), "%s", tr("NETPLAY"));
    ImGui::Spacing();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, avail));
    ImGui::TextColored(v4(t.text_dim), "%s", tr("How do you want to play? You can change this any time by coming back here."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 18.0f));
    // np_mode_card moves the cursor, so the second card and the account line are both placed from
    // this saved corner.
    const ImVec2 p = ImGui::GetCursorPos();
    if (np_mode_card(t, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     w, false)) {
        // Makes draw_netplay ask for the list again, now in the LAN mode.
        m->np_list_requested = 0;
        m->np_mode = 1;
        m->np_status[0] = 0;
        m->view = LAUNCHER_VIEW_NETPLAY;
    }
    ImGui::SetCursorPos(ImVec2(p.x + w + 24.0f, p.y));
    // State 1 is a running check of a saved sign-in, 2 is signed in and 3 is not signed in,
    // possibly with an error. A table without account_state counts as state 0.
    const bool service = cb && cb->account_state;
    const bool signin = service && cb->account_available && cb->account_login_begin && cb->account_available(cb->user);
    const int state = service ? cb->account_state(cb->user) : 0;
    const char *guest = "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
    const char *discord = "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    const char *body = signin ? discord : guest;
    bool enabled = true, checking = false, late = false;
    if (signin && state == 1) {
        const double now = ImGui::GetTime();
        // Since 0.0 means unset, a check that starts at time zero is stored as 1e-9. Otherwise the
        // start would be taken anew on the next frame.
        if (s_quiet_signin_since == 0.0) s_quiet_signin_since = now > 0.0 ? now : 1e-9;
        checking = true;
        // The card is held back for at most five seconds: a check first seen at 12.0 keeps it
        // disabled at 16.9, and at 17.1 it can be clicked again with the sign-in wording.
        late = now - s_quiet_signin_since > 5.0;
        if (!late) {
            body = "Checking your saved sign-in\xE2\x80\xA6";
            enabled = false;
        }
    } else {
        // Any other state ends the timing, so a later check gets its full five seconds.
        s_quiet_signin_since = 0.0;
    }
    ImGui::BeginDisabled(!enabled);
    const bool online = np_mode_card(t, "online", tr("Online Netplay"), tr(body), w, true);
    ImGui::EndDisabled();
    if (online && enabled) {
        // Guests on a server without sign-in and players already signed in go straight to the
        // lobbies. The rest, including those whose check runs late, see the sign-in page first.
        if (!signin || state == 2) connect_online(m);
        else m->view = LAUNCHER_VIEW_SIGN_IN;
    }
    ImGui::SetCursorPos(ImVec2(p.x, p.y + 190.0f));
    if (signin && state == 2) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        char handle[128];
        np_network_display(cb->account_handle ? cb->account_handle(cb->user) : "", handle, sizeof handle);
        ImGui::TextColored(v4(t.ok), "%s", handle);
    } else if (checking) {
        ImGui::TextColored(v4(t.text_dim), "%s",
                           tr(late ? "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."
                                   : "Checking your saved sign-in\xE2\x80\xA6"));
    } else if (state == 3 && cb) {
        const char *error = cb->account_error ? cb->account_error(cb->user) : nullptr;
        char shown[256] = "";
        if (error && error[0]) np_network_display(error, shown, sizeof shown);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760.0f);
        // The two inserts are a dash and the error, and both are empty without an error, which
        // leaves just "Not signed in". A translation has to keep both.
        ImGui::TextColored(v4(t.warn), tr("Not signed in%s%s"), shown[0] ? " \xE2\x80\x94 " : "", shown);
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // the line under the cards may be empty
}

// Runs once per frame: one-time setup, the name prompt, the list request and the pump come before
// the connection state is read and the panels are laid out.
void draw_netplay(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (!s_network_settings_loaded) {
        s_network_settings_loaded = true;
        np_load_network_settings(m);
        if (cb->relay_via_ice_set) cb->relay_via_ice_set(cb->user, 1);
        if (cb->relay_host_set) cb->relay_host_set(cb->user, 1);
        np_refresh_host_ip(m);
    }
    // The prompt opens by itself only while name_prompt_shown is zero, so closing it without a
    // name does not bring it back on the next frame.
    if (!np_effective_name(m)[0] && !m->name_modal_open && !m->name_prompt_shown) {
        m->name_prompt_shown = 1;
        np_open_name_modal(m);
    }
    if (!m->np_list_requested) np_refresh_lobby_list(m);
    // Pumped before the errors, the pending launch and the connection are looked at, so they are
    // read after this frame's network work.
    if (cb->pump) cb->pump(cb->user);
    np_ingest_last_error(m, cb);
    if (cb->launch_pending && cb->launch_pending(cb->user)) np_try_launch(m);
    const bool connecting_status = std::strncmp(m->np_status, "Connecting", 10) == 0;
    if (np_connected(m)) {
        if (cb->connecting) cb->connecting(cb->user);
        if (connecting_status) m->np_status[0] = 0;
    } else if ((!cb->connecting || !cb->connecting(cb->user)) && m->np_list_requested && connecting_status) {
        np_set(m->np_status, tr("Could not reach lobby server."));
    }
    const float W = ImGui::GetContentRegionAvail().x, H = ImGui::GetContentRegionAvail().y;
    const float gap = std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y);
    const bool online = m->np_mode != 1;
    const bool players = online && cb->online_count && cb->online_get && np_browser_shows_players(W);
    // Chat needs a live connection as well as all three callbacks, which the adapters call
    // untested.
    const bool chat = online && cb->server_chat_send && cb->server_chat_count && cb->server_chat_get && np_connected(m);
    // Leaves room for the 300 px players panel and the 20 px gap before it: 1000 px gives a list
    // of 680.
    const float list_w = players ? W - 300.0f - 20.0f : W;
    // Chat takes 230 px and the gap from the height. With a gap of 10, H = 700 leaves 700 - 230 -
    // 10 - 2 = 458 and H = 400 leaves 160.
    const float list_h = chat && H > 430.0f ? H - 230.0f - gap - 2.0f : chat ? std::max(0.0f, H - 230.0f - gap) : 0.0f;
    lobby_list(m, t, cb, ImVec2(list_w, list_h));
    if (players) {
        ImGui::SameLine(0.0f, 20.0f);
        players_panel(m, t, cb, list_h);
    }
    if (!chat) return;
    // ImGui adds its item spacing before and after this dummy, so only the rest of the gap is
    // asked for: a gap of 10 with a spacing of 4 needs 2 px.
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, gap - 2.0f * ImGui::GetStyle().ItemSpacing.y)));
    if (begin_container("netplay_server_chat", ImVec2(0.0f, 230.0f), ImGuiChildFlags_None)) {
        const ChatPanelIo io{cb, server_chat_send, server_chat_count, server_chat_get};
        draw_chat_panel(m, t, io, "server_chat", tr("SERVER CHAT"),
                        tr("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                           "you are here."),
                        tr("Message everyone playing this game\xE2\x80\xA6"), tr("Server chat is not available right now."),
                        m->server_chat_input, &m->server_chat_seen_seq, &m->server_chat_refocus);
    }
    ImGui::EndChild();
    // Pairs with a style colour that begin_container leaves pushed, since this function pushes
    // none itself.
    ImGui::PopStyleColor();
}

// After this the next draw_netplay loads the settings and sets the relay options again, and a
// sign-in check is timed from its start. s_online can stay, as it is refilled before it is read.
void np_browser_reset(void) {
    s_network_settings_loaded = false;
    s_quiet_signin_since = 0.0;
}
