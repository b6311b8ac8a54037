// Stand-in for the netplay session's shutdown, boot-digest gate and player texts until netplay
// is built: no session ever runs, the digests never differ, and the texts are plain.
#include <cstdio>
#include <cstring>

#include "psx_netplay.h"

extern "C" {
void psx_netplay_shutdown(void) {}
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
}

const char *netplay_exit_reason_text(const char *reason) {
    if (!reason) return "";
    if (!std::strcmp(reason, "netplay_peer_disconnect")) return "The other player disconnected.";
    if (!std::strcmp(reason, "netplay_boot_mismatch")) return "The players' games started differently (BIOS or disc mismatch).";
    if (!std::strcmp(reason, "netplay_start_failed")) return "The netplay session could not start.";
    return "";
}

void netplay_start_failure_text(int code, int, const char *bind, const char *peer, int category, int,
                                const char *sys_text, char *out, size_t size) {
    if (!out || !size) return;
    switch (category) {
    case 0: std::snprintf(out, size, "netplay could not start (code %d)", code); break;
    case 1: std::snprintf(out, size, "the listen port %s is in use or not allowed", bind ? bind : ""); break;
    case 2: std::snprintf(out, size, "the listen address '%s' is not host:port", bind ? bind : ""); break;
    case 3: std::snprintf(out, size, "no network socket could be made%s%s", sys_text && *sys_text ? ": " : "", sys_text ? sys_text : ""); break;
    case 4: std::snprintf(out, size, "the peer address '%s' is not host:port", peer ? peer : ""); break;
    default: std::snprintf(out, size, "netplay could not start (code %d)", code); break;
    }
}
