// Function-entry trace: game-start detection.
#pragma once

extern "C" {
int fntrace_is_game_started(void);
void fntrace_set_game_started(int started);
}
