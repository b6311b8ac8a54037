// The "Player Name", "Report Message" and "Automatch" modals with the "Match found" offer.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_emoji.h"
#include "launcher_i18n.h"
#include "launcher_netplay.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The code is what gets sent with a report; the label is only shown, after translation.
struct Reason {
    const char *code, *label;
};
// The model stores an index into this table, and entry 0 is the default, so the order matters.
const Reason kReasons[] = {{"harassment", "Harassment"},     {"hate_speech", "Hate speech"},
                           {"threats", "Threats"},           {"sexual_content", "Sexual content"},
                           {"spam", "Spam"},                 {"cheating_claim", "Cheating claim"},
                           {"other", "Something else"}};
constexpr int kReasonCount = (int)(sizeof kReasons / sizeof kReasons[0]);

// Opens the modal of a key while open is set; false when it is not showing.
bool begin(const char *key, bool open, float width) {
    char id[64], title[128];
    // ImGui builds the id only from "###" onward. The title "translated text###Player Name"
    // therefore keeps the same id in every language, matching the one given to OpenPopup.
    std::snprintf(id, sizeof id, "###%s", key);
    // On false the caller must return without EndPopup; on true it owes one.
    if (!open) {
        return false;
    }
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // A width of 0 leaves the window to size itself to its content.
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
    std::snprintf(title, sizeof title, "%s%s", tr(key), id);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

// The width is measured from the current cursor position. The text goes through "%s", so percent
// signs in it are harmless.
void wrapped(const float colour[4], const char *text, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(v4(colour), "%s", text);
    ImGui::PopTextWrapPos();
}

// Call only between a successful begin and EndPopup, because CloseCurrentPopup acts on the popup
// being drawn.
void close_name(LauncherModel *m) {
    m->name_modal_open = 0;
    m->name_modal_error[0] = 0;
    ImGui::CloseCurrentPopup();
}

// A signed-in player's name goes to the account; a guest's is stored in the model, and a default
// lobby name follows it.
void save_name(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, bool signed_in) {
    if (signed_in) {
        // A nonzero result is a refusal: the modal stays open with the error, and the name is not
        // passed on.
        if (cb && cb->account_set_handle && cb->account_set_handle(cb->user, m->name_edit) != 0) {
            std::snprintf(m->name_modal_error, sizeof m->name_modal_error, "%s",
                          tr("That name can't be used. Please pick another one."));
            return;
        }
        if (cb && cb->set_player_name) cb->set_player_name(cb->user, m->name_edit);
        close_name(m);
        return;
    }
    char old_default[96];
    // Must be built before the new name is stored, as it serves to recognise a lobby title made
    // from the old one. "Fox's Lobby" can then follow a change to Owl, while a title typed by hand
    // is kept.
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", np_effective_name(m));
    const bool follow = !m->host_lobby_name[0] || std::strcmp(m->host_lobby_name, old_default) == 0;
    std::snprintf(m->np_player_name, sizeof m->np_player_name, "%s", m->name_edit);
    if (follow) std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", np_effective_name(m));
    if (cb && cb->set_player_name) cb->set_player_name(cb->user, m->np_player_name);
    close_name(m);
}

}  // namespace

