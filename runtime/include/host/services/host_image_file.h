// Image files the host shows (window icon, bezel artwork): read whole within a size cap, the
// header's dimensions checked, then decoded to 8-bit RGBA rows (width x 4 bytes each) with
// stb_image. Any thread; no state.
#pragma once
#include <cstdint>
#include <vector>

// False for a missing, unreadable, empty or undecodable file, one of more than max_bytes, or an
// image wider or taller than max_side pixels (refused before any pixel is decoded); the outputs
// are then untouched.
bool host_image_decode_file(const char *path, long max_bytes, int max_side, std::vector<uint8_t> *rgba, int *width,
                            int *height);
