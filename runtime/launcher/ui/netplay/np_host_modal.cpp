// The "Host Lobby" modal: the lobby's name, seats, spectators, advertised address and port and
// password, and the creation of the room through the host's table.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_netplay.h"
#include "launcher_udp_probe.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

char s_create_status[160];  // the last failure of Create Lobby, shown under the buttons

int seats_limit(const LauncherModel *m) { return launcher_model_netplay_room_max_players(m, m->host_on_lan ? 1 : 0); }

// Keeps the seats between 2 and 8 and within the game's limit, which itself counts as at least 2.
// With a limit of 4, a wish for 6 gives 4 and a wish for 0 gives 2; with a limit of 1 the result
// is still 2.
int clamp_seats(const LauncherModel *m, int seats) {
    return std::max(2, std::min({seats, 8, std::max(2, seats_limit(m))}));
}

// The address field can hold a placeholder word instead of an address, and a room must not be
// advertised under one. The disc check is repeated in np_host_create, which reports the reason as
// a status text.
bool create_enabled(const LauncherModel *m) {
    return np_valid_port(m->np_host_port) && m->np_host_ip[0] && std::strcmp(m->np_host_ip, "Unavailable") != 0 &&
           std::strcmp(m->np_host_ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

void address_cell(LauncherModel *m) {
    // With fewer than two addresses there is nothing to choose, so the field is shown read-only.
    if (m->np_local_address_count < 2) {
        ImGui::InputText("##host_ip", m->np_host_ip, sizeof m->np_host_ip, ImGuiInputTextFlags_ReadOnly);
        return;
    }
    auto label = [](const ZorvekLauncherCNetplayLocalAddress &a, char *out, size_t n) {
        if (a.interface_name[0]) std::snprintf(out, n, "%s (%s)", a.interface_name, a.address);
        else std::snprintf(out, n, "%s", a.address);
    };
    // Stays 0 when the advertised address is not in the list. The preview then shows the first
    // entry, while np_host_ip keeps its value until a row is picked.
    int current = 0;
    for (int i = 0; i < m->np_local_address_count; ++i)
        if (std::strcmp(m->np_local_addresses[i].address, m->np_host_ip) == 0) current = i;
    char preview[160];
    label(m->np_local_addresses[current], preview, sizeof preview);
    if (!ImGui::BeginCombo("##host_ip", preview)) return;
    for (int i = 0; i < m->np_local_address_count; ++i) {
        char text[160];
        label(m->np_local_addresses[i], text, sizeof text);
        // The row index goes into the ImGui id, so two rows with the same label remain separate
        // widgets.
        ImGui::PushID(i);
        if (lui_selectable(text, i == current)) {
            std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "%s", m->np_local_addresses[i].address);
            // The pick is also stored as the choice, because np_refresh_host_ip looks there first
            // when it rebuilds the list.
            std::snprintf(m->np_host_ip_choice, sizeof m->np_host_ip_choice, "%s", m->np_host_ip);
            np_save_network_settings(m);
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

}  // namespace

// Returns 1 when the room exists and the modal flag has been cleared, otherwise 0. Failed checks
// and a failed create leave a reason in status; a missing table or create callback returns 0 and
// leaves status untouched.
int np_host_create(LauncherModel *m, char *status, size_t size) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return 0;
    if (!launcher_model_netplay_disc_ok(m)) {
        std::snprintf(status, size, "%s", tr("Disc TOC not valid for netplay."));
        return 0;
    }
    if (!cb->create) return 0;
    // An online room needs the lobby server, so the connection is started before create is called.
    // A LAN room skips this step.
    if (!m->host_on_lan) np_connect_and_list(m);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_ip[0] ? m->np_host_ip : "127.0.0.1",
                  m->np_host_port[0] ? m->np_host_port : "7777");
    const int port = launcher_endpoint_port(endpoint);
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    // An online room may move to another port: if 7777 is taken and 7778 is found, the endpoint is
    // rewritten to 7778 while the messages still name 7777. A LAN room keeps the chosen port or
    // fails, since guests of Join Direct type that port themselves.
    if (!m->host_on_lan) {
        const int free_port = launcher_udp_find_free_port(port, 32);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            std::snprintf(status, size, tr("No free UDP port near %s. Try again."), port_text);
            return 0;
        }
    } else if (!launcher_udp_port_available(port)) {
        std::snprintf(status, size, tr("Port %s is already in use. Choose a different port for this LAN lobby."),
                      port_text);
        return 0;
    }
    const char *name = m->host_lobby_name[0] ? m->host_lobby_name : "Netplay Lobby";
    const int seats = clamp_seats(m, m->np_room_size);
    // The clamped value is written back, so the model and the created room agree on the number of
    // seats.
    m->np_room_size = seats;
    // The input options are passed on before create, so they are in place when the room is made.
    if (cb->rollback_set) cb->rollback_set(cb->user, m->np_rollback);
    if (cb->input_prediction_set) cb->input_prediction_set(cb->user, m->np_prediction);
    if (cb->input_delay_set) cb->input_delay_set(cb->user, m->np_input_delay);
    const int r = cb->create(cb->user, name, endpoint, m->host_password, &m->settings, m->host_on_lan, seats);
    // A port that passed the test above can still be taken before create uses it, so -4 gets the
    // same messages as the test.
    if (r == -4) {
        if (m->host_on_lan)
            std::snprintf(status, size, tr("Port %s is already in use. Choose a different port for this LAN lobby."),
                          port_text);
        else std::snprintf(status, size, tr("No free UDP port near %s. Try again."), port_text);
        return 0;
    }
    if (r != 0) {
        std::snprintf(status, size, "%s", tr("Could not create lobby."));
        return 0;
    }
    endpoint[sizeof endpoint - 1] = 0;
    // This is the endpoint after the port search, so it can differ from the port typed in the
    // modal.
    np_keep_room_endpoint(m, endpoint);
    m->np_room_max_players = seats;
    status[0] = 0;
    // A room also counts as LAN when no server connection is up at this moment.
    m->np_joined_lan = m->host_on_lan || !np_connected(m);
    m->host_modal_open = 0;
    return 1;
}

