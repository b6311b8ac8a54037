/*
 * Lays the linked-in kernel code at the start of a zero-filled image of retail BIOS size, built on
 * first use, and hands that image to the interpreter to get a backend. The same image serves to
 * recognise the built-in kernel by its bytes.
 */
#include "psx_kernel.h"

#include <cstring>

#include "kernel_abi.h"
#include "psx_bios_interp.h"
#include "psx_log.h"

extern "C" {
extern const uint8_t psx_kernel_code[];
extern const uint32_t psx_kernel_code_size;
}

namespace {
uint8_t s_rom[PSX_BIOS_RETAIL_SIZE];
bool s_made = false;
}  // namespace

extern "C" {

const uint8_t *psx_kernel_rom(void) {
    if (!s_made) {
        // Code reaching past the EXE offset is not copied at all, leaving the image zero;
        // psx_kernel_backend then returns null.
        const size_t n = psx_kernel_code_size <= KERNEL_ROM_EXE_OFFSET ? psx_kernel_code_size : 0;
        std::memcpy(s_rom, psx_kernel_code, n);
        s_made = true;
    }
    return s_rom;
}

int psx_kernel_is_builtin(const uint8_t *bytes, size_t size) {
    return bytes && size == PSX_BIOS_RETAIL_SIZE && std::memcmp(bytes, psx_kernel_rom(), size) == 0;
}

const PsxBiosBackend *psx_kernel_backend(void) {
    if (psx_kernel_code_size > KERNEL_ROM_EXE_OFFSET) return nullptr;
    char err[256];
    const PsxBiosBackend *b = psx_bios_interp_from_image(psx_kernel_rom(), PSX_BIOS_RETAIL_SIZE, "the built-in kernel",
                                                         err, sizeof err);
    if (!b) psx_log_warn("%s", err);
    return b;
}

}  // extern "C"
