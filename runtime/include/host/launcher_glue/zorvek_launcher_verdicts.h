// The launcher's flat interface: the verdict records its BIOS, disc and memory-card fields show.
// The callbacks that fill them (ae_bios_verify, ae_disc_verify, ae_memcard_inspect) clear the
// whole record first. Texts are always zero-terminated.
#pragma once
#include <cstdint>

extern "C" {

struct ZorvekLauncherCBiosVerify {
    int32_t usable;
    int32_t crc_mismatch;      // readable, but not the CRC-32 of the expected dump (the message names it)
    char message[160];
    int32_t needs_prepare;     // preparing or generating would make the image usable
    int32_t builtin;           // the built-in open BIOS is what runs
};

enum : int32_t {
    ZORVEK_DISC_ACCEPTED = 1,
    ZORVEK_DISC_WARNING = 2,
    ZORVEK_DISC_REJECTED = 3,
};

struct ZorvekLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;        // an ISO 9660 header was found
    int32_t verdict;           // ZORVEK_DISC_*
    int32_t track_count;       // netplay only
    int32_t netplay_ok;
    char fingerprint[65];      // netplay only
    char message[160];
    int32_t reserved_b;
    int32_t other_backend;     // another regional build of the program runs the disc
};

struct ZorvekLauncherCMemcard {
    int32_t valid;
    int32_t used_blocks;
    uint8_t block_used[15];
};

}  // extern "C"

static_assert(sizeof(ZorvekLauncherCDiscVerify) == 276, "disc verdict");
static_assert(sizeof(ZorvekLauncherCBiosVerify) == 176, "BIOS verdict");
static_assert(sizeof(ZorvekLauncherCMemcard) == 24, "memory-card summary");
