// The launcher's flat interface: the two verdict records its BIOS and disc fields show. The
// launcher zeroes nothing; the callbacks that fill them (ae_bios_verify, ae_disc_verify)
// clear the whole record first. Texts are always zero-terminated.
#pragma once
#include <cstdint>

extern "C" {

struct ZorvekLauncherCBiosVerify {
    int32_t usable;
    int32_t crc_warning;       // the CRC-32 is not that of the expected SCPH-1001 dump
    char message[160];
    int32_t needs_prepare;     // preparing or generating would make the image usable
    int32_t retail_in_use;     // not set by the verdict
};

enum : int32_t {
    ZORVEK_DISC_ACCEPTED = 1,
    ZORVEK_DISC_WARNING = 2,
    ZORVEK_DISC_REJECTED = 3,
};

struct ZorvekLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso_header_found;
    int32_t verdict;           // ZORVEK_DISC_*
    int32_t track_count;       // netplay only
    int32_t netplay_ok;
    char fingerprint[65];      // netplay only
    char message[160];
    int32_t handoff;           // another back end takes the disc over
};

}  // extern "C"
