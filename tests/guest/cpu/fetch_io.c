/* Instruction fetches from I/O space, as outside test programs make them: a jump into the
   scratchpad (which holds a NOP), onto the MDEC's data register through KSEG1 and onto the
   interrupt status register. The console answers each with a bus error on the fetch (exception
   code 6, EPC the jump's target); the program's handler records it and returns to the trial.
   The result block holds, per jump, the exception code and EPC minus the target; pass when
   every jump took exactly one bus error. */
#include "cpu_guest.h"

void trial_jump(u32 target);
__asm__(".set push\n.set noreorder\n"
        ".globl trial_jump\ntrial_jump:\n"
        " la $t0, exc_resume\n la $t1, 1f\n sw $t1, 0($t0)\n jr $a0\n nop\n"
        "1: jr $ra\n nop\n"
        ".set pop\n");

int main(void) {
    static const u32 targets[3] = {0x1F800000, 0xBF801820, 0x1F801070};
    int i, ok = 1;
    kit_result_begin();
    exc_install();
    *(volatile u32 *)0x1F800000 = 0;
    for (i = 0; i < 3; i++) {
        u32 before = exc_record[3], code, off;
        trial_jump(targets[i]);
        code = EXC_CODE(exc_record[0]);
        off = exc_record[1] - targets[i];
        kit_result_push(code);
        kit_result_push(off);
        if (code != 6 || off != 0 || exc_record[3] != before + 1) ok = 0;
    }
    kit_result_end(ok);
    return 0;
}
