// What the lobby client keeps for the local player and offers to the lobby.
#pragma once
#include <string>

// Stores a text of exactly 64 hexadecimal digits in lower case; null, empty or any other text
// leaves the fingerprint empty.
void psx_lobby_set_disc_fp(const char *fingerprint);
const std::string &psx_lobby_disc_fp(void);

// The room and the connection: a rematch whose launcher closes leaves the room, then
// disconnects; any other end only disconnects.
void psx_lobby_leave(void);
void psx_lobby_disconnect(void);
