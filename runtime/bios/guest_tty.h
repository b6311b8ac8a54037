// The guest's TTY output (BIOS putchar): the last 64 KiB in a ring (psx_bios_backend.h), and
// every line (at most 256 characters, CR dropped) printed as "tty: ..." on standard error. Main
// thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_bios_backend.h"

enum : uint32_t { PSX_GUEST_TTY_RING = 65536, PSX_GUEST_TTY_LINE_MAX = 256 };

extern "C" {
void psx_guest_tty_putchar(unsigned ch);
void psx_guest_tty_reset(void);
}
