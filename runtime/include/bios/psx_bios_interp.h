// The interpreted retail back end: a 524288-byte BIOS image run by the fallback interpreter
// through the built-in dispatcher. It stands in for a compiled module when no builder
// exists. Any image of that size is accepted; one whose CRC-32 is not a known model gets a
// warning. The back end is not registered (the registry holds compiled back ends); activate
// it with psx_bios_activate. Main thread.
//
// Its descriptor names the shell entry of the known models. A project-written ROM names its
// own shell entry and DeliverEvent return anchor in a descriptor block at
// PSX_BIOS_DESC_OFFSET: 8 bytes, then the two little-endian words. "ZVKBIOS1" is the kit's
// boot ROM ("KITROM"), "ZVKKERN1" a build of the built-in kernel ("KERNEL", bundled when it
// is byte for byte the one this program carries).
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_bios_backend.h"

enum : uint32_t {
    PSX_BIOS_DESC_OFFSET = 0x200,
    PSX_BIOS_DESC_SHELL = PSX_BIOS_DESC_OFFSET + 8,
    PSX_BIOS_DESC_DELIVER_RET = PSX_BIOS_DESC_OFFSET + 12,
    PSX_BIOS_INTERP_SLOTS = 8,
};
#define PSX_BIOS_DESC_MAGIC "ZVKBIOS1"
#define PSX_BIOS_KERNEL_MAGIC "ZVKKERN1"

extern "C" {
// Reads the file (refused before reading unless it is exactly 524288 bytes).
const PsxBiosBackend *psx_bios_interp_open(const char *bios_path, char *err, size_t err_size);
// The same for an image in memory; name is used in messages. The same image (by CRC-32 and
// SHA-256) gives the same back end again; at most 8 different images per process.
const PsxBiosBackend *psx_bios_interp_from_image(const uint8_t *bytes, size_t size, const char *name, char *err,
                                                 size_t err_size);
// 1 when b is one of the back ends made here (its ROM runs in the fallback interpreter).
int psx_bios_interp_runs(const PsxBiosBackend *b);
}
