// The session's texts for the player: what an exit reason means, why a start failed, and when
// a boot-digest mismatch is final. Pure functions; nothing allocates.
#include <cstdio>
#include <cstring>

#include "psx_netplay.h"

namespace {

// Turns reason keys, start codes and system error numbers into sentences for the player. Exit
// reasons are an exact lookup in a fixed table. A start failure first splits the listen text and
// formats the system error, then picks a sentence by code and category, with failed binds sorted
// further by error number. The texts go into the caller's buffer through snprintf, which cuts a
// long one and still terminates it.
struct ExitReason {
    const char *key;
    const char *text;
};
const ExitReason kExitReasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

// The host's re-try of the bind: what failed.
enum StartError { kBindFailed = 1, kNotAddress = 2, kNoSocket = 3, kPeerUnusable = 4 };

// The listen text split at its last ":"; no colon or a host of 64 characters or more leaves
// both empty, an empty host reads "0.0.0.0".
void split_bind(const char *bind, char host[64], char port[64]) {
    // Cleared first, so that both early returns below leave valid empty strings.
    host[0] = port[0] = 0;
    // Splitting at the last colon keeps a host that itself contains colons whole; "host:7777"
    // gives n = 4 and the port "7777".
    const char *colon = std::strrchr(bind, ':');
    if (!colon) return;
    const size_t n = (size_t)(colon - bind);
    // At most 63 characters pass, which leaves room for the terminator in host.
    if (n >= 64) return;
    if (n == 0) std::strcpy(host, "0.0.0.0");
    else {
        std::memcpy(host, bind, n);
        host[n] = 0;
    }
    std::snprintf(port, 64, "%s", colon + 1);
}

// Rejects control characters, line breaks and bytes above 0x7E, so a system message in a local
// encoding never reaches the player's text. An empty text passes.
bool printable_ascii(const char *text) {
    for (const char *p = text; *p; ++p)
        if ((unsigned char)*p < 0x20 || (unsigned char)*p > 0x7E) return false;
    return true;
}

void system_error_part(int sys_errno, const char *sys_text, char out[112]) {
    const size_t n = sys_text ? std::strlen(sys_text) : 0;
    // The 80-character cap makes the longest result fit: 14 for the opening words, 11 for the
    // number, 2 for the separator, 80 for the text and 1 for the bracket are 108, plus the
    // terminator, within 112.
    if (n && n <= 80 && printable_ascii(sys_text))
        std::snprintf(out, 112, "(system error %d: %s)", sys_errno, sys_text);
    else
        std::snprintf(out, 112, "(system error %d)", sys_errno);
}

void bind_failure_text(int sys_errno, const char *host, const char *port, const char *sys_part, char *out,
                       size_t size) {
    // Each group gathers the numbers that different systems report for one failure, the five-digit
    // ones being Winsock's. The precisions in the formats bound the output: a port has at most
    // five digits and a dotted IPv4 address at most 15 characters.
    switch (sys_errno) {
    case 13:
    case 10013:
        std::snprintf(out, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does "
                      "not allow this port. Choose another port and start again.",
                      port, host, sys_errno);
        return;
    case 48:
    case 98:
    case 10048:
        std::snprintf(out, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                      "operating system holds that port. Choose another port and start again.",
                      port, host, sys_errno);
        return;
    case 49:
    case 99:
    case 10049:
        std::snprintf(out, size,
                      "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                      "computer's addresses. Check the listen address and start again.",
                      host, sys_errno);
        return;
    default:
        // No advice fits an unlisted number, so the system's own wording is shown when it passed
        // the filter.
        std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, sys_part);
    }
}

}  // namespace

const char *netplay_exit_reason_text(const char *reason) {
    if (!reason) return nullptr;
    for (const ExitReason &r : kExitReasons)
        if (!std::strcmp(reason, r.key)) return r.text;
    // An unknown key gives null like a null reason, so the caller must be ready for no text.
    return nullptr;
}

void netplay_start_failure_text(int code, int built_in, const char *bind, const char *peer, int category,
                                int sys_errno, const char *sys_text, char *out, size_t size) {
    if (!out || !size) return;
    out[0] = 0;
    // split_bind and the formats below need real strings, so null becomes empty.
    if (!bind) bind = "";
    if (!peer) peer = "";
    char host[64], port[64], sys_part[112];
    split_bind(bind, host, port);
    system_error_part(sys_errno, sys_text, sys_part);
    // Tested before the code, because without the library no other explanation applies.
    if (!built_in) {
        std::snprintf(out, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3 && category == kBindFailed) {
        bind_failure_text(sys_errno, host, port, sys_part, out, size);
    } else if (code == -3 && category == kNoSocket) {
        std::snprintf(out, size, "Netplay could not open a network socket %s.", sys_part);
    } else if (code == -3 && category == kNotAddress) {
        std::snprintf(out, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.", bind);
    } else if (code == -3 && category == kPeerUnusable) {
        std::snprintf(out, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      peer);
    } else if (code == -3) {
        // Catches code -3 with a category outside the four above, so it must come after them.
        std::snprintf(out, size, "Netplay could not start its connection on %.60s.", bind);
    } else if (code == -4) {
        std::snprintf(out, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, size, "Netplay could not start (code %d).", code);
    }
}

// Kept for the host's admission barrier, which ends a match whose boot digests stay apart.
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t limit_ms) {
    // A since_ms of 0 means that no mismatch is being timed. The unsigned difference survives a
    // wrap of the clock: from 0xFFFFFF00 to 0x00000100 it is 0x200, or 512 ms.
    return since_ms != 0 && (uint32_t)(now_ms - since_ms) >= limit_ms;
}