// Runs once per frame and is steered by host_modal_open: the flag opens the popup, and both the
// flag and the popup must be closed to end it.
void draw_netplay_host_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    // ImGui builds the id from "###" onwards, so the translated title in front of it can change
    // without turning this into a different popup.
    const char *id = "###Host Lobby";
    if (!m->host_modal_open) {
        // While the modal is closed the last failure is wiped, so it does not show up again at the
        // next opening.
        s_create_status[0] = 0;
        return;
    }
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Appearing);
    char title[96];
    std::snprintf(title, sizeof title, "%s%s", tr("Host Lobby"), id);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Lobby name"));
    ImGui::SetNextItemWidth(430.0f);
    // A refusal set by np_ingest_last_error stays visible under the field until the name is
    // edited.
    if (ImGui::InputText("##host_lobby_name", m->host_lobby_name, sizeof m->host_lobby_name))
        m->host_modal_error[0] = 0;
    else if (m->host_modal_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430.0f);
        ImGui::TextColored(v4(t.warn), "%s", m->host_modal_error);
        ImGui::PopTextWrapPos();
    }
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    const int room = seats_limit(m);
    // Clamped again in each frame, because the limit depends on host_on_lan. A size of 8 from an
    // online room drops to 4 if LAN rooms allow 4.
    m->np_room_size = clamp_seats(m, m->np_room_size);
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Max Players"));
    ImGui::SetNextItemWidth(140.0f);
    // With a limit of 2 the list would hold a single entry, so the combo is locked and the reason
    // is shown beside it.
    ImGui::BeginDisabled(room <= 2);
    char size_text[8];
    std::snprintf(size_text, sizeof size_text, "%d", m->np_room_size);
    if (ImGui::BeginCombo("##np_room_size", size_text)) {
        for (int n = 2; n <= std::min(room, 8); ++n) {
            char text[8];
            std::snprintf(text, sizeof text, "%d", n);
            if (lui_selectable(text, n == m->np_room_size)) m->np_room_size = n;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (room <= 2) {
        ImGui::SameLine();
        ImGui::TextColored(v4(t.text_dim), "%s", tr("(this game is 2-player)"));
    }
    const int online = launcher_model_netplay_room_max_players(m, 0);
    // The hint appears only if LAN lowers the limit, for example 2 on LAN against 8 online, so
    // that the host learns why fewer seats are offered.
    if (m->host_on_lan && room < online) {
        ImGui::SameLine();
        ImGui::TextColored(v4(t.text_dim), tr("(LAN / Direct IP rooms are %d-player)"), room);
        ImGui::TextColored(v4(t.text_dim), tr("Host online for up to %d players."), online);
    }
    // The setting lives in the host's table and not in the model. It is read anew each frame and
    // written back on a click, which takes both callbacks.
    if (!m->host_on_lan && cb && cb->allow_spectators_get && cb->allow_spectators_set) {
        bool on = cb->allow_spectators_get(cb->user) != 0;
        if (lui_checkbox(tr("Allow Spectators"), &on)) cb->allow_spectators_set(cb->user, on ? 1 : 0);
        ImGui::TextColored(v4(t.text_dim), tr("up to %d, on top of the players"), 4);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Advertised IP Address"));
        ImGui::TableNextColumn();
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Port"));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1.0f);
        address_cell(m);
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CharsDecimal);
        // Saves once the field is left after a change, not on each typed digit.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Password (optional)"));
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        // The flag has to go together with the popup: if it stayed set, the next frame would open
        // the popup again.
        m->host_modal_open = 0;
        s_create_status[0] = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!create_enabled(m));
    const bool create = lui_button(tr("Create Lobby"), ImVec2(150.0f, 0.0f));
    ImGui::EndDisabled();
    // A disabled item normally reports no hover, so the flag is needed to explain the greyed-out
    // button. The test refers to the last item drawn, so it must follow the button directly.
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Mount the supported .cue dump for netplay."));
    if (create) {
        // On failure the popup stays open with the reason below the buttons, and the entries can
        // be corrected.
        if (np_host_create(m, s_create_status, sizeof s_create_status)) ImGui::CloseCurrentPopup();
    }
    if (s_create_status[0]) ImGui::TextColored(v4(t.warn), "%s", s_create_status);
    ImGui::EndPopup();
}
