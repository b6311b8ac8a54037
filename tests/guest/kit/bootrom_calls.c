/* A BIOS call the kit's boot ROM has no answer for: one line on the TTY that names it, then
   the exit port with KIT_EXIT_UNKNOWN_CALL, rather than a 0 the program would take for an
   answer. Programs that call the BIOS run on the built-in kernel. Runs from ROM on the
   program's stack: no data or bss. */
#include "kit_abi.h"

typedef unsigned int u32;

#define TTY  (*(volatile unsigned char *)KIT_TTY_PORT)
#define EXIT (*(volatile u32 *)KIT_EXIT_PORT)

static void say(const char *s) {
    while (*s) TTY = (unsigned char)*s++;
}

static void hex(u32 v, int digits) {
    while (digits--) TTY = (unsigned char)"0123456789ABCDEF"[(v >> (4 * digits)) & 15];
}

void kit_unknown_call(u32 table, u32 fn) __attribute__((noreturn));
void kit_unknown_call(u32 table, u32 fn) {
    say("kit: ");
    hex(table, 2);
    say(":");
    hex(fn, fn < 0x100 ? 2 : 8);
    say("h is not a kit call; a program that calls the BIOS runs on the built-in kernel\n");
    EXIT = KIT_EXIT_UNKNOWN_CALL;
    for (;;) {
    }
}
