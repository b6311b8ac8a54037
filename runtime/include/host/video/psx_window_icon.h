// The program's window icon "psxzorvek.png", found once per process in the package and decoded
// to RGBA. A missing or unreadable image is never an error: the window keeps its default icon.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// The cached icon path, empty when none was found; argv0 is used by the first call only.
const char *psx_window_icon_path(const char *argv0);

// The icon as 8-bit RGBA rows (width x 4 bytes each); false when there is none. The file is read
// only when it holds at most kPsxWindowIconMaxBytes, and decoded only up to kPsxWindowIconMaxSide
// pixels a side.
constexpr long kPsxWindowIconMaxBytes = 16L * 1024 * 1024;
constexpr int kPsxWindowIconMaxSide = 16384;

// Sets the icon on the window; nothing for a null window or when there is no usable image.
void psx_apply_window_icon(SDL_Window *window, const char *argv0);

// The steps of the two above: the search (uncached; empty when none) and the decoding of one file.
std::string psx_window_icon_find(const char *argv0);
bool psx_window_icon_decode_file(const char *path, std::vector<uint8_t> *rgba, int *width, int *height);
