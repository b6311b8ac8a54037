/*
 * Feeds each guest character to a ring of recent output and to a line buffer printed when it ends
 * or fills up.
 */
#include "guest_tty.h"

#include <cstdio>
#include <cstring>

namespace {

uint8_t s_guest_tty_ring[PSX_GUEST_TTY_RING];
uint64_t s_guest_tty_total = 0;
char s_guest_tty_line[PSX_GUEST_TTY_LINE_MAX + 1];
uint32_t s_guest_tty_line_len = 0;

void print_line() {
    s_guest_tty_line[s_guest_tty_line_len] = 0;
    fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}

}  // namespace

extern "C" {

void psx_guest_tty_keep(unsigned ch) {
    s_guest_tty_ring[s_guest_tty_total & (PSX_GUEST_TTY_RING - 1)] = (uint8_t)ch;
    s_guest_tty_total++;
}

void psx_guest_tty_putchar(unsigned ch) {
    const uint8_t c = (uint8_t)ch;
    psx_guest_tty_keep(c);
    if (c == '\n') {
        print_line();
        return;
    }
    // Checked after the newline case, so exactly 256 characters and a newline print one line, not
    // an extra empty one.
    if (s_guest_tty_line_len >= PSX_GUEST_TTY_LINE_MAX) print_line();
    if (c != '\r') s_guest_tty_line[s_guest_tty_line_len++] = (char)c;
}

// Copies the newest bytes, oldest first: with a total of 70000 and size 100, bytes 69900 to 69999.
// A null buf still yields the count.
size_t psx_guest_tty_snapshot(uint8_t *buf, size_t size, uint64_t *out_total) {
    uint64_t n = s_guest_tty_total;
    if (n > PSX_GUEST_TTY_RING) n = PSX_GUEST_TTY_RING;
    if (n > size) n = size;
    if (buf) {
        uint64_t first = s_guest_tty_total - n;
        for (uint64_t i = 0; i < n; i++) buf[i] = s_guest_tty_ring[(first + i) & (PSX_GUEST_TTY_RING - 1)];
    }
    if (out_total) *out_total = s_guest_tty_total;
    return (size_t)n;
}

// An unfinished line is dropped unprinted; old ring bytes remain but the zero total hides them.
void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

}  // extern "C"
