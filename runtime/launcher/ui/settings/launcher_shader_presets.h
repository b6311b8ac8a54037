// The display panel's shader presets: the .glsl and .glslp files under "assets/shaders" beside
// the executable, each named from its path (crt/royale-fast.glslp is "Crt Royale Fast"), and the
// "Shader" row that chooses one, browses for any shader file, opens the folder or clears the
// choice. A chosen preset is stored as "assets/shaders/<path in the folder>", which asset finds
// from any working folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_ui.h"

struct ShaderPresetEntry {
    std::string name;
    std::string path;  // the file's full path, forward slashes
};

// The presets under root, sorted by name (bytes); folders and files whose name starts with "_"
// or "." are left out. A missing root gives none.
std::vector<ShaderPresetEntry> lui_shader_presets_in(const std::filesystem::path &root);
// The text stored for a preset: "assets/shaders/" and its path in root, else its full path.
std::string lui_shader_stored_path(const std::string &preset_path, const std::filesystem::path &root);
// Whether a stored path names the preset's file, as given (against the working folder) or
// resolved in the executable's folder base.
bool lui_shader_path_matches_in(const char *base, const std::string &preset_path, const char *stored);

void draw_shader_row(LauncherModel *m, const LauncherUiTheme &theme);
