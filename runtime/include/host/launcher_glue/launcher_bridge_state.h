// Room host/launcher_glue (runtime/host/launcher_glue): the host's side of the launcher, the
// values shared with it, the game record it shows, the disc verdict, the write-back of its answer
// and the regional front door. It
// uses the session, settings and services rooms, the BIOS and the disc room.
//
// Process-wide values shared between start-up, the launcher bridge and the launcher's BIOS
// and disc callbacks. Start-up sets the inputs from the game configuration and the launch
// mode; the verdicts write the outputs. Plain members: callers run one verification at a
// time (main thread, or the launcher's single job worker while no session runs).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct LauncherBridgeState {
    // Inputs.
    const char *argv0 = nullptr;  // program path for the executable folder; may be null
    std::string expected_serial;
    bool has_crc = false;
    uint32_t expected_crc = 0;
    bool netplay_available = false;
    // Outputs of the disc verdict.
    std::filesystem::path launcher_disc_path;
    std::string session_disc_fp;
    bool session_netplay_disc_ok = false;
};
extern LauncherBridgeState g_launcher_bridge;
