// Runs inside a test's namespace: "broadcast ADDRESS" publishes a LAN room on ADDRESS:7777 and
// listens for it on 0.0.0.0:48777; "ports" holds 7777..7808 and opens a host port on port 0.
// Prints what it saw; exits 0 when it saw what the test expects.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "znet_fake_clock.h"
#include "znet_host_relay.h"
#include "znet_lan_beacon.h"
#include "znet_platform.h"

namespace {

int broadcast(const char *address) {
    ZNetLanBeacon *pub = nullptr, *listener = nullptr;
    if (znet_lan_beacon_listen_open(&listener, 0) != 0 || znet_lan_beacon_publish_open(&pub, 0) != 0) {
        printf("open failed\n");
        return 1;
    }
    const std::string endpoint = std::string(address) + ":7777";
    if (znet_lan_beacon_publish_set(pub, "lan room", endpoint.c_str(), "detail") != 0) return 1;
    char found[64] = "";
    for (int i = 0; i < 300 && !found[0]; i++) {
        if (znet_lan_beacon_publish_tick(pub) != 0) printf("tick failed: %d\n", znet_os_last_error());
        znet_lan_beacon_listen_pump(listener);
        znet_lan_beacon_lookup(listener, "lan room", found, sizeof found);
        usleep(10000);
    }
    printf("found %s\n", found);
    znet_lan_beacon_close(&pub);
    znet_lan_beacon_close(&listener);
    return found[0] ? 0 : 1;
}

ZNetHostRelayStatus update(ZNetHostRelay *relay) {
    const ZNetHostRelayConfig c{1, 1, 0, nullptr, "127.0.0.1:9", nullptr, nullptr};
    znet_host_relay_update(relay, &c);
    ZNetHostRelayStatus s;
    znet_host_relay_status(relay, &s);
    return s;
}

int ports() {
    setenv("ZNET_HOST_RELAY_ENDPOINT", "198.51.100.20:7777", 1);
    std::vector<int> held;
    for (int port = 7777; port <= 7808; port++) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
            printf("cannot hold %d\n", port);
            return 1;
        }
        held.push_back(fd);
    }
    ZNetFakeClock clock;
    ZNetHostRelay *relay = znet_host_relay_create();
    ZNetHostRelayStatus s = update(relay);
    printf("message: %s\n", s.port_status.message);
    close(held[0]);
    clock.advance_ms(4999);
    s = update(relay);
    const bool waited = s.port_status.port == 0;
    clock.advance_ms(1);
    s = update(relay);
    if (waited && s.port_status.port == 7777) printf("retried after 5000 ms\n");
    znet_host_relay_destroy(&relay);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "broadcast") == 0) return broadcast(argv[2]);
    if (argc == 2 && strcmp(argv[1], "ports") == 0) return ports();
    fprintf(stderr, "usage: znet_reach_child broadcast ADDRESS | ports\n");
    return 2;
}
