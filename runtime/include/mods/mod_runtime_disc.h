// The mod runtime's private disc: the image it derived for the session (a cache copy carrying
// the mods' changes), mounted in place of the stock disc when not empty.
#pragma once
#include <cstdint>
#include <filesystem>

// A plug-in's disc-change provider: nonzero when the game wants the disc in *disc_number.
typedef int (*PsxModDiscRequestProvider)(int32_t *disc_number);
// Registers the provider, or clears it with null.
void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider);
// Asked once per frame: the provider's answer, with *disc_number set (0 without a provider).
int mod_runtime_disc_request(int32_t *disc_number);

namespace PSXZorvekV4 {

// Empty when no mod supplies a disc; emptied whenever the mod runtime is initialised again.
std::filesystem::path &mod_runtime_effective_disc_path();

}  // namespace PSXZorvekV4
