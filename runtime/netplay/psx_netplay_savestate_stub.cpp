// Stand-in for the netplay session's synchronised save and load until it exists: no session
// ever runs, so a request is refused.
#include <cstdio>

#include "psx_netplay.h"

int psx_netplay_request_save(int slot) {
    std::printf("psx_netplay: synced save of slot %d refused (netplay is not in this build)\n", slot + 1);
    return 0;
}

int psx_netplay_request_load(int slot) {
    std::printf("psx_netplay: synced load of slot %d refused (netplay is not in this build)\n", slot + 1);
    return 0;
}