// Draws the account section when accounts are available, then the name field and its buttons.
// Account state 2 is signed in, 1 is waiting for the browser, and others offer the sign-in.
void draw_netplay_player_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    if (!begin("Player Name", m->name_modal_open, 0.0f)) return;
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    // Without both account callbacks and a positive answer, state stays 0 and only the guest name
    // field is shown.
    const bool accounts = cb && cb->account_state && cb->account_available && cb->account_available(cb->user);
    const int state = accounts ? cb->account_state(cb->user) : 0;
    const bool signed_in = accounts && state == 2;
    if (accounts) {
        if (state == 2) {
            ImGui::TextColored(v4(t.text_dim), "%s", tr("Signed in as"));
            ImGui::SameLine(0.0f, 6.0f);
            const char *h = cb->account_handle ? cb->account_handle(cb->user) : nullptr;
            char handle[128];
            np_network_display(h && h[0] ? h : tr("Signed in"), handle, sizeof handle);
            ImGui::TextColored(v4(t.ok), "%s", handle);
            const char *u = cb->account_username ? cb->account_username(cb->user) : nullptr;
            if (u && u[0]) {
                ImGui::SameLine(0.0f, 6.0f);
                char user[96];
                np_network_display(u, user, sizeof user);
                ImGui::TextColored(v4(t.text_dim), "@%s", user);
            }
            // The account state was read at the top, so the rest of this frame still draws as
            // signed in; the change shows on the next one.
            if (lui_button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
                if (cb->account_sign_out) cb->account_sign_out(cb->user);
                m->name_modal_error[0] = 0;
            }
        } else if (state == 1) {
            ImGui::TextColored(v4(t.eyebrow), "%s", tr("Waiting for Discord\xE2\x80\xA6"));
            wrapped(t.text_dim, tr("Finish signing in on the page that opened in your browser, then come back here."),
                    360.0f);
        } else {
            wrapped(t.text_dim,
                    tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can "
                       "play as a guest."),
                    360.0f);
            if (lui_button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f))) {
                // A nonzero result means the sign-in did not start. The callback's own error text
                // is preferred to the general one.
                if (cb->account_login_begin && cb->account_login_begin(cb->user) != 0) {
                    const char *e = cb->account_error ? cb->account_error(cb->user) : nullptr;
                    std::snprintf(m->name_modal_error, sizeof m->name_modal_error, "%s",
                                  e && e[0] ? e : tr("Could not start the sign-in."));
                } else {
                    m->name_modal_error[0] = 0;
                }
            }
            // Only state 3 shows the account's stored error, so an old message does not appear in
            // other states.
            const char *e = state == 3 && cb->account_error ? cb->account_error(cb->user) : nullptr;
            if (e && e[0]) wrapped(t.warn, e, 360.0f);
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    ImGui::TextColored(v4(t.text_dim), "%s", tr(signed_in ? "Display name (other players see this)" : "Player name"));
    ImGui::SetNextItemWidth(320.0f);
    // The return value is true only on Enter, but the buffer is edited as the user types. The edit
    // callback runs on each change.
    const bool enter = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                        emoji_input_callback);
    // Must directly follow the input field, since ImGui answers for the last item. Typing clears
    // an error left by a refused name.
    if (ImGui::IsItemEdited()) m->name_modal_error[0] = 0;
    else if (m->name_modal_error[0]) wrapped(t.warn, m->name_modal_error, 320.0f);
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        // Cancelling with a usable name just restores it in the edit field. With no name at all,
        // the player is also sent to view 0 and the prompt's shown mark is cleared.
        const char *name = np_effective_name(m);
        if (name[0]) {
            std::snprintf(m->name_edit, sizeof m->name_edit, "%s", name);
            close_name(m);
        } else {
            m->name_edit[0] = 0;
            close_name(m);
            m->name_prompt_shown = 0;
            launcher_model_set_view(m, 0);
        }
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->name_edit[0]);
    const bool save = lui_button(tr("Save"), ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Enter bypasses the disabled button, so the empty check is repeated here. The open flag keeps
    // a name from being saved in the frame in which Cancel closed the modal.
    if ((save || enter) && m->name_edit[0] && m->name_modal_open) save_name(m, cb, signed_in);
    ImGui::EndPopup();
}

