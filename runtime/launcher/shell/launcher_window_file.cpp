/*
 * Keeps the launcher's logical window size in a small text file between runs. The path is derived
 * from the config path, and an empty path makes reading yield the defaults and writing return 0.
 */
#include "launcher_window_file.h"

#include <cstdio>
#include <cstring>

#include "launcher_window_sizing.h"
#include "psx_atomic_file.h"

namespace {

constexpr const char *kFileName = "launcher-window.ini";
constexpr size_t kMaxPath = 1024;

}  // namespace

std::string launcher_window_file_path(const char *config_ini_path) {
    if (!config_ini_path || !config_ini_path[0]) return std::string();
    const char *slash = std::strrchr(config_ini_path, '/'), *back = std::strrchr(config_ini_path, '\\');
    const char *cut = slash > back ? slash : back;
    // The separator is kept: "/games/config.ini" gives 7 and thus "/games/launcher-window.ini",
    // while a bare "config.ini" gives 0 and a plain file name.
    const size_t dir = cut ? (size_t)(cut - config_ini_path) + 1 : 0;
    if (dir + 21 > kMaxPath) return std::string();
    return std::string(config_ini_path, dir) + kFileName;
}

void launcher_window_file_read(const std::string &path, int *width, int *height) {
    int w = 0, h = 0;
    if (FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            // A repeated key overrides the earlier one, even with an invalid value, which counts
            // as 0.
            if (!std::strncmp(line, "logical_width=", 14)) w = launcher_window_dimension(line + 14);
            else if (!std::strncmp(line, "logical_height=", 15)) h = launcher_window_dimension(line + 15);
        }
        std::fclose(f);
    }
    // One bad value discards both, so a stored width is never paired with a default height.
    if (!w || !h) {
        w = kLauncherDefaultWidth;
        h = kLauncherDefaultHeight;
    }
    *width = w;
    *height = h;
}

int launcher_window_file_write(const std::string &path, int width, int height) {
    // The same range as launcher_window_dimension accepts, so what is written can be read back.
    if (path.empty() || width < 200 || width > 16384 || height < 200 || height > 16384) return 0;
    char text[128];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    char err[256];
    return psx_atomic_write_file(path.c_str(), text, (size_t)n, err, sizeof err);
}
