/* Instruction fetches where no code can be, as outside test programs make them: a jump into the
   scratchpad (which holds a NOP), onto the MDEC's data register through KSEG1, onto the
   interrupt status register and into KSEG2 (0xFFFFFFF0), and a call into the scratchpad holding
   a routine that would return at once (JR RA with a load of 0x77 into v0 behind it). The
   console answers each with a bus error on the fetch (exception code 6, EPC the target): the
   routine never runs. The program's handler records the exception and returns to the trial.
   The result block holds, per trial, the exception code and EPC minus the target, then v0
   after the call; pass when every trial took exactly one bus error and v0 is untouched. */
#include "cpu_guest.h"

void trial_jump(u32 target);
u32 trial_call(u32 target);
__asm__(".set push\n.set noreorder\n"
        ".globl trial_jump\ntrial_jump:\n"
        " la $t0, exc_resume\n la $t1, 1f\n sw $t1, 0($t0)\n jr $a0\n nop\n"
        "1: jr $ra\n nop\n"
        ".globl trial_call\ntrial_call:\n"
        " addiu $sp, $sp, -8\n sw $ra, 0($sp)\n"
        " la $t0, exc_resume\n la $t1, 2f\n sw $t1, 0($t0)\n li $v0, 0x11\n jalr $a0\n nop\n"
        "2: lw $ra, 0($sp)\n jr $ra\n addiu $sp, $sp, 8\n"
        ".set pop\n");

static int ok = 1;

static void check(u32 target, u32 before) {
    const u32 code = EXC_CODE(exc_record[0]), off = exc_record[1] - target;
    kit_result_push(code);
    kit_result_push(off);
    if (code != 6 || off != 0 || exc_record[3] != before + 1) ok = 0;
}

int main(void) {
    static const u32 targets[4] = {0x1F800000, 0xBF801820, 0x1F801070, 0xFFFFFFF0};
    volatile u32 *scratch = (volatile u32 *)0x1F800000;
    u32 v0;
    int i;
    kit_result_begin();
    exc_install();
    scratch[0] = 0;
    for (i = 0; i < 4; i++) {
        const u32 before = exc_record[3];
        trial_jump(targets[i]);
        check(targets[i], before);
    }
    scratch[0] = 0x03E00008;   /* jr $ra */
    scratch[1] = 0x24020077;   /* addiu $v0, $zero, 0x77 */
    {
        const u32 before = exc_record[3];
        v0 = trial_call(0x1F800000);
        check(0x1F800000, before);
    }
    kit_result_push(v0);
    if (v0 != 0x11) ok = 0;
    kit_result_end(ok);
    return 0;
}
