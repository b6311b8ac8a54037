/* A wedged program of the kind outside test programs become when they go wrong: its exception
   handler calls the kit's A0 vector (puts of an empty text) with a misaligned return address,
   and then it raises an exception (a SYSCALL). The A0 handler returns through the bad address,
   the fetch raises an address error, and the handler runs again: the guest loops on address
   errors inside the exception for ever. The machine stays in the exception, so no VBlank is
   counted; only the runner's own limits can end the run. On its second entry, the first address
   error's, the handler prints one line: a test watching the output knows the guest is inside the
   loop from then on. */
#include "kit.h"

u32 wedged_entries;
const char wedged_line[] = "wedged: looping on address errors\n";

extern const u32 wedged_vector[4];
__asm__(".set push\n.set noreorder\n"
        ".globl wedged_vector\nwedged_vector:\n"
        " lui $k0, %hi(wedged_handler)\n addiu $k0, $k0, %lo(wedged_handler)\n jr $k0\n nop\n"
        "wedged_handler:\n"
        " lui $k0, %hi(wedged_entries)\n lw $k1, %lo(wedged_entries)($k0)\n nop\n"
        " addiu $k1, $k1, 1\n sw $k1, %lo(wedged_entries)($k0)\n li $k0, 2\n bne $k1, $k0, 1f\n nop\n"
        " lui $a0, %hi(wedged_line)\n jal kit_puts\n addiu $a0, $a0, %lo(wedged_line)\n"
        "1:\n"
        " la $a0, wedged_text\n li $t1, 0x3E\n li $ra, 0x80012341\n li $t2, 0xA0\n jr $t2\n nop\n"
        "wedged_text: .byte 0\n .align 2\n"
        ".set pop\n");

int main(void) {
    volatile u32 *vector = (volatile u32 *)0x80000080;
    int i;
    kit_result_begin();
    for (i = 0; i < 4; i++) vector[i] = wedged_vector[i];
    __asm__ volatile("li $a0, 0x40\n syscall\n" ::: "a0", "memory");
    kit_result_end(1);
    return 0;
}
