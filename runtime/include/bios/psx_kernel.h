// The built-in kernel: this project's own BIOS kernel (the C and MIPS sources in
// runtime/bios/kernel, built with the mipsel cross compiler and embedded in the program). It
// runs on the interpreted back end and is the built-in BIOS when no retail image is chosen.
// Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_bios_backend.h"

extern "C" {

// The 524288-byte ROM image: the kernel, then zeros (an empty EXE slot: it boots the disc).
const uint8_t *psx_kernel_rom(void);
// 1 when bytes are exactly that image.
int psx_kernel_is_builtin(const uint8_t *bytes, size_t size);
// The interpreted back end of the image, bundled (it ships with the build); null only when
// the embedded code does not fit the ROM's kernel part (a broken build).
const PsxBiosBackend *psx_kernel_backend(void);

}  // extern "C"
