// Free UDP ports for the netplay pages: a throw-away IPv4 socket bound to 0.0.0.0 and closed at
// once (the port is not reserved), and the "host:port" endpoint texts the pages keep.
#pragma once
#include <cstddef>

constexpr int kLauncherDefaultHostPort = 7777;

extern "C" {
// Nothing to start on this system; kept for the callers' shape. 0.
int zez_net_startup(void);
// 1 when a bind to the port succeeds now, 0 when it is taken or outside 1..65535.
int launcher_udp_port_available(int port);
// The first free port of base.. (at most span ports, never past 65535), or -1. A base outside
// 1..65535 starts at 7777; a span of 0 or less tries 32.
int launcher_udp_find_free_port(int base, int span);
// "0.0.0.0:<first free port of 7778..7809>": 0 written, -1 no port or no room (size under 16).
int launcher_udp_prepare_guest_bind(char *out, size_t size);
// The port after the last ':' (leading digits), or 7777 when there is none in 1..65535.
int launcher_endpoint_port(const char *endpoint);
// Rewrites the text as "<host>:<port>" (host at most 63 characters, empty becomes 0.0.0.0):
// 0 written, -1 refused (text left alone) or cut.
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);
}
