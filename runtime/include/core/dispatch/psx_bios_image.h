// Descriptor of a BIOS ROM image, and the copy of the active back end's descriptor that the
// bus, the kernel-code guard, the call emulation and the debug server read.
#pragma once
#include <cstdint>

extern "C" {

struct PsxBiosImage {
    // "kbless": the kernel blessing's window, kernel code the ROM copies to RAM at boot.
    uint32_t kbless_ram_lo;       // physical start of the kernel RAM window filled from the ROM at boot
    uint32_t kbless_ram_hi;       // physical end (exclusive) of that window
    uint32_t kbless_rom_off;      // ROM offset of the bytes copied to kbless_ram_lo
    uint32_t shell_entry_phys;    // physical entry of the BIOS shell (boot menu, intro); 0 unknown
    uint32_t deliver_event_ret;   // return anchor of event handlers run by the emulated DeliverEvent; 0 none
    uint32_t size;                // image size in bytes
    uint32_t crc32;               // standard CRC-32 of the whole image
    uint32_t image_wordsum;       // wrap-around sum of the image's little-endian words
    const char *sha256;           // 64 lower-case hex digits
    const char *image_id;         // short name, e.g. "OPENBIOS"
    int32_t bundled;              // nonzero for the image that ships with the build
};

// Set by psx_bios_activate; all zero before the first activation.
extern PsxBiosImage psx_bios_image;

}  // extern "C"
