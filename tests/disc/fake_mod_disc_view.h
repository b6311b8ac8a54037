// A settable mod disc view for the tests of this folder, registered as the drive's view table.
// Default: no extents, no patches, no CD-audio layout.
#pragma once
#include <cstdint>
#include <vector>

struct FakeModDiscView {
    uint32_t extent_start = 0, extent_count = 0;  // one appended data extent
    uint8_t extent_fill = 0;                      // byte every extent sector holds
    int patches = 0;                              // calls of the patch hook
    uint8_t patch_xor = 0;                        // xored into byte 0 of every patched sector
    std::vector<uint32_t> cdda_starts;            // [0] lead-out, [n] start of track n >= 2
    int cdda_count = 0;
    uint32_t cdda_remap_lba = 0;                  // reads below it are remapped to source 0
};

FakeModDiscView &fake_mod_disc_view();
// The fake reset and registered; psx_set_mod_disc_view(nullptr) returns to the plain image.
void fake_mod_disc_view_register();
