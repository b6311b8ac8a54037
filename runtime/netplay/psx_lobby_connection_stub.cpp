// Stand-in for the lobby client's room until online rooms exist: no room is joined, so leaving
// has nothing to end.
#include "psx_lobby.h"

void psx_lobby_leave(void) {}
