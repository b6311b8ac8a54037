// The desktop's file dialogs for the launcher's pages: open, save and folder pickers with a
// title, filter patterns and a description, and the check that a chosen file matches the
// filter. Only when a dialog tool is installed, a display is set and the run is not headless;
// otherwise the pages use their own picker. Launcher thread; every dialog blocks.
//
// The "try" forms answer 1 chosen (copied whole into out), 0 cancelled or refused (out is ""),
// -1 could not run (no buffer, or the tool did not start or ended with neither 0 nor 1); the
// plain forms 1 or 0. Patterns reach the dialog only when made of "*", "."
// letters and digits.
#pragma once
#include <cstddef>

extern "C" {
int launcher_native_file_picker_available(void);
int launcher_pick_rom(char *out, size_t size);
int launcher_try_pick_folder(const char *title, char *out, size_t size);
int launcher_try_pick_folder_in(const char *title, const char *start_folder, char *out, size_t size);
int launcher_pick_folder(const char *title, char *out, size_t size);
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *out, size_t size);
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                       size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                                char *out, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                            char *out, size_t size);
// With ZORVEK_UI_PICKER_SELFTEST set (not "0" or "false"): one game-file dialog and three
// "[picker-selftest]" lines on standard output; 1 when it ran.
int launcher_file_picker_selftest(void);
// Whether a pattern reaches a dialog: made of "*", "." letters and digits only.
int launcher_file_pattern_safe(const char *pattern);
// Whether a chosen file's extension is one the patterns accept ("*" and "*.*" accept all).
int launcher_file_matches_patterns(const char *path, const char *const *patterns, int count);
}
