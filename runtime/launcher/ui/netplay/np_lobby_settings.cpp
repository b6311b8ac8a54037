// The lobby's "Lobby Settings" modal with its room section, the "Game ROM needed" modal, the game
// file picker of the lobby and leaving the room.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_choices.h"
#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"

namespace {

// While false, the host's next draw of the settings reloads the values from the callbacks.
bool s_settings_synced;
// Remembers "Later" so the modal does not reopen on the next frame. It is cleared once the local
// player can launch.
bool s_rom_dismissed;
// Limits the public address lookup to one per lobby, because the room panel is drawn every frame
// while it shows.
bool s_public_ip_fetched;
char s_public_ip[64];

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Shows text in a read-only input field so it can be selected and copied. The field works on a
// local copy, which cuts text longer than 255 bytes.
void copyable(const char *id, const char *text, float width, const LauncherUiTheme &t) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", text);
    const ImVec4 bg(t.control[0] * 0.65f, t.control[1] * 0.65f, t.control[2] * 0.65f, t.control[3]);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_dim));
    // The same background for all three states keeps the field from lighting up as if it could be
    // edited.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    // Must equal the number of colours pushed above, or the style stack goes out of balance.
    ImGui::PopStyleColor(4);
}

// Takes the untranslated text and translates it here. In the ids passed in, ImGui shows only the
// part before "##", so the button reads "?".
void help_button(const char *id, const char *text) {
    const float h = ImGui::GetFrameHeight();
    lui_button(id, ImVec2(h, h));
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(tr(text));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Has two forms: a LAN room shows the addresses and port that friends need, any other room shows
// the lobby server and the relay status.
void room_panel(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb) {
    ImGui::TextColored(v4(t.eyebrow), "%s", tr("ROOM"));
    const float w = ImGui::GetContentRegionAvail().x;
    if (m->np_joined_lan) {
        char address[96], port[16] = "7777";
        std::snprintf(address, sizeof address, "%s", m->np_join_lan_address);
        if (char *colon = std::strrchr(address, ':')) {
            std::snprintf(port, sizeof port, "%s", colon + 1);
            *colon = 0;
        }
        if (!s_public_ip_fetched) {
            // Set before the call, so a failed lookup shows "Unavailable" instead of being
            // repeated on every frame.
            s_public_ip_fetched = true;
            char ip[64] = "";
            if (cb->external_ip && cb->external_ip(cb->user, ip, (int)sizeof ip) && ip[0])
                np_record_text(ip, sizeof ip, "Unavailable", s_public_ip, sizeof s_public_ip);
            else std::snprintf(s_public_ip, sizeof s_public_ip, "%s", "Unavailable");
        }
        const float x0 = ImGui::GetCursorPosX();
        ImGui::TextColored(v4(t.text_dim), "%s", tr("LAN IP Address"));
        // Places the label above the port field, which takes the last 96 units of the row.
        ImGui::SameLine(x0 + w - 96.0f);
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Port"));
        copyable("##lobby_ip", address, w - 96.0f - 8.0f, t);
        ImGui::SameLine(0.0f, 8.0f);
        copyable("##lobby_port", port, 96.0f, t);
        ImGui::Spacing();
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Public IP Address"));
        copyable("##lobby_public_ip", s_public_ip, w - ImGui::GetFrameHeight() - 8.0f, t);
        ImGui::SameLine(0.0f, 8.0f);
        help_button("?##public_ip_help",
                    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                    "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. "
                    "Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local network "
                    "can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or "
                    "NAT). Leave the lobby open while they connect.");
        return;
    }
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Lobby Server"));
    // The callback's address comes first, then the one stored in the model, then plain words, so
    // the field is not left blank.
    const char *url = cb->default_url ? cb->default_url(cb->user) : nullptr;
    copyable("##lobby_server", url && url[0] ? url : m->np_lobby_url[0] ? m->np_lobby_url : "lobby server", w, t);
    char relay[200] = "";
    // The relay section appears only when the callback reports success and writes some text. That
    // text passes through np_record_text before it is drawn.
    if (cb->relay_status && cb->relay_status(cb->user, relay, (int)sizeof relay) && relay[0]) {
        char shown[400];
        np_record_text(relay, sizeof relay, "", shown, sizeof shown);
        ImGui::Spacing();
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Match Relay"));
        ImGui::TextWrapped("%s", shown);
    }
}

// A frames row: the manual switch, the value field (clamped) and its help.
void frames_row(const char *label, const char *check_id, uint8_t *manual, const char *field_id, int32_t *value, int lo,
                int hi, int (*send)(void *, int), void *user, const char *help_id, const char *help, const char *tip) {
    ImGui::TextUnformatted(tr(label));
    ImGui::SameLine();
    ImGui::TextDisabled("%s", tr("(frames)"));
    // The checkbox works on a bool while the model keeps a byte, hence the local copy. The switch
    // is stored only in the model; the send callback carries just the frame value.
    bool on = *manual != 0;
    if (lui_checkbox(check_id, &on)) *manual = on;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(tr(tip));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::SameLine();
    // Reads the switch after the checkbox has updated it, so the field unlocks in the same frame.
    ImGui::BeginDisabled(!*manual);
    ImGui::SetNextItemWidth(140.0f);
    // InputInt edits a copy, so an out-of-range number does not reach the model before it is
    // clamped.
    int v = *value;
    const bool changed = ImGui::InputInt(field_id, &v, 1);
    // Runs on each change as well as at the end of an edit, so one edit may send several values.
    // With limits 2 to 20, typing 45 stores and sends 20.
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(v, lo, hi);
        if (send) send(user, *value);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button(help_id, help);
}

}  // namespace

