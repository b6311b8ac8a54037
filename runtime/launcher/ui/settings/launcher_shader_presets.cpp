/*
 * Finds shader preset files by walking a folder, names them from their paths and draws the row
 * that picks one. The row refreshes the list on every frame, so files added while the launcher
 * runs appear without a restart. A picked preset is turned into a portable text before the model
 * stores it. To show the current choice, that text is compared with each preset by asking the file
 * system whether both are the same file, not by comparing strings.
 */
#include "launcher_shader_presets.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "launcher_choices.h"
#include "launcher_i18n.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"

namespace fs = std::filesystem;

namespace {

// Holds the result of the latest walk. refresh_shader_presets returns a reference to it, so
// references to its entries don't survive the next refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

const char *tr(const char *key) { return launcher_i18n_text(key); }

// Changes only A to Z, so the result does not depend on the locale and other bytes pass through.
std::string lower_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Looks at every part of the path, so "crt/_inc/blur.glsl" is hidden because of its folder.
bool hidden_component(const fs::path &relative) {
    for (const fs::path &part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

const fs::path &presets_root(void) {
    // Resolved on the first call and kept for the rest of the run.
    static const fs::path root = asset("assets/shaders");
    return root;
}

bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    // Compares the files on disk, so different spellings of one path match. A missing file gives
    // an error, which counts as no match.
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// The display name of a preset's path relative to its root.
std::string preset_name(const fs::path &relative) {
    fs::path stem = relative;
    stem.replace_extension();
    std::string name = stem.generic_string();
    bool start = true;
    for (char &c : name) {
        // Separators become spaces before the isspace test below, so the next letter starts a
        // word: "crt-v2_hq" becomes "Crt V2 Hq". In "2xsai" the digit uses up the start and the
        // name stays as it is.
        if (c == '-' || c == '/' || c == '_') c = ' ';
        if (start && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        // The cast matters: isspace is undefined for negative values, which bytes of non-ASCII
        // names can be.
        start = std::isspace((unsigned char)c) != 0;
    }
    return name;
}

}  // namespace

std::vector<ShaderPresetEntry> lui_shader_presets_in(const fs::path &root) {
    std::vector<ShaderPresetEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) return out;
    fs::recursive_directory_iterator it(root, ec);
    // The error_code forms don't throw. A failed step ends the walk and keeps the presets found so
    // far.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so one unreadable entry is skipped without ending the loop
        // through ec.
        std::error_code fe;
        if (!it->is_regular_file(fe) || fe) continue;
        const std::string ext = lower_ascii(it->path().extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        const fs::path relative = it->path().lexically_relative(root);
        if (relative.empty() || hidden_component(relative)) continue;
        out.push_back({preset_name(relative), it->path().generic_string()});
    }
    // Directory order is unspecified, hence the sort. Names can repeat: "crt-a.glsl" and
    // "crt_a.glslp" both give "Crt A" and both stay in the list.
    std::sort(out.begin(), out.end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.name < b.name; });
    return out;
}

std::string lui_shader_stored_path(const std::string &preset_path, const fs::path &root) {
    const fs::path relative = fs::path(preset_path).lexically_relative(root);
    // Empty means no relative path exists, and a leading ".." means the file lies outside root;
    // both keep the full path. The empty test comes first because begin() of an empty path can't
    // be dereferenced.
    if (relative.empty() || *relative.begin() == "..") return fs::path(preset_path).generic_string();
    return (fs::path("assets/shaders") / relative).generic_string();
}

bool lui_shader_path_matches_in(const char *base, const std::string &preset_path, const char *stored) {
    if (!stored || !stored[0]) return false;
    if (same_file(preset_path, stored)) return true;
    return same_file(preset_path, lui_asset_in(base, stored));
}

namespace {

// The resolved "assets/shaders" and its presets (walked again on every call).
const std::vector<ShaderPresetEntry> &refresh_shader_presets(void) {
    g_shader_presets = lui_shader_presets_in(presets_root());
    return g_shader_presets;
}

bool shader_path_matches(const std::string &preset_path, const char *stored) {
    return lui_shader_path_matches_in(SDL_GetBasePath(), preset_path, stored);
}

}  // namespace

void draw_shader_row(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.shader_offered) return;
    row_label("Shader", t);
    const float s = t.gap_s;
    const char *stored = m->settings.shader_path;
    const std::vector<ShaderPresetEntry> &presets = refresh_shader_presets();
    // Starts as "Custom" for any stored path and is replaced when a preset matches. It is a copy,
    // so refilling the list below does not affect it.
    std::string preview = tr(stored[0] ? "Custom" : "None");
    for (const ShaderPresetEntry &p : presets)
        if (shader_path_matches(p.path, stored)) {
            preview = p.name;
            break;
        }
    // Leaves room for the three buttons (78, 72 and 64) and the gaps before them: with 500
    // available and a gap of 8 the combo is 262 wide, and never below 120.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * s));
    const bool open = ImGui::BeginCombo("##shader_preset", preview.c_str());
    lui_item_log_last("##shader_preset");
    if (stored[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", stored);
    if (open) {
        // Refills the same vector that presets refers to.
        const std::vector<ShaderPresetEntry> &items = refresh_shader_presets();
        if (lui_selectable(tr("None"), !stored[0])) launcher_model_clear_shader_path(m);
        lui_item_log_last("None");
        bool matched = false;
        for (size_t i = 0; i < items.size(); ++i) {
            ImGui::PushID((int)i);
            const bool selected = shader_path_matches(items[i].path, stored);
            matched = matched || selected;
            if (lui_selectable(items[i].name.c_str(), selected)) {
                const std::string text = lui_shader_stored_path(items[i].path, presets_root());
                launcher_model_set_shader_path(m, text.c_str());
            }
            lui_item_log_last(items[i].name.c_str());
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", items[i].path.c_str());
            ImGui::PopID();
        }
        // A stored file outside the preset list still gets a selected entry, disabled because
        // there is nothing to pick.
        if (stored[0] && !matched) lui_selectable(tr("Custom"), true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    }
    ImGui::SameLine(0.0f, s);
    if (lui_button(tr("Browse"), ImVec2(78.0f, 30.0f)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char *path) {
                         // A null path leaves the current shader alone. The callback holds the
                         // bare m pointer, so the model must outlive the picker.
                         if (path) launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0.0f, s);
    if (lui_button(tr("Folder"), ImVec2(72.0f, 30.0f))) {
        std::error_code ec;
        // Creates the folder first so there is something to open; an error is ignored.
        fs::create_directories(presets_root(), ec);
        const std::string url = "file://" + presets_root().generic_string();
        SDL_OpenURL(url.c_str());
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Open assets/shaders to add presets."));
    ImGui::SameLine(0.0f, s);
    ImGui::BeginDisabled(!stored[0]);
    if (lui_button(tr("Clear"), ImVec2(64.0f, 30.0f))) launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}
