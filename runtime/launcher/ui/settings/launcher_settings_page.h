// The settings page (view 1): the panels of the system's settings list in one or two columns,
// and the display panel's rows. The control widths of every settings row come from here.
#pragma once
#include "launcher_model.h"
#include "launcher_ui.h"

// Whether the last settings frame used two columns (true before the first).
bool lui_settings_two_col(void);

// Raises *widest to the translated label's width when that is wider.
void settings_measure_label(const char *label, float *widest);
// The width of a control showing content_w wide texts on the row of label.
float settings_fit_w(const char *label, const LauncherUiTheme &theme, float content_w, bool with_arrow);
// The same over every label a cycle control can show.
float settings_cycle_w(const LauncherModel *m, const char *label, const LauncherUiTheme &theme,
                       void (*cycle_fn)(LauncherModel *), const char *(*label_fn)(const LauncherModel *));
// A labelled cycle button (30 high) under the id scope; true when clicked (the cycle ran).
bool settings_cycle_row(LauncherModel *m, const LauncherUiTheme &theme, const char *label, const char *scope,
                        void (*cycle_fn)(LauncherModel *), const char *(*label_fn)(const LauncherModel *));

// On the current line at spacing 14: folder (or the translated empty text) shortened from the left
// in text_dim, then a "Browse" button (78 x 30, under the id scope) at the right edge that picks a
// folder titled title and hands a chosen one to set.
void settings_folder_browse(LauncherModel *m, const LauncherUiTheme &theme, const char *folder, const char *empty,
                            const char *scope, const char *title, void (*set)(LauncherModel *, const char *));

void draw_display_controls(LauncherModel *m, const LauncherUiTheme &theme);
