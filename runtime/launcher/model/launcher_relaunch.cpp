// The path the last launcher run recorded for the relaunch.
#include "launcher_relaunch.h"

#include <cstdio>

namespace {
char g_last_relaunch_exe[512];
}  // namespace

void launcher_record_relaunch_exe(const char *path) {
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", path ? path : "");
}

int zorvek_launcher_relaunch_exe(char *out, size_t size) {
    if (!out || size == 0 || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(out, size, "%s", g_last_relaunch_exe);
    return 1;
}
