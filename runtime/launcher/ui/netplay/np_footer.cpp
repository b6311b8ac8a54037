// The footer's netplay rows: the lobby browser's Host Lobby, Network Settings, Refresh and Join
// Direct or automatch (one Actions menu when narrow), and the lobby room's Leave, Settings, Mods
// and PLAY with the reason the match cannot start yet.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_emoji.h"
#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// One frame's reading of the automatch callbacks, so the button, its tooltip and the click all act
// on the same values.
struct Automatch {
    bool slot, available, offer, queued;
    int pool, secs;
    char label[80];
    // An untranslated key that has to go through tr where it is shown.
    const char *tip;
};

// Each callback is optional, and a missing one reads as 0 or false.
Automatch read_automatch(ZorvekLauncherCNetplayCallbacks *cb) {
    Automatch a{};
    a.slot = cb->automatch_available != nullptr;
    a.available = a.slot && cb->automatch_available(cb->user) != 0;
    const int state = cb->automatch_state ? cb->automatch_state(cb->user) : 0;
    // State 1 is waiting in the queue, while 2 and 3 both count as a match offer.
    a.offer = cb->automatch_state && (state == 2 || state == 3);
    a.queued = state == 1;
    a.pool = cb->automatch_pool ? cb->automatch_pool(cb->user) : 0;
    a.secs = cb->automatch_queued_secs ? cb->automatch_queued_secs(cb->user) : 0;
    char raw[80];
    // Shown as minutes and two-digit seconds: 75 seconds give 1:15.
    if (a.queued) std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), a.secs / 60, a.secs % 60);
    else std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", tr("Automatch"));
    emoji_display(raw, a.label, sizeof a.label);
    // The first case that holds wins. A missing slot also leaves available false, so it must be
    // tested first to get its own text.
    a.tip = !a.slot        ? "This build has no automatch support yet"
            : !a.available ? "This lobby server does not offer automatch"
            : a.offer      ? "Answer the match offer to continue"
            : a.queued     ? (a.pool > 0 ? "Others are waiting in this queue - click to leave"
                                         : "Nobody else is waiting yet - click to leave")
                           : "Queue for a match against anyone else waiting";
    return a;
}

// One button, three outcomes: it leaves the queue when queued, opens the ruleset choice when the
// server reports more than one, and otherwise queues at once.
void automatch_pressed(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, const Automatch &a) {
    if (a.queued) {
        if (cb->automatch_cancel) cb->automatch_cancel(cb->user);
    } else if (cb->automatch_ruleset_count && cb->automatch_ruleset_count(cb->user) > 1) {
        m->automatch_open = 1;
    } else {
        np_automatch_queue(m, "");
    }
}

// Creates no lobby, but prepares the host dialog and opens it. A missing disc is reported in the
// status line and a missing name opens the name dialog; in both cases the player has to press Host
// again.
void host_lobby(LauncherModel *m) {
    if (!launcher_model_netplay_disc_ok(m)) {
        std::snprintf(m->np_status, sizeof m->np_status, "%s",
                      m->disc_verdict.message[0] ? m->disc_verdict.message
                                                 : tr("Mount the supported .cue dump before hosting."));
        return;
    }
    if (!np_effective_name(m)[0]) {
        np_open_name_modal(m);
        return;
    }
    // The browser's mode decides where the lobby will live, and only an online one connects to the
    // server first.
    m->host_on_lan = m->np_mode == 1;
    if (!m->host_on_lan) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A name typed earlier is kept. An empty one gets a default, so a player called Ann is offered
    // "Ann's Lobby". The translation is used as a format string and must keep its single %s.
    if (!m->host_lobby_name[0])
        std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, tr("%s's Lobby"), np_effective_name(m));
    // Unlike the lobby name, the password starts empty each time the dialog opens.
    m->host_password[0] = 0;
    m->host_modal_open = 1;
}

// The address field is refilled from default_url at every opening, so text left there before is
// replaced. A missing callback or a null address gives an empty field.
void network_settings(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb) {
    const char *url = cb->default_url ? cb->default_url(cb->user) : nullptr;
    std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%s", url ? url : "");
    m->net_settings_open = 1;
}

