// The launcher's own file and folder browser: one folder at a time, its folders and the files the
// request's filters pass, listed again every frame so changes on disk show at once.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "launcher_i18n.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"
#include "psx_utf8.h"

namespace fs = std::filesystem;

namespace {

// Holds the browser's one request and its screen: open_builtin_picker fills g_picker and chooses
// the first folder, the draw functions show it, and the buttons, fields and rows change it through
// the builtin_picker functions. A refused choice leaves a message in g_picker.error and the picker
// open. builtin_picker_confirm checks the choice for the request's kind, and builtin_picker_finish
// clears the state and calls on_done with the path, or with null on Cancel. Because finishing
// wipes g_picker, a path handed to it must be a copy and not point into g_picker.
BuiltinPickerState g_picker;

constexpr const char *kTooLong = "That path is too long to use.";

ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

void set_error(const char *text) { std::snprintf(g_picker.error, sizeof g_picker.error, "%s", text); }

// text cut to fit size - 1 bytes, never inside a UTF-8 character.
void copy_cut(char *dst, size_t size, const std::string &text) {
    size_t n = 0;
    while (n < text.size()) {
        // The length counts as at least 1, so the loop moves on even where the function gives 0.
        // With size 6, abcd followed by a two-byte character is cut to abcd, as 4 + 2 exceeds 5.
        const size_t len = std::max<size_t>(psx_utf8_sequence_length(text, n), 1);
        if (n + len > size - 1) break;
        n += len;
    }
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

// A path field takes the whole path or nothing: a cut path would name another file.
bool store_path(char (&dst)[1024], const std::string &path) {
    // 1023 bytes is the most that fits with the terminator; a longer path leaves dst as it was.
    if (path.size() >= sizeof dst) {
        set_error(kTooLong);
        return false;
    }
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return true;
}

bool is_dir(const std::string &path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string working_folder(void) {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string("/") : p.string();
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The typed name as a path: a relative one lies in the browsed folder.
fs::path typed_path(const char *name) {
    const fs::path p(name);
    return p.is_absolute() ? p : fs::path(g_picker.directory) / p;
}

void finish_from_popup(const char *path, bool as_popup) {
    // ImGui closes the popup being drawn, so as_popup may be true only between BeginPopupModal and
    // EndPopup.
    if (as_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

void go_to(const std::string &folder) {
    if (!store_path(g_picker.directory, folder)) return;
    g_picker.name[0] = 0;
    g_picker.error[0] = 0;
}

}  // namespace

const BuiltinPickerState &builtin_picker_state(void) { return g_picker; }

void open_builtin_picker(LauncherModel *m, PickRequest &&request) {
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.inline_view = request.inline_view;
    g_picker.patterns = std::move(request.patterns);
    g_picker.description = std::move(request.description);
    g_picker.on_done = std::move(request.on_done);
    const char *fallback = request.kind == PickKind::Folder     ? "Select folder"
                           : request.kind == PickKind::SaveFile ? "Save file"
                                                                : "Select file";
    copy_cut(g_picker.title, sizeof g_picker.title, request.title.empty() ? fallback : request.title);

    std::string start;
    const char *appimage = std::getenv("ZORVEK_APPIMAGE_PATH"), *home = std::getenv("HOME");
    // The first candidate that applies wins: the request's path, the model's ROM, the AppImage's
    // folder, HOME, the working folder. HOME is not tested here; the check further down replaces
    // it when it is no folder.
    if (is_file(request.start_path) || is_dir(request.start_path)) start = request.start_path;
    else if (m && is_file(m->rom_path)) start = m->rom_path;
    else if (appimage && appimage[0] && is_dir(fs::path(appimage).parent_path().string()))
        start = fs::path(appimage).parent_path().string();
    else if (home) start = home;
    else start = working_folder();
    if (is_file(start)) {
        // /roms/a.bin becomes the name /roms/a.bin and the folder /roms; a bare a.bin has an empty
        // parent, which the next check replaces by the working folder.
        if (request.kind != PickKind::Folder) store_path(g_picker.name, start);
        start = fs::path(start).parent_path().string();
    }
    if (!is_dir(start) || !store_path(g_picker.directory, start)) store_path(g_picker.directory, working_folder());
    g_picker.focus_name = true;
}

void builtin_picker_finish(const char *path) {
    // The callback is taken out before the reset destroys it, and runs last, so it may open
    // another picker without that new state being wiped.
    PickDone done = std::move(g_picker.on_done);
    g_picker = BuiltinPickerState{};
    if (done) done(path);
}

bool builtin_picker_matches(const char *path) {
    if (g_picker.patterns.empty()) return true;
    const std::string name = lower(fs::path(path ? path : "").filename().string());
    for (const std::string &pattern : g_picker.patterns) {
        const std::string p = lower(pattern);
        if (p.empty() || p == "*" || p == "*.*") return true;
        // Only a leading star is a wildcard: *.bin leaves the suffix .bin, which fits GAME.BIN
        // once both are in lower case; any other pattern must equal the whole name.
        if (p[0] == '*') {
            const std::string suffix = p.substr(1);
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

void builtin_picker_list(std::vector<PickerEntry> *out) {
    out->clear();
    std::error_code ec;
    fs::directory_iterator it(fs::path(g_picker.directory), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // The list is made again every frame, so an earlier message is kept instead of being
        // replaced at once.
        if (!g_picker.error[0]) set_error("Unable to open this folder.");
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry &e = *it;
        std::error_code type_ec;
        const bool link = e.is_symlink(type_ec);
        bool dir = false;
        if (!type_ec && !link) dir = e.is_directory(type_ec);
        else dir = fs::is_directory(fs::status(e.path(), type_ec));
        // An entry whose type cannot be read is left out, and the rest of the folder is still
        // listed.
        if (type_ec) continue;
        if (g_picker.kind == PickKind::Folder && !dir) continue;
        if (!dir && !builtin_picker_matches(e.path().c_str())) continue;
        out->push_back(PickerEntry{e.path(), dir});
    }
    std::sort(out->begin(), out->end(), [](const PickerEntry &a, const PickerEntry &b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return lower(a.path.filename().string()) < lower(b.path.filename().string());
    });
}

void builtin_picker_up(void) {
    const fs::path parent = fs::path(g_picker.directory).parent_path();
    // /roms/a leads to /roms; the parent of / is / itself, and a bare relative name has an empty
    // parent, so nothing happens.
    if (!parent.empty()) go_to(parent.string());
}

void builtin_picker_home(void) {
    if (const char *home = std::getenv("HOME")) go_to(home);
}

void builtin_picker_enter_folder(void) {
    // InputText has already put the typed path into directory, so this only sets or clears the
    // message.
    if (is_dir(g_picker.directory)) g_picker.error[0] = 0;
    else set_error("That folder does not exist or cannot be opened.");
}

// For a file the name field gets the full path, which is what the list compares to mark the
// selected row.
void builtin_picker_click(const PickerEntry &entry) {
    if (entry.is_dir) {
        go_to(entry.path.string());
    } else if (store_path(g_picker.name, entry.path.string())) {
        g_picker.error[0] = 0;
    }
}

void builtin_picker_set_name(const char *name) {
    if (store_path(g_picker.name, name ? name : "")) g_picker.overwrite_armed = false;
}

void builtin_picker_set_directory(const char *folder) { store_path(g_picker.directory, folder ? folder : ""); }

const char *builtin_picker_primary_label(void) {
    switch (g_picker.kind) {
    case PickKind::Folder: return "Use this folder";
    case PickKind::SaveFile: return g_picker.overwrite_armed ? "Overwrite" : "Save here";
    default: return "Use selected file";
    }
}

void builtin_picker_confirm(bool as_popup) {
    if (g_picker.kind == PickKind::Folder) {
        if (is_dir(g_picker.directory)) {
            // A copy, because finishing resets g_picker while the callback still needs the path.
            const std::string folder = g_picker.directory;
            finish_from_popup(folder.c_str(), as_popup);
        } else {
            set_error("Open an existing folder first.");
        }
        return;
    }
    if (g_picker.kind == PickKind::SaveFile) {
        // A name that ends in a slash has no file part and is refused like an empty one.
        if (!g_picker.name[0] || !fs::path(g_picker.name).has_filename()) {
            set_error("Type a file name to save as.");
            return;
        }
        const fs::path target = typed_path(g_picker.name);
        const fs::path parent = target.parent_path();
        if (!is_dir(parent.empty() ? std::string(g_picker.directory) : parent.string())) {
            set_error("That folder does not exist.");
            return;
        }
        struct stat st;
        // A target that stat cannot find is handed over at once. An existing one arms the
        // overwrite and returns, and the next press passes here because overwrite_armed is set.
        if (stat(target.c_str(), &st) != 0 || g_picker.overwrite_armed) {
            const std::string chosen = target.string();
            finish_from_popup(chosen.c_str(), as_popup);
            return;
        }
        g_picker.overwrite_armed = true;
        set_error("That file already exists. Press Overwrite to replace it.");
        return;
    }
    const std::string chosen = g_picker.name[0] ? typed_path(g_picker.name).string() : std::string();
    // The filters are applied again because a typed name need not come from the list: with *.bin,
    // an existing a.txt is refused. An empty name gives an empty path, which is_file rejects.
    if (is_file(chosen) && builtin_picker_matches(chosen.c_str())) {
        finish_from_popup(chosen.c_str(), as_popup);
        return;
    }
    if (g_picker.description.empty()) {
        set_error("Select an existing file of the right type.");
    } else {
        char text[sizeof g_picker.error];
        std::snprintf(text, sizeof text, "Select an existing file matching: %s", g_picker.description.c_str());
        copy_cut(g_picker.error, sizeof g_picker.error, text);
    }
}

void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherUiTheme *theme, bool as_popup) {
    (void)m;
    const LauncherUiTheme &t = *theme;
    ImGui::TextColored(v4(t.accent), "%s", g_picker.title);
    ImGui::TextColored(v4(t.text_dim), "%s", "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.description.empty()) ImGui::TextColored(v4(t.text_dim), "Showing: %s", g_picker.description.c_str());
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    const bool entered = ImGui::InputText("##builtin_picker_directory", g_picker.directory, sizeof g_picker.directory,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    lui_item_log_last("##builtin_picker_directory");
    if (entered) builtin_picker_enter_folder();
    if (lui_button("Up", ImVec2(82.0f, 30.0f))) builtin_picker_up();
    ImGui::SameLine();
    if (lui_button("Home", ImVec2(82.0f, 30.0f))) builtin_picker_home();

    std::vector<PickerEntry> entries;
    // Listed after the folder field and the Up and Home buttons, so a change of folder shows in
    // the same frame.
    builtin_picker_list(&entries);
    const PickerEntry *clicked = nullptr;
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), ImGuiChildFlags_Borders)) {
        for (const PickerEntry &e : entries) {
            const std::string full = e.path.string();
            // ImGui shows the part before ## and hashes the whole label, so the full path gives
            // each row its own ID.
            const std::string label = (e.is_dir ? "[Folder] " : "") + e.path.filename().string() + "##" + full;
            const bool selected = !e.is_dir && full == g_picker.name;
            if (lui_selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) clicked = &e;
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, unlike EndPopup below.
    ImGui::EndChild();
    // Acting on the click after the loop keeps the name that the rows compare against unchanged
    // while they are drawn.
    if (clicked) builtin_picker_click(*clicked);

    if (g_picker.kind != PickKind::Folder) {
        ImGui::TextUnformatted(g_picker.kind == PickKind::SaveFile ? "Save as" : "File");
        ImGui::SameLine();
        // Done once per request: asking for focus every frame would take it back from any other
        // field.
        if (g_picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_name = false;
        }
        ImGui::SetNextItemWidth(-1.0f);
        const bool edited = ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name);
        lui_item_log_last("##builtin_picker_selected");
        if (edited) g_picker.overwrite_armed = false;
    }
    if (g_picker.error[0]) ImGui::TextColored(v4(t.warn), "%s", g_picker.error);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (lui_button(builtin_picker_primary_label(), ImVec2(180.0f, 34.0f))) {
        builtin_picker_confirm(as_popup);
    }
    ImGui::SameLine();
    if (lui_button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f))) finish_from_popup(nullptr, as_popup);
}

void draw_builtin_picker_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    if (!g_picker.open || g_picker.inline_view) return;
    const char *id = "##builtin_picker_modal";
    // Opens the popup on the first frame of a request, and again if ImGui has closed it while
    // g_picker.open is still true.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_builtin_rom_picker_contents(m, theme, true);
        ImGui::EndPopup();
    }
}
