// The dashboard page of the generic launcher (view 0 of a launcher without the themed screen).
#pragma once
#include "launcher_model.h"
#include "launcher_ui.h"

void draw_dashboard(LauncherModel *m, const LauncherUiTheme &theme, int window_width);
