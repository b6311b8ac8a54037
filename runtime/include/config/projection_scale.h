// The horizontal field-of-view scale of the title configuration's [video] fov_scale.
#pragma once
#include <filesystem>

// 1.0 without the key; on any error one line "psxzorvek: [video] fov_scale ignored (...)" and 1.0.
double psx_projection_scale_load_config(const std::filesystem::path &file);
