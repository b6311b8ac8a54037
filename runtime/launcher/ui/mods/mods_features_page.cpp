// The Features half of the mods page: the top row (install, Disable all, search), the grouped and
// sorted list of every listed feature, and the one routine that switches a feature; the Quick
// Mods list of the saves panel shares the rules.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_mod_commit.h"
#include "launcher_mod_visibility.h"
#include "launcher_mods.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The fields are joined by single spaces, so a search can run across two of them: name "wide" and
// id "ws" are found by "wide ws". The badge word is added in its translated form, so players can
// search for the word in their own language.
std::string search_text(const ZorvekLauncherCModFeature &f) {
    std::string s = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                    f.package_name + " " + f.package_id + " " + f.conflict;
    if (f.channel == 1) s += std::string(" ") + tr("EXPERIMENTAL");
    else if (f.channel == 2) s += std::string(" ") + tr("DEVELOPER");
    return s;
}

// Returns a translation key. Every channel but 1 gives the developer text, so callers test for 1
// or 2 first.
const char *channel_word(int channel) { return channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"; }
const char *channel_text(int channel) {
    return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                          "something looks wrong."
                        : "A work-in-progress instrument rather than a player feature. Released builds do not include "
                          "it -- you are seeing it because this is a local build.";
}

// Draws one feature as checkbox, badges and a two-line selectable. Both ids are pushed because the
// checkbox label is the same in each row and a feature id alone need not be unique across
// packages. The record is this frame's copy, so a switch made here shows in the row from the next
// frame on.
void draw_row(LauncherModel *m, const ModFeatureListItem &item, const LauncherUiTheme &t) {
    const ZorvekLauncherCModFeature &f = item.feature;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (lui_checkbox("##enabled", &on)) change_mod_feature(m, f, on);
    // "##enabled" is the same in each row; logging the item under the feature id as well lets a
    // script find one particular row.
    lui_item_log_last(f.id);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s\n%s%s%s", tr(f.enabled ? "Disable" : "Enable"), f.name, f.description,
                          f.conflict[0] ? "\n" : "", f.conflict);
    if (f.has_conflict) {
        ImGui::SameLine();
        ImGui::TextColored(v4(t.warn), "!");
        if (f.conflict[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.conflict);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(v4(f.channel == 1 ? t.warn : t.eyebrow), "%s", tr(f.channel == 1 ? "EXP" : "DEV"));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", tr(channel_word(f.channel)), tr(channel_text(f.channel)));
    }
    ImGui::SameLine();
    char text[400];
    // Gives for example "Widescreen", then "Core  1.2" on the second line, which is why the row is
    // 44 units high. Longer texts are cut to 399 bytes.
    std::snprintf(text, sizeof text, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    if (lui_selectable(text, item.index == m->mod_selected_feature, 0, ImVec2(0.0f, 44.0f)))
        m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_list(LauncherModel *m, const LuiFeatureList &list, const LauncherUiTheme &t) {
    if (!ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Borders)) {
        ImGui::EndChild();
        return;
    }
    const bool searching = m->mod_search[0] != 0;
    // Holds the state of the latest group header and applies to the rows after it until the next
    // header.
    bool open = true;
    for (size_t i = 0; i < list.items.size(); ++i) {
        const ZorvekLauncherCModFeature &f = list.items[i].feature;
        // A header starts at the first item and wherever the group differs from the item before.
        // This relies on the sort having put a group's features side by side; a scattered group
        // would get several headers.
        if (i == 0 || std::string(f.group) != list.items[i - 1].feature.group) {
            // Forced open each frame during a search, so that a collapsed group cannot hide a
            // match.
            if (searching) ImGui::SetNextItemOpen(true);
            // ImGui takes the ID only from "###" onwards, so the open state does not depend on the
            // shown text, and "General" keeps it when the language changes. The extra "##general"
            // keeps the unnamed group apart from one really called "general".
            const std::string label = std::string(f.group[0] ? f.group : tr("General")) + "###" +
                                      (f.group[0] ? f.group : "##general");
            open = ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        }
        if (open) draw_row(m, list.items[i], t);
    }
    if (list.items.empty())
        ImGui::TextColored(v4(t.text_dim), "%s",
                           tr(list.listed > 0 ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

}  // namespace

// Fetches, filters and sorts in one pass over the provider, then repairs the selection. It has to
// run before the list and the detail pane are drawn, as both read the selected index.
void lui_mod_feature_list(const ZorvekLauncherCModProvider *p, int count, const char *search, int32_t *selected,
                          LuiFeatureList *out) {
    out->items.clear();
    out->listed = 0;
    out->first_listed = -1;
    if (count < 1) {
        *selected = 0;
        return;
    }
    // With count 3 a selected 5 becomes 2. A negative index is not raised here; it matches no
    // feature and is replaced at the end if any is listed.
    if (*selected >= count) *selected = count - 1;
    bool selected_listed = false;
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item;
        item.index = i;
        if (!lui_mod_feature_get(p, i, &item.feature) || !launcher_mod_feature_listed(p, &item.feature)) continue;
        // Counted before the search is applied, as is the selection test below, so typing a search
        // does not move the selection away from a listed feature that it hides.
        if (out->listed++ == 0) out->first_listed = i;
        if (i == *selected) selected_listed = true;
        if (search && search[0] && !lui_mod_text_contains(search_text(item.feature), search)) continue;
        out->items.push_back(item);
    }
    // Stable, so features that compare equal keep the provider's order and do not jump between
    // frames.
    std::stable_sort(out->items.begin(), out->items.end(), mod_feature_less);
    // The new selection is the top row as sorted, not the lowest index. If the search left no row,
    // it is the first listed feature; if nothing is listed, the index stays.
    if (out->listed > 0 && !selected_listed)
        *selected = out->items.empty() ? out->first_listed : out->items.front().index;
}

// The tests run left to right and feature_enable comes last, so the provider is not touched unless
// the mods may be opened and the feature is listed. A failed test is reported like a refusal by
// the provider. The BIOS status is looked at again in either case.
void change_mod_feature(LauncherModel *m, const ZorvekLauncherCModFeature &f, bool enable) {
    if (!m) return;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    const bool ok = p && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, &f) &&
                    p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0);
    if (!ok) mod_note_error(m);
    else if (enable) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    lui_mod_bios_recheck(m);
}

void lui_mod_disable_all(LauncherModel *m) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    const int count = p->feature_count(p->user);
    // All records are copied before the first switch, so the loop works from the states before the
    // call. switched points into this vector, which therefore must not grow once the second loop
    // has started.
    std::vector<ZorvekLauncherCModFeature> kept;
    for (int i = 0; i < count; ++i) {
        ZorvekLauncherCModFeature f;
        if (lui_mod_feature_get(p, i, &f)) kept.push_back(f);
    }
    std::vector<const ZorvekLauncherCModFeature *> switched;
    for (const ZorvekLauncherCModFeature &f : kept) {
        // Features that are already off are not recorded as switched, so undoing cannot turn on
        // one that was off before.
        if (launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
        if (!p->feature_enable(p->user, f.package_id, f.id, 0)) {
            const char *e = p->error ? p->error(p->user) : nullptr;
            // Copied before the undo, because the calls below go to the same provider and may
            // replace its error text.
            const std::string reason = e ? e : "";
            // Undone in reverse order: if A and B were switched off and C refuses, B is turned on
            // again first, then A.
            for (auto it = switched.rbegin(); it != switched.rend(); ++it)
                p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
            if (reason.empty()) mod_note_error(m);
            else std::snprintf(m->mod_message, sizeof m->mod_message, "%s", reason.c_str());
            return;
        }
        switched.push_back(&f);
    }
    lui_mod_bios_recheck(m);
    std::snprintf(m->mod_message, sizeof m->mod_message, "%s", tr("All mod features disabled. Changes apply on PLAY."));
}

void lui_mod_install_picked(LauncherModel *m, const char *path, const char *success_text) {
    if (!path) return;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (p && p->install && p->install(p->user, path))
        std::snprintf(m->mod_message, sizeof m->mod_message, "%s", success_text);
    else mod_note_error(m);
}

void lui_mod_pick_install(LauncherModel *m, const char *success_text) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    const char *description = p && p->package_file_description ? p->package_file_description
                                                                : "PSXZorvek mod package (.vavuve)";
    // The picker's callback may run after this function has returned, so it owns a copy of the
    // text. The model is captured as a pointer and must outlive the picker.
    const std::string text = success_text;
    ui_pick_file(m, tr("Install Mod Package"), {std::string("*") + lui_mod_package_extension(p)}, description,
                 [m, text](const char *path) { lui_mod_install_picked(m, path, text.c_str()); });
}

