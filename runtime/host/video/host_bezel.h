// Bezel artwork at the game window's opening: the image a mod chose (g_mod_presentation), read
// beside the executable and handed to the OpenGL renderer, which draws it around the picture.
// The software presenter draws no bezel. Main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Larger files, or images wider or taller than this, are not loaded.
constexpr long kHostBezelMaxBytes = 64L * 1024 * 1024;
constexpr int kHostBezelMaxSide = 8192;

// The artwork at path (relative paths against the executable's folder) as RGBA rows; false for a
// missing, empty, undecodable or oversized file.
bool host_bezel_decode(const char *argv0, const std::string &path, std::vector<uint8_t> *rgba, int *width,
                       int *height);

// With a bezel path and an active OpenGL context: the artwork goes to the renderer with its line,
// or "psxzorvek: bezel artwork not loaded: <path>" and the renderer keeps what it had. 1 when
// artwork was handed over.
int host_bezel_apply(const char *argv0);
