// Inside the mod runtime: the player's disc image as bytes. The derived disc a plan mounts in
// place of it (built with the trusted xdelta3 decoder and kept in the mods' cache), the SHA-256
// of a stock byte range an overlay replaces, and the disc content digest. The plan installation
// calls them; false results carry a message in the system's words.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "mod_resolution.h"

namespace PSXZorvekV4 {

// True with `out` empty when the plan has no derived disc, else with `out` the image to mount
// (a cue sheet when the player's disc has more than one track). The cache is "cache" in
// mods_root; the source is the player's disc image (mod_runtime_set_measured_disc_path).
bool materialize_derived_disc(const std::filesystem::path &mods_root, const ModResolution &plan,
                              std::filesystem::path &out, std::string *error);
// The file a cue sheet's first FILE line names; any other image itself. Empty with a message.
std::filesystem::path raw_image_path(const std::filesystem::path &image, std::string *error);
// Lower-case SHA-256 text of a byte range of the player's image in the target's address space.
bool sha256_disc_range(const std::filesystem::path &stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string &sha256, std::string *error);
// The disc content digest, timed as the launch stage "disc_hash".
bool measured_disc_digest(const std::filesystem::path &disc, std::string &sha256, std::string *error);
// One argument quoted for the Windows command-line parser.
std::wstring quote_windows_argument(const std::wstring &argument);

// Test seams: the decoder's time limit in milliseconds (0: the default 600 s), and how many
// times a decoder was started.
void mod_derived_disc_set_timeout_for_tests(uint32_t timeout_ms);
uint64_t mod_derived_disc_decoder_runs_for_tests();

}  // namespace PSXZorvekV4
