/* Run by kernel_cdrom through Exec and LoadExec: prints its arguments, the kilobyte its stack
   started in and whether its bss came cleared, and returns 77h. */
#include "kcalls.h"

static unsigned s_bss[64];

int main(int a, int b) {
    unsigned sp, i, clear = 1;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    for (i = 0; i < 64; i++) clear &= s_bss[i] == 0;
    for (i = 0; i < 64; i++) s_bss[i] = 0xDEAD;
    printf("child %d %d stack %08x bss %u\n", a, b, (sp + 0x3FF) & ~0x3FFu, clear);
    return 0x77;
}
