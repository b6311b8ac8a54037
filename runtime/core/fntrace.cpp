// Game-start flag. Neutral stand-in for the function-entry trace until it exists: the flag is
// only set by whoever detects the start.
#include "fntrace.h"

namespace {
int s_game_started = 0;
}

int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_set_game_started(int started) { s_game_started = started ? 1 : 0; }