void browser_footer(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, const LauncherUiTheme &t, float x0,
                    float y, float w) {
    const Automatch a = read_automatch(cb);
    const bool lan = m->np_mode == 1;
    // Being queued does not disable the button, because pressing it again is how the player leaves
    // the queue.
    const bool automatch_enabled = a.available && !a.offer;
    // The three buttons on the left end at 380 + 120 = 500 and the right one is 190 wide. At 708
    // it starts at 518, leaving 18 px between them; anything narrower gets the menu.
    if (w < 708.0f) {
        ImGui::SetCursorPos(ImVec2(x0, y));
        if (lui_button(tr("Actions##np_footer"), ImVec2(160.0f, 46.0f))) ImGui::OpenPopup("##netplay_footer_menu");
        // BeginPopup returned false, so there is no EndPopup to call here. Once it returns true,
        // EndChild and EndPopup below must both run.
        if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
        if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f), ImGuiChildFlags_None,
                              ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
            if (lui_selectable(tr("Host Lobby"))) host_lobby(m);
            if (lui_selectable(tr("Network Settings"))) network_settings(m, cb);
            if (lui_selectable(tr("Refresh"))) np_refresh_lobby_list(m);
            if (lan) {
                if (lui_selectable(tr("Join Direct"))) m->np_direct_open = 1;
            } else {
                ImGui::BeginDisabled(!automatch_enabled);
                if (lui_selectable(a.label)) automatch_pressed(m, cb, a);
                ImGui::EndDisabled();
                // The tooltip has to show on a disabled entry too, since that is when it explains
                // why automatch cannot be used.
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(a.tip));
            }
        }
        ImGui::EndChild();
        ImGui::EndPopup();
        return;
    }
    ImGui::SetCursorPos(ImVec2(x0, y));
    if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190.0f, 46.0f), true, false)) host_lobby(m);
    ImGui::SetCursorPos(ImVec2(x0 + 200.0f, y));
    if (lui_button(tr("Network Settings"), ImVec2(170.0f, 46.0f))) network_settings(m, cb);
    ImGui::SetCursorPos(ImVec2(x0 + 380.0f, y));
    if (lui_button(tr("Refresh"), ImVec2(120.0f, 46.0f))) np_refresh_lobby_list(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Reload server lobbies and rescan LAN/Direct IP"));
    ImGui::SetCursorPos(ImVec2(x0 + w - 190.0f, y));
    if (lan) {
        if (lui_button(tr("Join Direct"), ImVec2(190.0f, 46.0f))) m->np_direct_open = 1;
        return;
    }
    if (neon_cta("##np_automatch", a.label, ImVec2(190.0f, 46.0f), automatch_enabled, false)) automatch_pressed(m, cb, a);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(a.tip));
    if (a.queued) {
        char waiting[32];
        // The translation serves as the format string and must keep its one %d.
        std::snprintf(waiting, sizeof waiting, tr("%d waiting"), a.pool);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // Centred under the 190 px button, whose middle lies 95 px from the right edge: text 60 px
        // wide starts 125 px from it. The button is 46 px high, so this sits 2 px below.
        ImGui::SetCursorPos(ImVec2(x0 + w - 95.0f - tw * 0.5f, y + 48.0f));
        ImGui::TextColored(v4(t.text_dim), "%s", waiting);
    }
}

// The first reason the host's PLAY cannot start the match, or null.
const char *start_blocked(const LobbySnapshot &s) {
    // The host's own gaps are tested before those of the other players. With files missing on both
    // sides, the host is told to select their own first. The strings are keys for tr.
    if (s.seated < 2) return "Waiting for another player to join";
    if (s.local_cannot_launch) return "Select your copy of the game first";
    if (s.local_missing_count > 0) return "Select the files this lobby's mods need first";
    if (s.waiting_count > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.files_count > 0) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

// The snapshot is taken once at the top, and each button and text below is decided from it.
void lobby_footer(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, const LauncherUiTheme &t, float x0, float y,
                  float w) {
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    ImGui::SetCursorPos(ImVec2(x0, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = lui_button(tr("Leave Lobby"), ImVec2(150.0f, 46.0f));
    // Takes off all four colours pushed above, before the early return can leave them on the
    // stack.
    ImGui::PopStyleColor(4);
    // Returns at once because the snapshot still describes the lobby that was just left.
    if (leave) {
        np_lobby_leave(m);
        return;
    }
    ImGui::SetCursorPos(ImVec2(x0 + 160.0f, y));
    if (lui_button(tr(s.is_host ? "Settings" : "Room Info"), ImVec2(130.0f, 46.0f))) {
        // Resynced before the dialog is opened; it runs only on this press, not on every frame.
        np_lobby_settings_resync();
        m->lobby_settings_open = 1;
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", tr(s.is_host ? "Room address, match settings, and the mod plan"
                                             : "Room address and the settings the host chose"));
    // Positions are fixed, so without a mod provider this place stays empty and the other buttons
    // do not move.
    if (m->mod_provider) {
        ImGui::SetCursorPos(ImVec2(x0 + 300.0f, y));
        if (lui_button(tr(s.is_host ? "Mods" : "View Mods"), ImVec2(130.0f, 46.0f))) m->lobby_mods_open = 1;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr(s.is_host ? "Pick the mods everyone in this lobby will run"
                                                 : "See the mods the host has enabled for this lobby"));
    }
    ImGui::SetCursorPos(ImVec2(x0 + w - 210.0f, y));
    if (s.is_host) {
        const char *why = start_blocked(s);
        // PLAY is enabled only when start_blocked finds no reason. The same string becomes the
        // tooltip of the disabled button.
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210.0f, 46.0f), !why, true)) np_lobby_start(m, cb);
        if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(why));
    } else if (s.local_cannot_launch) {
        char label[64];
        std::snprintf(label, sizeof label, tr("Select %s\xE2\x80\xA6"), lui_media_noun(m));
        if (neon_cta("##lobby_select_rom", label, ImVec2(210.0f, 46.0f), true, true)) lobby_pick_game_rom(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("The match cannot start until you select your copy of the game."));
    } else {
        const char *text = tr("Waiting for the host to start\xE2\x80\xA6");
        // Centres the text on the height of the buttons: a 16 px line starts (46 - 16) * 0.5 = 15
        // px below y.
        ImGui::SetCursorPos(ImVec2(x0 + w - 210.0f, y + (46.0f - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::TextColored(v4(t.text_dim), "%s", text);
    }
}

}  // namespace

// Draws nothing when there is no callback table or when the view is neither the browser nor the
// lobby room.
void np_draw_footer(LauncherModel *m, const LauncherUiTheme &t, float x0, float y, float w) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (m->view == LAUNCHER_VIEW_NETPLAY) browser_footer(m, cb, t, x0, y, w);
    else if (m->view == LAUNCHER_VIEW_LOBBY) lobby_footer(m, cb, t, x0, y, w);
}
