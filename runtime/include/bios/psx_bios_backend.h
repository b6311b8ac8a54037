// Room bios (runtime/bios): the BIOS back ends, their registry, call emulation, the interpreted
// retail back end, compiled BIOS modules and their builder, the PS-X EXE parser, the guest's TTY
// and the built-in kernel (kernel/, guest code). It uses the core and the platform.
//
// BIOS back ends: the registry (at most 8), the active back end and the retail images the
// system knows by CRC-32.
//
// A back end joins one ROM image's descriptor with the two entry points of the code that
// runs it and the kernel tables of the kernel-code guard. Back ends are static data of
// whoever provides them; the registry keeps pointers and never copies or frees them, and
// it never shrinks. Main thread (or the launcher's single worker while no session runs).
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_bios_dispatch.h"
#include "psx_bios_image.h"
#include "psx_native_guard.h"

extern "C" {

struct PsxBiosBackend {
    const PsxBiosImage *image;   // never null in a registered back end
    PsxDispatchSlot dispatch;
    PsxDispatchCallSlot dispatch_call;
    const PsxKernelBody *kernel_bodies;   // sorted by entry
    uint32_t kernel_body_count;
    const PsxKernelPatchRange *kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
};

enum : uint32_t {
    PSX_BIOS_REGISTRY_MAX = 8,
    PSX_BIOS_KNOWN_COUNT = 4,
    PSX_BIOS_RETAIL_SIZE = 524288,
};

struct PsxKnownBiosImage {
    const char *id;      // file-name stem, also the stem of the compiled module
    const char *label;   // model name shown to the user
    uint32_t crc32;
    uint32_t size;
};
extern const PsxKnownBiosImage psx_known_bios_images[PSX_BIOS_KNOWN_COUNT];

// The translator's built-in list (entries may be null).
extern const PsxBiosBackend *const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
// The translated OpenBIOS, the one entry of the built-in list.
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
extern const PsxBiosImage OpenBIOS_psx_bios_image;

// Registry, filled from slot 0 without gaps; seeded from the built-in list before main.
extern const PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern uint32_t psx_bios_registry_count;

// Active state: the back end, a by-value copy of its descriptor (psx_bios_image.h) and its
// kernel tables (psx_native_guard.h).
extern const PsxBiosBackend *psx_bios_active;

// 0 for null, an image-less back end or a full registry; 1 when appended or already there.
int psx_bios_register(const PsxBiosBackend *b);
uint32_t psx_bios_registry_seeded_count(void);
// First registered back end whose image_id equals the text exactly; null when none.
const PsxBiosBackend *psx_bios_find(const char *image_id);
// First registered back end of a bundled image; null in a build without translated BIOS.
const PsxBiosBackend *psx_bios_bundled(void);
// 1 when a registered back end has a retail (not bundled) image.
int psx_bios_has_selectable(void);
// Makes b active (descriptor and kernel tables copied, call emulation and boot skip off).
// 0 and no change for null or an image-less back end; registration is not checked.
int psx_bios_activate(const PsxBiosBackend *b);

// 1 when the back end can boot: it has both entry points and the identity of a ROM it runs
// (size and CRC-32). The built-in OpenBIOS back end of a build without its translated code
// and ROM is registered but not usable.
int psx_bios_backend_usable(const PsxBiosBackend *b);

// The known model with this CRC-32 when size is exactly 524288 bytes; null otherwise.
const PsxKnownBiosImage *psx_bios_known_image(uint32_t crc, uint32_t size);

// The guest's TTY output (BIOS putchar), the last 64 KiB kept. keep: one byte into the ring
// only, for a host that shows the text itself. snapshot: copies the last min(size, 65536,
// total) bytes, oldest first, into buf (when given), stores the total ever written in
// *out_total (when given) and returns the count.
void psx_guest_tty_keep(unsigned ch);
size_t psx_guest_tty_snapshot(uint8_t *buf, size_t size, uint64_t *out_total);

}  // extern "C"

// Tests only: empties the registry and the active state and seeds it again from the list
// (null: the built-in list).
void psx_bios_registry_test_reset(const PsxBiosBackend *const *builtin, uint32_t count);