void draw_mod_features(LauncherModel *m, const LauncherUiTheme *theme) {
    const ZorvekLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // lui_mod_feature_style vouches for the provider's slots, which is why feature_count is called
    // below without a test.
    if (!m || m->setup_active || !lui_mod_feature_style(p)) return;
    const LauncherUiTheme &t = *theme;
    const int count = p->feature_count(p->user);
    char install[64];
    // The translation serves as the format and must keep its one %s, which receives the package
    // extension.
    std::snprintf(install, sizeof install, tr("Install %s"), lui_mod_package_extension(p));
    if (lui_button(install)) lui_mod_pick_install(m, tr("Package installed. Changes apply when you press PLAY."));
    ImGui::SameLine();
    if (lui_button(tr("Disable all"))) lui_mod_disable_all(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    // Edits the model's search text in place, so the list built further down already follows a key
    // typed in this frame.
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, v4(t.warn));
        ImGui::TextWrapped("%s", m->mod_message);
        ImGui::PopStyleColor();
    }
    LuiFeatureList list;
    lui_mod_feature_list(p, count, m->mod_search, &m->mod_selected_feature, &list);
    draw_list(m, list, t);
    ImGui::SameLine();
    lui_draw_mod_feature_detail(m, list.listed, t);
}

// The heading is drawn even without a model or a usable provider; the list below it needs both. It
// takes only features marked quick and sorts them as the features page does, but has no search and
// no group headers.
void draw_quick_mods(LauncherModel *m) {
    eyebrow_tracked("Quick Mods");
    const ZorvekLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    std::vector<ModFeatureListItem> items;
    const int count = p->feature_count(p->user);
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item;
        item.index = i;
        if (lui_mod_feature_get(p, i, &item.feature) && item.feature.quick &&
            launcher_mod_feature_listed(p, &item.feature))
            items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    // While the mods may not be opened, the whole list is greyed out and takes no clicks;
    // change_mod_feature tests the same condition again. The disabled block encloses the child, so
    // EndDisabled comes after EndChild.
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    if (ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f))) {
        for (const ModFeatureListItem &item : items) {
            const ZorvekLauncherCModFeature &f = item.feature;
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            bool clicked = lui_checkbox("##enabled", &on);
            lui_item_log_last(f.id);
            // A conflict takes precedence over the last mod message; with neither there is no
            // tooltip.
            const char *tip = f.has_conflict ? f.conflict : m->mod_message[0] ? m->mod_message : nullptr;
            if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
            ImGui::SameLine();
            ImGui::TextWrapped("%s", f.name);
            // The name is plain text, so a click on it is picked up here and counts like one on
            // the checkbox.
            if (ImGui::IsItemClicked()) clicked = true;
            if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
            // Uses the stored state and not the checkbox's copy, because a click on the name
            // leaves that copy unchanged.
            if (clicked) change_mod_feature(m, f, !f.enabled);
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::EndDisabled();
}
