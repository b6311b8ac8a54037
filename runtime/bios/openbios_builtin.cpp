// The built-in list of BIOS back ends. Stands in for the translator's output: this build has
// neither the translated OpenBIOS kernel tables nor its ROM, so the OpenBIOS back end carries
// the image's layout but no ROM identity and no kernel tables (psx_bios_backend_usable says 0).
#include "psx_bios_backend.h"
#include "psx_dispatch.h"

extern "C" {

const PsxBiosImage OpenBIOS_psx_bios_image = {
    0x500u,    // kbless_ram_lo
    0x4BA0u,   // kbless_ram_hi
    0x1E4D4u,  // kbless_rom_off
    0x30000u,  // shell_entry_phys
    0,         // deliver_event_ret
    PSX_BIOS_RETAIL_SIZE,
    0,         // crc32: no ROM ships with this build
    0,         // image_wordsum
    "",        // sha256
    "OPENBIOS",
    1,         // bundled
};

const PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &OpenBIOS_psx_bios_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, nullptr, 0,
};

const PsxBiosBackend *const psx_bios_builtin_registry[] = {&OpenBIOS_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;

}  // extern "C"
