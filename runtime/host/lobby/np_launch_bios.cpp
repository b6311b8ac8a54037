// The session BIOS the players settled, remembered for the launch.
#include <cstdio>
#include <cstring>

#include "np_launch_internal.h"
#include "psx_netplay.h"

namespace {

// Holds one settled BIOS token and its CRC for the whole process, replaced together by the setter
// and read by the getters and the log line.
char s_session_bios[16];
uint32_t s_session_bios_crc;

}  // namespace

void ae_np_set_session_bios_token(const char *token, uint32_t crc) {
    s_session_bios[0] = 0;
    s_session_bios_crc = 0;
    // Both values are already cleared here, so a null or unlisted token leaves nothing settled.
    if (!token || (std::strcmp(token, "openbios") != 0 && std::strcmp(token, "scph1001") != 0)) return;
    std::snprintf(s_session_bios, sizeof s_session_bios, "%s", token);
    // An openbios token keeps CRC 0 whatever the caller passes.
    if (std::strcmp(token, "scph1001") == 0) s_session_bios_crc = crc;
}

const char *ae_np_session_bios(void) { return s_session_bios; }
uint32_t ae_np_session_bios_crc(void) { return s_session_bios_crc; }

void ae_np_log_settled_bios(const char *where) {
    // A scph1001 token without a CRC takes the shorter line, and an empty token is printed there
    // as openbios.
    if (std::strcmp(s_session_bios, "scph1001") == 0 && s_session_bios_crc) {
        char name[96];
        netplay_bios_describe_crc(s_session_bios_crc, name, sizeof name);
        std::printf("psxzorvek: %s settled session BIOS = %s (retail %s, crc %08x)\n", where, s_session_bios, name,
                    (unsigned)s_session_bios_crc);
    } else {
        std::printf("psxzorvek: %s settled session BIOS = %s\n", where, s_session_bios[0] ? s_session_bios : "openbios");
    }
    std::fflush(stdout);
}
