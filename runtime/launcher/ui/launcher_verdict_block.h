// The disc verdict block of the game panel and the setup wizard: the verdict line, the disc
// selection of a multi-disc set and the checklist of the disc check.
#pragma once
#include "launcher_model.h"
#include "launcher_ui.h"

struct VerdictLine {
    const char *text;
    int icon;  // 0 ok, 1 warn, 2 bad, 3 none
    int tone;  // 0 text_dim, 1 ok, 2 warn, 3 the fixed red of a failed check
};
// The line for the model's game file and verdict; free of ImGui.
VerdictLine verdict_line(const LauncherModel *m);
void draw_verdict_block(LauncherModel *m, const LauncherUiTheme &theme, float width);
