// The NAT probe's command line (see znet_ice_nat_probe.h). Status 1 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "znet_ice_nat_probe.h"

int main(int argc, char **argv) {
    if (argc >= 4 && strcmp(argv[1], "world") == 0) return znet_ice_nat_world(argv[2], argc - 3, argv + 3, argv[0]);
    if (argc == 7 && strcmp(argv[1], "peer") == 0)
        return znet_ice_nat_peer(strcmp(argv[2], "offer") == 0, atoi(argv[3]), argv[4], (uint16_t)atoi(argv[5]), argv[6]);
    fprintf(stderr, "usage: %s world preserve|random SCENARIO... | peer offer|answer FD ADDRESS PORT SCENARIO\n", argv[0]);
    return 1;
}
