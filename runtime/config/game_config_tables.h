// Table readers of the game.toml loader, in the order the loader calls them.
#pragma once
#include "config_toml.h"
#include "game_config.h"

#include <string>

namespace PSXZorvekV4 {

// [netplay]; messages carry no path.
void game_read_netplay(const toml::value &doc, GameConfig &gc);

// [recompiler] with its patches, [video] offer_vulkan, [data_shards], the code-generation
// lists and [load_accel.vsync_query]. `exe_text` is the [game] exe (or rom) as written.
void game_read_translation(const toml::value &doc, const std::string &config_text, const std::string &exe_text,
                           GameConfig &gc);

// Graphics presets are gone; any top-level "quality" key refuses the file.
void game_refuse_quality(const toml::value &doc, const std::string &config_text);

// Reads every element of an array of hexadecimal strings, appending to out.
void game_read_hex_list(const toml::value &array, const std::string &field, std::vector<uint32_t> &out);

}  // namespace PSXZorvekV4
