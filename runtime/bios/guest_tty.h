// The guest's TTY output (BIOS putchar): the last 64 KiB in a ring, and every line (at most
// 256 characters, CR dropped) printed as "tty: ..." on standard error. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t { PSX_GUEST_TTY_RING = 65536, PSX_GUEST_TTY_LINE_MAX = 256 };

extern "C" {
void psx_guest_tty_putchar(unsigned ch);
// Copies the last min(size, 65536, total) bytes, oldest first, into buf (when given), stores
// the total ever written in *out_total (when given) and returns the count.
size_t psx_guest_tty_snapshot(uint8_t *buf, size_t size, uint64_t *out_total);
void psx_guest_tty_reset(void);
}
