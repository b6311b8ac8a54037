// The one boot path: machine reset and machine start. The program, psxrun, every test fixture
// and every benchmark boot through psx_machine_start; nothing else calls a module's init.
//
// psx_machine_reset returns every module with state to its power-on values, in a fixed order
// (memory, clock, interrupts, exceptions, then the device table in its order, then the
// dispatch-side state). psx_machine_start resets, loads the BIOS image, sizes RAM, sets the
// video standard and zeroes the CPU context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_device.h"

struct CPUState;

extern "C" {

struct PsxMachineConfig {
    const char *bios_path;             // a 524288-byte ROM file, or
    const uint8_t *bios_bytes;         // the image in memory (bios_size bytes)
    size_t bios_size;
    uint32_t ram_bytes;                // 0x200000 (0 means this) or 0x800000
    int pal;                           // video standard: 0 NTSC, 1 PAL
    const char *disc_path;             // the disc in the drive (cue, CHD or image); null: none
    // 1: the game-text range comes from the linked tables (none: every RAM page above the
    // kernel area is interpreted), as a session runs; 0: the dispatcher's default range.
    int text_from_tables;
    // The device list; null takes the default list (psx_machine_default_devices). Tests pass a
    // list with fake entries in place of real devices.
    const PsxDevice *const *devices;
    size_t device_count;
};

// The list a start without one takes, in catch-up order: the console's devices, installed by
// the layer that knows them (the list must outlive every start; null puts the core's own
// entries back: DMA, root counters and the VBlank timer).
void psx_machine_set_default_devices(const PsxDevice *const *devices, size_t count);
const PsxDevice *const *psx_machine_default_devices(size_t *count);

// The devices of the running machine (the list the last start installed).
const PsxDevice *const *psx_machine_devices(size_t *count);
// The entry named name, or null.
const PsxDevice *psx_machine_device(const char *name);
// The entry on the given DMA channel, with the index of its hook in *hook (null when none).
const PsxDevice *psx_machine_dma_device(int channel, int *hook);

void psx_machine_reset(void);
int psx_machine_start(const PsxMachineConfig *cfg, CPUState *ctx, char *err, size_t err_size);

// Frames: advanced once per VBlank by the core and zeroed by its reset; every trace, crash
// record and tag age reads the count here.
uint64_t psx_frame_count(void);
void psx_frame_advance(void);
void psx_frame_count_reset(void);
// Puts back a count kept with a snapshot (the self-check's replay starts from its own frame).
void psx_frame_count_set(uint64_t frames);
// The counter's address for the callback table of compiled BIOS modules, which read it.
const uint64_t *psx_frame_count_address(void);

}  // extern "C"
