// "launcher-window.ini": the launcher's logical size, beside the game's "config.ini".
#pragma once
#include <string>

constexpr int kLauncherDefaultWidth = 1100, kLauncherDefaultHeight = 880;

// The file's path for a "config.ini" path; "" when there is none (no or an empty config path,
// or a folder too long).
std::string launcher_window_file_path(const char *config_ini_path);
// The stored size, or the defaults when the file is missing or either value is invalid.
void launcher_window_file_read(const std::string &path, int *width, int *height);
// Publishes the size whole; 0 when the size is outside 200..16384 or the file cannot be written.
int launcher_window_file_write(const std::string &path, int width, int height);
