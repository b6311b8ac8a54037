// The NAT probe of the ICE tests: two agents behind routers that masquerade, each in a network
// namespace of its own, and coturn's turnserver (STUN and TURN) in a third, on 10.77.x.0/24.
//   znet_ice_nat_probe world preserve|random SCENARIO...   (run under `unshare -rnm`)
//   znet_ice_nat_probe peer offer|answer FD STUN_ADDRESS PORT SCENARIO   (run by the world)
// The world prints "<scenario> <A|B> state=<n> path=<type> samples=<n>" per side and scenario;
// status 77 with "skip: <why>" when the namespaces cannot be made here.
#pragma once
#include <cstdint>
#include <string>

// Scenarios: agents with STUN alone, agents with STUN and TURN, round-trip probes with both,
// two-seat netplay sessions with both (samples: the ticks each admitted).
constexpr const char *kZNetNatStun = "stun";
constexpr const char *kZNetNatTurn = "turn";
constexpr const char *kZNetNatRtt = "rtt";
constexpr const char *kZNetNatSession = "session";
constexpr unsigned kZNetNatSessionTicks = 300;

constexpr const char *kZNetNatAddressA = "10.77.1.2";   // behind router A
constexpr const char *kZNetNatAddressB = "10.77.2.2";   // behind router B
constexpr const char *kZNetNatServer = "10.77.0.1";     // turnserver, on the routers' shared net
constexpr int kZNetNatSkip = 77;
constexpr int kZNetNatPeerLimitMs = 12000;

int znet_ice_nat_peer(bool offer, int fd, const char *stun, uint16_t port, const std::string &scenario);
int znet_ice_nat_session_peer(bool offer, int fd, const char *server, uint16_t port);
int znet_ice_nat_world(const std::string &masquerade, int scenario_count, char **scenarios, const char *self);
