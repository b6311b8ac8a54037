// The match the launcher's netplay services agreed on, as the runtime host takes it over: the
// session BIOS the players settled, the lobby's ICE relay and the pending launch. Main thread.
#pragma once
#include <cstdint>

// The settled session BIOS: token "openbios" or "scph1001" (any other clears it), the retail
// image's CRC-32 kept only for "scph1001". Empty and 0 when none is settled.
void ae_np_set_session_bios_token(const char *token, uint32_t crc);
const char *ae_np_session_bios(void);
uint32_t ae_np_session_bios_crc(void);

// 1 when the launch record's host-relay flag runs over the lobby's prepared ICE connections.
int ae_np_launch_is_ice_hub(int host_relay);

// Forgets the pending launch after it was taken or abandoned; the user word is not read.
int ae_np_clear_launch_pending(void *user);