// Call this when the host's values may have changed outside the modal, so that they are read again
// on the next draw.
void np_lobby_settings_resync(void) { s_settings_synced = false; }

// Clears what this code remembers about one lobby, along with the state of the files and room
// parts. The public address is looked up again afterwards.
void np_lobby_reset(void) {
    s_settings_synced = false;
    s_rom_dismissed = false;
    s_public_ip_fetched = false;
    s_public_ip[0] = 0;
    np_lobby_files_reset();
    np_lobby_room_reset();
}

// Clears the model's room state, tells the network layer, then returns to the netplay page. The
// page change happens even without a callback table.
void np_lobby_leave(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    s_rom_dismissed = false;
    m->np_joined_lan = 0;
    // The settings popup checks this flag on its next draw and closes itself, so no ImGui call is
    // needed here.
    m->lobby_settings_open = m->lobby_mods_open = 0;
    // np_lobby_snapshot falls back on this remembered size, so a leftover value would give the
    // next room the wrong number of seats.
    m->np_room_max_players = 0;
    if (cb && cb->leave) cb->leave(cb->user);
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_list_requested = 0;
}

// The model's flag says whether the modal is wanted, while ImGui keeps its own open state. Each
// draw brings the two together, so other code only needs to set or clear the flag.
void draw_lobby_settings_popup(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb,
                               const LobbySnapshot &s) {
    const char *id = "Lobby Settings";
    if (m->lobby_settings_open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    // A height of 0 lets the window fit its content; the size is applied only as the window
    // appears.
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_Appearing);
    bool open = true;
    // EndPopup is owed only when this call returns true, so this branch returns without it and
    // just passes a close on to the model's flag.
    if (!ImGui::BeginPopupModal(id, &open)) {
        if (!open) m->lobby_settings_open = 0;
        return;
    }
    // Covers both ways to close: the title bar's cross clears open, and code such as
    // np_lobby_leave clears the model's flag.
    if (!open || !m->lobby_settings_open) {
        m->lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    room_panel(m, t, cb);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    ImGui::TextColored(v4(t.eyebrow), "%s", tr("MATCH SETTINGS"));
    if (!s.is_host) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::TextColored(v4(t.text_dim), "%s", tr(" (set by the host)"));
    }
    // Guests reload on every frame to follow the host's values. The host loads once, so that later
    // reads do not replace what is being edited.
    if (!s.is_host || !s_settings_synced) {
        s_settings_synced = true;
        // These limits match the ones given to frames_row below; change them together.
        if (cb->input_delay_get) m->np_input_delay = std::clamp(cb->input_delay_get(cb->user), 2, 20);
        if (cb->input_prediction_get) m->np_prediction = std::clamp(cb->input_prediction_get(cb->user), 2, 16);
        if (cb->rollback_get) m->np_rollback = cb->rollback_get(cb->user) != 0;
    }
    // Locks the match settings for guests. The Close button comes after the matching EndDisabled,
    // so guests can still use it.
    ImGui::BeginDisabled(!s.is_host);
    frames_row("Manual Input Delay", "##manual_input_delay", &m->np_input_delay_manual, "##lobby_input_delay",
               &m->np_input_delay, 2, 20, cb->input_delay_set, cb->user, "?##input_delay_help",
               "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
               "max peer RTT:\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
               "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93"
               "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\n\nWith delay-sync (Disable Rollback on), auto D covers "
               "one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (at most 20)\n\nToo "
               "low stalls when packets arrive late. Too high adds input lag for everyone.",
               "Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.");
    // Nested inside the guest lock, so prediction needs both a host and rollback switched on. Each
    // BeginDisabled has its own EndDisabled.
    ImGui::BeginDisabled(!m->np_rollback);
    frames_row("Manual Input Prediction", "##manual_input_prediction", &m->np_prediction_manual,
               "##lobby_input_prediction", &m->np_prediction, 2, 16, cb->input_prediction_set, cb->user,
               "?##input_prediction_help",
               "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
               "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: "
               "keep the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
               "freezes until the buffer refills; sustained freezes raise delay.",
               "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
               "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::EndDisabled();
    if (launcher_model_multitap_analog_available(m)) {
        // The callback's value is preferred to the saved setting when there is one. A change goes
        // to both, so the two stay in step.
        bool on = cb->multitap_analog_get ? cb->multitap_analog_get(cb->user) != 0 : m->settings.multitap_analog != 0;
        if (lui_checkbox(tr("Multitap analog (hack)"), &on)) {
            m->settings.multitap_analog = on;
            if (cb->multitap_analog_set) cb->multitap_analog_set(cb->user, on);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                                       "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the "
                                       "host setting at launch."));
    }
    ImGui::EndDisabled();
    if (lui_button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        m->lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Opens the file picker with the host program's patterns if it has any, else the system profile's,
// else with no filter.
void lobby_pick_game_rom(LauncherModel *m) {
    char title[96];
    // The translation serves as the format string, so it must keep exactly one %s.
    std::snprintf(title, sizeof title, tr("Select %s"), lui_media_noun(m));
    const LauncherSystemProfile *p = m->profile;
    if (m->host.game_patterns && m->host.game_pattern_count > 0)
        request_rom_picker(m, title, m->host.game_patterns, m->host.game_pattern_count, m->host.game_picker_label,
                           false);
    else if (p && p->file_patterns && p->file_pattern_count > 0)
        request_rom_picker(m, title, p->file_patterns, p->file_pattern_count, p->picker_label, false);
    else request_rom_picker(m, title, nullptr, 0, nullptr, false);
}

// Opens itself when the local player cannot launch and closes itself once they can. It needs no
// flag in the model.
void draw_lobby_game_rom_popup(LauncherModel *m, const LauncherUiTheme &t, const LobbySnapshot &s) {
    const char *id = "Game ROM needed";
    // Forgets "Later" as soon as launching works, so losing the game file again brings the modal
    // back.
    if (!s.local_cannot_launch) s_rom_dismissed = false;
    const bool wanted = s.local_cannot_launch && !s_rom_dismissed;
    if (wanted && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Reached when a game was found while the modal was open, for example after a pick.
    if (!wanted) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char *game = m->title && m->title[0] ? m->title : "this game";
    char line[512];
    // Translations must keep both %s in this order: the game's title first, then the noun for its
    // medium.
    std::snprintf(line, sizeof line,
                  tr("Every player runs the match from their own copy of %s. Select your %s so the match can start."),
                  game, lui_media_noun(m));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ImGui::TextUnformatted(line);
    // A file is chosen, yet the snapshot still says the game cannot launch, so the file is
    // reported as not recognized.
    if (m->rom_selected && m->rom_path[0]) {
        // Shows only the part after the last slash, or the whole path when there is none.
        const char *slash = std::strrchr(m->rom_path, '/');
        std::snprintf(line, sizeof line, tr("%s is not a recognized copy of %s."), slash ? slash + 1 : m->rom_path, game);
        ImGui::TextColored(v4(t.warn), "%s", line);
    }
    ImGui::PopTextWrapPos();
    // The buffer can be reused because ImGui has already taken in the text drawn from it.
    std::snprintf(line, sizeof line, tr("Select %s\xE2\x80\xA6"), lui_media_noun(m));
    // The click does not close the modal; that is left to the check above once a usable game is
    // set.
    if (lui_button(line, ImVec2(180.0f, 0.0f))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (lui_button(tr("Later"), ImVec2(120.0f, 0.0f))) {
        s_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
