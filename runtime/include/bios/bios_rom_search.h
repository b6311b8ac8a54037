// A BIOS ROM file named by its model: the model token of a file name, and the file a name or
// folder stands for. Any thread.
#pragma once
#include <filesystem>
#include <string>

namespace PSXZorvekV4 {

// Stem of the file name, the part after its last '-', upper-cased: SCPH-1001.bin -> 1001.
std::string bios_model_token(const std::filesystem::path &p);
// The ROM meant by p: p when it exists as a file, else a .bin/.rom with p's model token beside
// it or in its "bios" folder, else p unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path &p);

}  // namespace PSXZorvekV4
