// The launcher's netplay services that put the player into a room and start its match, and
// what the runtime host takes over of the agreed match: the session BIOS the players settled,
// the lobby's ICE relay and the pending launch. The services take the callback table's user
// word first and ignore it. Launcher (main) thread.
#pragma once
#include <cstdint>

#include "zorvek_launcher_netplay.h"
#include "zorvek_launcher_records.h"

// Results: 0, -1 refused, -2 wrong password, -3 host not reachable, -4 no usable UDP port; an
// online room's are the lobby client's once it is reached. create's endpoint: 96 bytes in and
// out, the endpoint hosted on; join's: the session's local address, size bytes in and out.
int ae_np_create(void *user, const char *name, char *endpoint, const char *password,
                 const ZorvekLauncherCSettings *settings, int lan, int spare);
int ae_np_join(void *user, const char *lobby_id, const char *password, char *endpoint, int size);
int ae_np_leave(void *user);
int ae_np_in_lobby(void *user);
int ae_np_is_host(void *user);
int ae_np_lobby_max_slots(void *user);

// The host's start: 0 when sent, -1 otherwise. The launch, once the room gives it: pending,
// taken as the launcher's record (1 when filled; 0 for a null record or nothing to fill), and
// the outside front end's launch record ingested (0, or -1 with the reason in error).
int ae_np_request_start(void *user, const ZorvekLauncherCSettings *settings);
int ae_np_launch_pending(void *user);
int ae_np_fill_launch(void *user, ZorvekLauncherCNetplayLaunch *launch);
int ae_np_ingest_launch(void *user, const char *text, char *error, int size);

// The settled session BIOS: token "openbios" or "scph1001" (any other clears it), the retail
// image's CRC-32 kept only for "scph1001". Empty and 0 when none is settled.
void ae_np_set_session_bios_token(const char *token, uint32_t crc);
const char *ae_np_session_bios(void);
uint32_t ae_np_session_bios_crc(void);

// 1 when the launch record's host-relay flag runs over the lobby's prepared ICE connections.
int ae_np_launch_is_ice_hub(int host_relay);

// Forgets the pending launch after it was taken or abandoned; the user word is not read.
int ae_np_clear_launch_pending(void *user);
