// The netplay pages' "Network Settings" (the lobby server's address), "Join Lobby" (a password
// room of the list) and "Join Direct" (a LAN / Direct IP room by address) modals.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_netplay.h"
#include "launcher_udp_probe.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Shared opening of the three modals. The key is both the text to translate and, after "###", the
// fixed popup id, so the id does not depend on the language. A result of true obliges the caller
// to call EndPopup; on false it must not. A width of 0 leaves the size to ImGui.
bool begin(const char *key, bool open, float width) {
    char id[64], title[128];
    std::snprintf(id, sizeof id, "###%s", key);
    if (!open) return false;
    // Called in each frame while the flag is set, so OpenPopup is limited to the frame in which
    // the popup is not open yet.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
    std::snprintf(title, sizeof title, "%s%s", tr(key), id);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

// Shows the same np_status that the helpers write, so a message set before the modal was opened
// can appear here as well.
void status_line(const LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->np_status[0]) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
    ImGui::TextColored(v4(t.warn), "%s", m->np_status);
    ImGui::PopTextWrapPos();
}

// The field edits the model's URL in place, so closing without saving has to put a value back and
// cannot simply drop a copy.
void draw_network_settings(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb) {
    if (!begin("Network Settings", m->net_settings_open, 520.0f)) return;
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440.0f);
    const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        // Cancel replaces the typed text with the URL from default_url, or empties it if the host
        // supplies none.
        const char *url = cb && cb->default_url ? cb->default_url(cb->user) : nullptr;
        np_set(m->np_lobby_url, url ? url : "");
        m->net_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_lobby_url[0]);
    const bool save = lui_button(tr("Save"), ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Enter in the text field does not pass through the disabled Save button, so the empty URL has
    // to be ruled out here too.
    if ((save || enter) && m->np_lobby_url[0]) {
        // The new URL is set before np_connect_and_list, so that a connection started there
        // already finds it.
        if (cb && cb->set_lobby_url) cb->set_lobby_url(cb->user, m->np_lobby_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        m->net_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Reserves the guest's local port into bind; false (with the status) when none is free.
bool guest_bind(LauncherModel *m, char *bind, size_t size) {
    if (launcher_udp_prepare_guest_bind(bind, size) == 0) return true;
    np_set(m->np_status, tr("No free UDP port near 7778. Try again."));
    return false;
}

// Finishes the join that np_join_selected hands over for a room with a password. A failure leaves
// the modal open with the status above the buttons, so another password can be tried.
void draw_join_lobby(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb) {
    if (!begin("Join Lobby", m->password_modal_open, 0.0f)) return;
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText(tr("Password"), m->password_edit, sizeof m->password_edit, ImGuiInputTextFlags_Password);
    status_line(m, t);
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->password_modal_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (lui_button(tr("Join"), ImVec2(120.0f, 0.0f)) && cb) {
        ZorvekLauncherCNetplayLobby lobby{};
        char bind[96];
        // The list can change while the password is being typed, so the lobby is looked up again
        // when Join is pressed.
        if (!cb->list_get || !cb->list_get(cb->user, m->np_selected_lobby, &lobby)) {
            np_set(m->np_status, tr("Selected lobby is no longer available."));
        } else if (guest_bind(m, bind, sizeof bind) && cb->join) {
            lobby.id[sizeof lobby.id - 1] = 0;
            const int r = cb->join(cb->user, lobby.id, m->password_edit, bind, (int)sizeof bind);
            // The host's -2 and -3 have texts of their own, and other non-zero results share a
            // general one.
            if (r == -2) np_set(m->np_status, tr("Incorrect password."));
            else if (r == -3) np_set(m->np_status, tr("No LAN/Direct IP lobby at that address."));
            else if (r != 0) np_set(m->np_status, tr("Could not join lobby."));
            else {
                const bool lan = std::strncmp(lobby.id, "lan:", 4) == 0;
                m->np_joined_lan = lan;
                // Skips the four characters of "lan:" to keep the plain address; an online room
                // clears whatever an earlier LAN join left there.
                np_set(m->np_join_lan_address, lan ? lobby.id + 4 : "");
                m->np_room_max_players = lobby.max_slots > 1 ? lobby.max_slots
                                                             : launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
                m->np_status[0] = 0;
                m->password_modal_open = 0;
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

// ImGui drops a character when the filter returns non-zero: '5' gives 0 and is kept, '-' gives 1
// and is discarded.
int digits_only(ImGuiInputTextCallbackData *d) { return d->EventChar < '0' || d->EventChar > '9'; }

// Joins a LAN room by a typed address, without an entry from the lobby list. The password buffer
// is the one Join Lobby uses, so text typed in one modal is visible to the other until it is
// reset.
void draw_join_direct(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb) {
    if (!begin("Join Direct", m->np_direct_open, 0.0f)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
    ImGui::TextUnformatted(
        tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
           "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
           "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
           "PC. Online (KVEL) lobbies: join from the server list instead."));
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(tr("Host IP"), m->np_direct_address, sizeof m->np_direct_address);
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputText(tr("Port"), m->np_direct_port, sizeof m->np_direct_port, ImGuiInputTextFlags_CallbackCharFilter,
                     digits_only);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(tr("Password (optional)"), m->password_edit, sizeof m->password_edit,
                     ImGuiInputTextFlags_Password);
    status_line(m, t);
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->np_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Filtering the characters does not limit the number, so the port is also checked by
    // np_valid_port before the button is enabled.
    const bool ready = m->np_direct_address[0] && m->np_direct_port[0] && np_valid_port(m->np_direct_port);
    ImGui::BeginDisabled(!ready);
    const bool pressed = lui_button(tr("Join Direct"), ImVec2(140.0f, 0.0f));
    ImGui::EndDisabled();
    if (pressed && ready && cb && cb->join) {
        char endpoint[96], bind[96];
        // The address gets the same "lan:" form as LAN ids in the list, so join takes both alike:
        // host and 7777 become "lan:host:7777".
        std::snprintf(endpoint, sizeof endpoint, "lan:%s:%s", m->np_direct_address[0] ? m->np_direct_address : "127.0.0.1",
                      m->np_direct_port[0] ? m->np_direct_port : "7777");
        // The local port is prepared after the press and not while drawing, so idle frames do not
        // search for one.
        if (guest_bind(m, bind, sizeof bind)) {
            const int r = cb->join(cb->user, endpoint, m->password_edit, bind, (int)sizeof bind);
            if (r == -2) np_set(m->np_status, tr("Incorrect password."));
            else if (r == -3)
                np_set(m->np_status, tr("No response from that IP:port. Check the host is in the LAN waiting room, UDP "
                                     "is forwarded, and the firewall allows the game port."));
            else if (r != 0) np_set(m->np_status, tr("Could not join (lobby full, already started, or game/version mismatch)."));
            else {
                m->np_joined_lan = 1;
                // Skipping the first four characters leaves the address and port, as in
                // "host:7777".
                np_set(m->np_join_lan_address, endpoint + 4);
                // There is no lobby entry to read a slot count from here, so the model's LAN limit
                // is used.
                m->np_room_max_players = launcher_model_netplay_room_max_players(m, 1);
                m->np_status[0] = 0;
                m->np_direct_open = 0;
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

}  // namespace

// Each modal returns early while its own flag is 0, so calling all three per frame is cheap. The
// table may be null; the modals are still drawn then, and they test it before using a callback.
void draw_netplay_join_modals(LauncherModel *m, const LauncherUiTheme *theme) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    draw_network_settings(m, *theme, cb);
    draw_join_lobby(m, *theme, cb);
    draw_join_direct(m, *theme, cb);
}
