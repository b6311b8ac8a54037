// Stands in for the drive's game-start notice until the drive uses it: nothing changes.
#include "fntrace_observers.h"

void cdrom_notify_game_started(void) {}
