// Stand-in for the lobby client's connection until the lobby clients exist: no room is joined
// and no connection is open, so leaving and disconnecting have nothing to end.
#include "psx_lobby.h"

void psx_lobby_leave(void) {}
void psx_lobby_disconnect(void) {}
