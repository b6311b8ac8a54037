// Prints what the netplay library sees of this machine's addresses, for tests that run it inside
// a network namespace: "default <address or none>", then one "<ip> <interface>" line per ranked
// address, then "count <n>". Exit status 1 when the enumeration fails.
#include <cstdio>

#include "znet_address.h"
#include "znet_address_rank.h"

int main() {
    const uint32_t route = znet_default_route_ipv4();
    if (route)
        printf("default %u.%u.%u.%u\n", route >> 24, (route >> 16) & 255, (route >> 8) & 255, route & 255);
    else
        printf("default none\n");
    ZNetIpv4Candidate list[32];
    const int n = znet_ipv4_enumerate(list, 32);
    if (n < 0) return 1;
    for (int i = 0; i < n && i < 32; i++) printf("%s %s\n", list[i].ip, list[i].interface_name);
    printf("count %d\n", n);
    return 0;
}
