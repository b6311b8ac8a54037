// The lobby's "Lobby Mods" popup (the host switches features for the room, a guest sees the plan
// against what is installed) and the "Mod files needed" popup for the files the enabled mods
// need from the player's own copies of other games.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_mod_commit.h"
#include "launcher_mod_visibility.h"
#include "launcher_mods.h"
#include "launcher_netplay.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"

namespace {

// Key of the missing-file set seen on the last draw. It outlives the frame so that
// draw_lobby_mod_files_popup can tell a changed set from the one the player has already been
// shown.
std::string s_files_seen;
// The wish to show the files popup, kept apart from ImGui's own popup state. Clearing it anywhere
// makes the next draw close the popup.
bool s_files_open;

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The wrap column of 520 matches the width of the two list boxes, so text above and below a list
// lines up with it. TextUnformatted prints a percent sign in the text as it stands.
void wrapped(const float c[4], const char *text) {
    ImGui::PushTextWrapPos(520.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// Both popups ask this before OpenPopup, so neither is opened on top of the built-in file picker.
bool picker_active(void) { return builtin_picker_state().open; }

// Keeps no list of its own: the features are read from the provider on each frame and a toggle is
// written straight back to it. The caller has already checked that mod_provider is set.
void host_view(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    wrapped(t.text_dim, tr("Everyone in this lobby runs the mods you pick here."));
    int drawn = 0;
    if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), ImGuiChildFlags_Borders)) {
        // Needs both slots. With either one absent n is 0, so the loop below never reaches a null
        // feature_get.
        const int n = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
        for (int i = 0; i < n; ++i) {
            ZorvekLauncherCModFeature f{};
            if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
            ++drawn;
            // Two nested IDs, because each row's checkbox has the same "##en" label. A feature id
            // then only has to be unique inside its package.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            // The checkbox edits this copy, not f.enabled. If the provider refuses the change, the
            // next frame reads the old state again and the tick goes back.
            bool on = f.enabled != 0;
            if (lui_checkbox("##en", &on)) {
                const int ok = p->feature_enable ? p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0) : 0;
                if (!ok) {
                    mod_note_error(m);
                } else {
                    if (cb->push_match_caps) cb->push_match_caps(cb->user);
                    // Files are asked for only when a feature is switched on; switching one off
                    // needs none.
                    if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
                    // Brings this frame's copy into step with the accepted change, so the options
                    // below appear or vanish at once rather than a frame later.
                    f.enabled = on;
                }
            }
            if (f.has_conflict) {
                ImGui::SameLine();
                ImGui::TextColored(v4(t.warn), "!");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.conflict);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(f.name);
            if (f.package_name[0] || f.package_version[0]) {
                ImGui::SameLine();
                // The package id stands in for an empty name: id "abc" with version "1.2" and no
                // name gives "(abc 1.2)".
                ImGui::TextColored(v4(t.text_dim), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                                   f.package_version);
            }
            if (f.enabled && f.option_count > 0 && p->feature_option_get) {
                ImGui::Indent();
                for (int o = 0; o < f.option_count; ++o) {
                    ZorvekLauncherCModOption opt{};
                    if (!p->feature_option_get(p->user, f.package_id, f.id, o, &opt)) continue;
                    // The option's index is enough as an ID here, since the package and feature
                    // IDs are still on the stack.
                    ImGui::PushID(o);
                    draw_mod_feature_option(m, f, opt);
                    ImGui::PopID();
                }
                ImGui::Unindent();
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
        }
        if (!drawn)
            ImGui::TextColored(v4(t.text_dim), "%s",
                               tr(launcher_mod_listed_feature_count(p) ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                                       : "No mod features installed."));
    }
    // Stands outside the if because ImGui wants EndChild even when BeginChild returned false.
    ImGui::EndChild();
}

// The plan entry's grey line: its version, why it is not usable here, and whether it is built in.
std::string plan_line(const char *version, const char *status, bool installed, bool builtin) {
    // A status text wins over the plain "not installed", and it is shown for installed entries
    // too. Version "1.2" with an empty status, not installed and built in, gives "1.2 — not
    // installed [built-in]".
    std::string line = version;
    if (status[0]) line += std::string("  \xE2\x80\x94 ") + status;
    else if (!installed) line += std::string("  \xE2\x80\x94 ") + tr("not installed");
    if (builtin) line += tr("  [built-in]");
    return line;
}

