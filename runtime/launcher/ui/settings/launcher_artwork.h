// The cover images of a disc: the image files in "<artwork folder>/<disc serial>/", front cover
// first. Touches the file system; the game panel scans only when the serial changes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// Absolute paths of the folder's .png, .jpg, .jpeg and .tga files (any letter case) of at most
// 32 MiB, without symbolic links; empty for a key that is not 1..64 of [-._0-9A-Za-z] or starts
// with ".", and for a missing folder. Never throws.
std::vector<std::filesystem::path> scan(const std::filesystem::path &folder, const std::string &key);

}  // namespace launcher_artwork
