// Descriptor of the active BIOS image as the bus reads it.
#pragma once
#include <cstdint>

struct PsxBiosImage {
    uint32_t bless_start;   // kernel-bless window start (physical RAM address)
    uint32_t bless_end;
    uint32_t rom_offset;    // ROM offset holding the window's bytes
    uint32_t crc32;         // CRC-32 of the image
};

extern "C" {
extern PsxBiosImage psx_bios_image;
}