// Reports a single chat message, with a reason and an optional note. It stays open until the
// report is accepted or the user cancels.
void draw_netplay_report_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    if (!begin("Report Message", m->report_open, 520.0f)) return;
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Reporting a message from"));
    ImGui::SameLine(0.0f, 5.0f);
    char sender[96];
    np_network_display(m->report_sender, sender, sizeof sender);
    ImGui::TextUnformatted(sender);
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Reason"));
    // The index comes from the model and is used on the table below, so an out-of-range value
    // falls back to the first reason.
    if (m->report_reason < 0 || m->report_reason >= kReasonCount) m->report_reason = 0;
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->report_reason].label))) {
        for (int i = 0; i < kReasonCount; ++i)
            if (lui_selectable(tr(kReasons[i].label), i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->report_note, sizeof m->report_note);
    wrapped(t.text_dim,
            tr("The server already has the message and records its own copy, along with a little of the "
               "conversation around it. Nothing is sent from here except the reason and your note."),
            460.0f);
    if (m->report_error[0]) ImGui::TextColored(v4(t.warn), "%s", m->report_error);
    if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->report_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    // Sending needs the callback and a message id; without either the button is greyed out.
    ImGui::BeginDisabled(!(cb && cb->chat_report && m->report_message_id[0]));
    const bool send = lui_button(tr("Send Report"), ImVec2(150.0f, 0.0f));
    ImGui::EndDisabled();
    if (send && cb && cb->chat_report) {
        // The callback takes an array of ids and its length; this modal passes exactly one.
        const char *ids[1] = {m->report_message_id};
        // Nonzero means failure: the modal and the note stay, so the user can try again. Success
        // closes it and moves the confirmation to the page's status line.
        if (cb->chat_report(cb->user, ids, 1, kReasons[m->report_reason].code, m->report_note) != 0) {
            std::snprintf(m->report_error, sizeof m->report_error, "%s",
                          tr("Could not send the report. Are you still connected?"));
        } else {
            m->report_open = 0;
            ImGui::CloseCurrentPopup();
            std::snprintf(m->np_status, sizeof m->np_status, "%s", tr("Report sent to the moderation queue."));
        }
    }
    ImGui::EndPopup();
}

namespace {

// Driven by the automatch state: 2 is an offer awaiting an answer, 3 means waiting for the other
// player. Any other state clears the shown mark, so the next offer opens afresh.
void draw_match_found(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb, int state) {
    const char *id = "###Match found";
    if (state != 2 && state != 3) {
        m->match_found_shown = 0;
        return;
    }
    // Also reopens the popup if ImGui closed it while the offer still stands.
    if (!m->match_found_shown || !ImGui::IsPopupOpen(id)) {
        m->match_found_shown = 1;
        ImGui::OpenPopup(id);
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    char title[64];
    std::snprintf(title, sizeof title, "%s%s", tr("Match found"), id);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    // The record: opponent's name, handle, country, queue, latency (ms) and seconds left.
    ZorvekLauncherCNetplayFound f{};
    // The record may be unavailable even in these states, so the code below has a plain text for
    // that case.
    const bool have = cb->automatch_found_get && cb->automatch_found_get(cb->user, &f);
    char name[128] = {};
    if (have) {
        // Ends each text field at its last byte before use; for the country that is the fourth
        // byte, which leaves at most three letters.
        f.id[sizeof f.id - 1] = f.name[sizeof f.name - 1] = f.country[3] = f.text[sizeof f.text - 1] = 0;
        np_draw_country_flag(t, f.country);
        np_network_display(f.id[0] ? f.id : tr("Opponent"), name, sizeof name);
        ImGui::TextUnformatted(name);
        if (f.name[0]) {
            char handle[96];
            np_network_display(f.name, handle, sizeof handle);
            ImGui::SameLine();
            ImGui::TextColored(v4(t.text_dim), "@%s", handle);
        }
        ImGui::Spacing();
        if (f.text[0]) ImGui::TextColored(v4(t.text_dim), tr("Queue: %s"), f.text);
        // A negative latency means unknown and must not be printed as a number.
        if (f.words[0] < 0) ImGui::TextColored(v4(t.text_dim), "%s", tr("Estimated latency: unknown"));
        else ImGui::TextColored(v4(t.text_dim), tr("Estimated latency: ~%d ms"), f.words[0]);
    } else {
        ImGui::TextUnformatted(tr("An opponent is ready."));
    }
    if (state == 3) {
        // Falls back to general words when there was no record or its display name came out empty.
        ImGui::TextColored(v4(t.eyebrow), tr("Waiting for %s to accept..."), have && name[0] ? name : tr("the other player"));
        ImGui::Spacing();
        ImGui::TextColored(v4(t.text_dim), "%s",
                           tr("If they decline you go back to the front of the queue, not the back."));
    } else if (have) {
        // The countdown turns to the warning colour at 5 seconds or less. The buttons belong to
        // this branch, so an offer without a record cannot be answered here.
        ImGui::TextColored(v4(f.words[1] > 5 ? t.text : t.warn), tr("Auto-declines in %ds"), f.words[1]);
        // The button is the first operand, so it is drawn even when the callback is absent.
        // Neither answer closes the popup here; the next state decides what is shown.
        if (lui_button(tr("Accept"), ImVec2(140.0f, 34.0f)) && cb->automatch_accept) cb->automatch_accept(cb->user, 1);
        ImGui::SameLine();
        if (lui_button(tr("Decline"), ImVec2(140.0f, 34.0f)) && cb->automatch_accept) cb->automatch_accept(cb->user, 0);
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Declining or letting this lapse puts you on a short queue cooldown."));
    }
    ImGui::EndPopup();
}

}  // namespace

// Draws the queue picker if it is open, then the match offer in any case, since a match can be
// found long after the picker closed.
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (begin("Automatch", m->automatch_open, 0.0f)) {
        // A wrap position of 0 wraps at the window's edge.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(tr("Pick a queue. The server owns these settings for the whole match -- both players "
                                  "agreed to them by queueing here, so neither side can change them once a pair is "
                                  "found."));
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        const int n = cb->automatch_ruleset_count ? cb->automatch_ruleset_count(cb->user) : 0;
        if (n <= 0) ImGui::TextColored(v4(t.warn), "%s", tr("This server has no automatch queues."));
        for (int i = 0; i < n; ++i) {
            ZorvekLauncherCNetplayRuleset r{};
            // A queue that cannot be read is skipped and the rest are still listed.
            if (!cb->automatch_ruleset_get || !cb->automatch_ruleset_get(cb->user, i, &r)) continue;
            r.id[sizeof r.id - 1] = r.name[sizeof r.name - 1] = 0;
            r.description[sizeof r.description - 1] = r.text[sizeof r.text - 1] = 0;
            // Gives each row its own id scope, so two queues with the same name do not share a
            // button id.
            ImGui::PushID(i);
            if (lui_button(r.name[0] ? r.name : r.id, ImVec2(280.0f, 34.0f))) {
                // The loop still finishes after a choice, and EndPopup below is still reached, as
                // ImGui requires.
                np_automatch_queue(m, r.id);
                m->automatch_open = 0;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
            if (r.description[0]) ImGui::TextColored(v4(t.text_dim), "%s", r.description);
            if (r.text[0]) ImGui::TextColored(v4(t.text_dim), tr("Release %s"), r.text);
            ImGui::Spacing();
        }
        if (lui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
            m->automatch_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Comes after the picker's EndPopup, so the offer is not nested inside that popup. Without a
    // state callback, 0 means there is no offer.
    draw_match_found(m, t, cb, cb->automatch_state ? cb->automatch_state(cb->user) : 0);
}
