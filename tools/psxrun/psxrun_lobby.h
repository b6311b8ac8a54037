// psxrun's online room: with --net-lobby URL the match is agreed in a room of that lobby through
// the launcher's netplay services (as the launcher drives them) before the machine starts, and
// the session starts from that launch: over the ICE connections the room completed when its
// relay runs over ICE, adopted by the session in this process.
#pragma once
#include <cstddef>
#include <string>

struct PsxRunNetplay;

struct PsxRunLobby {
    std::string url;           // --net-lobby URL
    std::string name;          // --net-lobby-name NAME: the display name
    std::string create, join;  // --net-lobby-create ROOM | --net-lobby-join ROOM
    int seats = 2;             // --net-lobby-seats N: the players a created room waits for
    int start_ice = -1;        // --net-lobby-start-ice N: guests on ICE before the host starts; -1 every guest
};

// Agrees the match in the room and fills net's start parameters from its launch; 0 with the
// reason in err (a launch the room refused gives its code).
int psxrun_lobby_agree(PsxRunNetplay *net, char *err, size_t err_size);
// Ends the lobby connection, if any, once the match is over.
void psxrun_lobby_close(void);