// Read-only apart from the download controls. The list comes first, then the early returns drop
// what does not apply: nothing missing ends the view, and so does a build that cannot download.
void guest_view(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    wrapped(t.text_dim, tr("The host picks this lobby's mods. You will run this set when the match starts."));
    // An absent slot counts as zero, here and for the missing count, so a room without these
    // callbacks shows an empty plan instead of failing.
    const int n = cb->lobby_mods_count ? cb->lobby_mods_count(cb->user) : 0;
    const int missing = cb->lobby_mods_missing ? cb->lobby_mods_missing(cb->user) : 0;
    // Our lobby clients transfer no mods: without the slot nothing is offered for download.
    const bool can_download = cb->lobby_mods_can_download && cb->lobby_mods_can_download(cb->user) != 0;
    // Gathered while the rows are drawn and used under the list, so the warning about a different
    // dump appears once however many entries have that problem.
    bool other_image = false;
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), ImGuiChildFlags_Borders)) {
        for (int i = 0; i < n && cb->lobby_mods_get; ++i) {
            ZorvekLauncherCNetplayLobbyMod e{};
            if (!cb->lobby_mods_get(cb->user, i, &e)) continue;
            char name[256], version[64], status[192], feats[384], id[96];
            np_record_text(e.name, sizeof e.name, "", name, sizeof name);
            np_record_text(e.version, sizeof e.version, "", version, sizeof version);
            np_record_text(e.status, sizeof e.status, "", status, sizeof status);
            np_record_text(e.feats, sizeof e.feats, "", feats, sizeof feats);
            // The id is a lookup key, so it is copied as it is and not through np_record_text. The
            // precision stops the read one byte before the end of the field, even if no terminator
            // is found earlier.
            std::snprintf(id, sizeof id, "%.*s", (int)sizeof e.package_id - 1, e.package_id);
            // An installed package the launcher does not list is left out. A missing one is shown
            // even if unlisted, because it is what keeps the match from starting.
            if (e.installed && !launcher_mod_package_listed(p, id)) continue;
            // Recognised by the word "image" in the status text, so that wording and this test
            // must change together.
            if (!e.installed && std::strstr(status, "image")) other_image = true;
            ImGui::PushID(i);
            ImGui::TextColored(v4(e.installed ? t.ok : t.warn), "%s", e.installed ? "OK" : "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(name);
            ImGui::TextColored(v4(t.text_dim), "%s", plan_line(version, status, e.installed, e.builtin).c_str());
            if (!can_download) {
                ImGui::SameLine();
                ImGui::TextDisabled("%s", "v");
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip(tr("%s %s cannot be downloaded from the host in this build"), name, version);
            }
            if (feats[0]) {
                ImGui::Indent(24.0f);
                // The wrap position is counted from the indented cursor, which keeps the text 460
                // wide after the indent.
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
                ImGui::TextColored(v4(t.text_dim), tr("host runs: %s"), feats);
                ImGui::PopTextWrapPos();
                ImGui::Unindent(24.0f);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        if (n == 0)
            ImGui::TextColored(v4(t.text_dim), "%s", tr("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
    }
    ImGui::EndChild();
    if (missing < 1) {
        // An empty plan gets no praise line; the list has already said that the match is vanilla.
        if (n > 0) wrapped(t.ok, tr("You have every mod this lobby needs."));
        return;
    }
    char line[256];
    std::snprintf(line, sizeof line, tr("%d mod(s) unavailable. The match cannot start until they are."), missing);
    wrapped(t.warn, line);
    if (other_image)
        wrapped(t.warn, tr("One or more mods target a different dump of this game than yours. Downloading will not "
                           "help \xE2\x80\x94 the host and you need the same disc image."));
    if (!can_download) {
        wrapped(t.text_dim, tr("This build cannot download mods from the host yet. Install them yourself to play. You "
                               "can stay in the lobby \xE2\x80\x94 the match simply will not start until every player "
                               "has them."));
        return;
    }
    std::snprintf(line, sizeof line,
                  tr("Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                     "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                     "from a host you trust."),
                  missing);
    wrapped(t.text_dim, line);
    // Without the slot the value is -1, which means no transfer. Only 0 up to but not including
    // 100 draws the bar, so 40 fills it to 0.4; otherwise the download button is shown.
    const float progress = cb->mod_xfer_progress ? cb->mod_xfer_progress(cb->user) : -1.0f;
    if (progress >= 0.0f && progress < 100.0f) {
        ImGui::ProgressBar(progress / 100.0f, ImVec2(320.0f, 0.0f));
        ImGui::SameLine();
        if (lui_button(tr("Cancel"), ImVec2(100.0f, 0.0f)) && cb->mod_xfer_cancel) cb->mod_xfer_cancel(cb->user);
    } else if (lui_button(tr(missing == 1 ? "Download" : "Download All"), ImVec2(200.0f, 0.0f))) {
        // Zero means the download has started, and an old message is wiped. A missing slot or
        // another result leaves a message that draw_lobby_mods_popup prints below this view.
        if (cb->lobby_mods_download && cb->lobby_mods_download(cb->user) == 0) m->mod_message[0] = 0;
        else
            std::snprintf(m->mod_message, sizeof m->mod_message, "%s",
                          tr("The download did not start. Leave and re-join to be offered these mods, or install "
                             "them yourself."));
    }
    char failed[256] = "";
    if (cb->mod_xfer_failed && cb->mod_xfer_failed(cb->user, failed, (int)sizeof failed) && failed[0]) {
        char shown[512];
        np_record_text(failed, sizeof failed, "", shown, sizeof shown);
        std::snprintf(line, sizeof line, tr("Transfer failed: %s"), shown);
        wrapped(t.warn, line);
    }
}

}  // namespace

// m->lobby_mods_open is the request and ImGui's popup follows it. Each way out clears the flag, or
// the OpenPopup test would bring the popup back on the next frame.
void draw_lobby_mods_popup(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb,
                           bool is_host) {
    if (!m || !cb || !m->mod_provider) return;
    const char *id = "Lobby Mods";
    if (m->lobby_mods_open && !picker_active() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) m->lobby_mods_open = 0;
        return;
    }
    // Reached through the title bar's cross or when other code has cleared the flag.
    // BeginPopupModal returned true, so EndPopup is still due before leaving.
    if (!open || !m->lobby_mods_open) {
        m->lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    if (is_host) host_view(m, t, cb);
    else guest_view(m, t, cb);
    // Printed after the view, so a message written during this frame's clicks is seen at once.
    if (m->mod_message[0]) wrapped(t.warn, m->mod_message);
    ImGui::Spacing();
    if (lui_button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        m->lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Opens by itself when the set of missing files changes, not while it merely stays non-empty. That
// lets "Later" hold although the files are still missing.
void draw_lobby_mod_files_popup(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb,
                                bool is_host) {
    if (!m || !cb) return;
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, cb);
    const std::string key = lobby_missing_files_key(files);
    if (key != s_files_seen) {
        // The old key must still be in s_files_seen for this comparison, so it is overwritten only
        // afterwards.
        if (lobby_files_key_reopens(s_files_seen, key)) s_files_open = true;
        s_files_seen = key;
    }
    // Picking the last missing file empties the list, and the check after BeginPopupModal then
    // closes the popup without a click.
    if (files.empty()) s_files_open = false;
    const char *id = "Mod files needed";
    if (s_files_open && !picker_active() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) s_files_open = false;
        return;
    }
    if (!open || !s_files_open) {
        s_files_open = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    wrapped(t.text, tr(is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                 "them before you start the match."
                               : "The host enabled mods that use files from your own copy of other games. Select "
                                 "them so the match can start."));
    ImGui::Spacing();
    for (const LobbyMissingFile &f : files) {
        // All three ids are joined because a resource id may recur in another feature or package,
        // and the buttons of two such rows would otherwise clash.
        const std::string part = f.package_id + "/" + f.feature_id + "/" + f.resource.id;
        ImGui::PushID(part.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(f.resource.name);
        ImGui::SameLine();
        ImGui::TextColored(v4(t.text_dim), "(%s)", f.mod_name.c_str());
        if (f.resource.description[0]) wrapped(t.text_dim, f.resource.description);
        wrapped(t.warn, f.resource.status[0] ? f.resource.status : tr("Not selected"));
        // A file can have a path and still be on this list, in which case the button offers to
        // change it.
        if (lui_button(tr(f.resource.path[0] ? "Change file" : "Select file")))
            pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), f.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (lui_button(tr("Later"), ImVec2(120.0f, 0.0f))) {
        // The seen key is kept on purpose: the same set on the next frame is no change and does
        // not reopen the popup.
        s_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Forgets the seen key as well as the flag, so the next set of missing files is compared with an
// empty key and not with that of an earlier room.
void np_lobby_files_reset(void) {
    s_files_seen.clear();
    s_files_open = false;
}
