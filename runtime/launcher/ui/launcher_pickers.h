// Every file or folder the launcher asks for: one request record and one dispatcher that tries the
// desktop's dialog first and falls back to the launcher's own browser when there is none or it
// could not run. The browser's state is one record, drawn by the global picker modal or inside
// the setup wizard. UI thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_ui.h"

enum class PickKind : int32_t { OpenFile = 0, SaveFile = 1, Folder = 2 };

using PickDone = std::function<void(const char *path)>;  // null path: cancelled

struct PickRequest {
    PickKind kind = PickKind::OpenFile;
    std::string title;                  // "" the showing dialog's default
    std::vector<std::string> patterns;  // "*.cue", "*", "*.*"; empty: no filter
    std::string description;            // the filter's one-line name
    std::string start_path;             // a folder, or a file to pre-select (built-in browser)
    bool inline_view = false;           // the setup wizard draws the browser in its own window
    PickDone on_done;
};

// The outcome arrives through on_done: before the return for a desktop dialog, in a later frame
// for the built-in browser.
void ui_pick(LauncherModel *m, PickRequest request);
void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> patterns, const char *description,
                  PickDone on_done);
void ui_pick_folder(LauncherModel *m, const char *title, PickDone on_done);
// True for the rest of the process once a desktop dialog could not run.
bool ui_pick_native_failed(void);

// The model's recurring picks; a cancel leaves the model as it was. m may be null for the BIOS.
void request_bios_picker(LauncherModel *m, const char *title, bool inline_view);
PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns, int pattern_count,
                             const char *description, bool inline_view);
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int pattern_count,
                        const char *description, bool inline_view);
void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns,
                              int pattern_count, const char *description, bool inline_view);

// The built-in browser.
struct BuiltinPickerState {
    bool open = false;
    bool inline_view = false;
    bool focus_name = false;
    PickKind kind = PickKind::OpenFile;
    char title[96] = "Select file";
    char directory[1024] = "";
    char name[1024] = "";
    char error[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string description;
    PickDone on_done;
};

struct PickerEntry {
    std::filesystem::path path;
    bool is_dir;
};

const BuiltinPickerState &builtin_picker_state(void);
// Replaces a pending pick, whose completion is then never called. m may be null.
void open_builtin_picker(LauncherModel *m, PickRequest &&request);
// One frame of the browser in the current window; as_popup: it is the global picker modal, closed
// before a pick completes.
void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherUiTheme *theme, bool as_popup);
// The global picker modal while a pick is open and not drawn inline.
void draw_builtin_picker_modal(LauncherModel *m, const LauncherUiTheme *theme);
// Closes the browser, then calls the completion (null: cancelled), which may open another pick.
void builtin_picker_finish(const char *path);
bool builtin_picker_matches(const char *path);

// The browser's actions, as its controls perform them.
// The folder's entries, folders first, by name ignoring ASCII case; sets the error when the folder
// cannot be opened.
void builtin_picker_list(std::vector<PickerEntry> *out);
void builtin_picker_up(void);
void builtin_picker_home(void);
void builtin_picker_enter_folder(void);                // Enter in the folder field
void builtin_picker_click(const PickerEntry &entry);   // a row
void builtin_picker_set_name(const char *name);        // an edit of the file field
void builtin_picker_set_directory(const char *folder); // an edit of the folder field
void builtin_picker_confirm(bool as_popup);            // the primary button
// The primary button's label for the current kind and state.
const char *builtin_picker_primary_label(void);
