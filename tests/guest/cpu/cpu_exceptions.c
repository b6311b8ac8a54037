/* Words the console has no instruction for, as outside test programs use them: an unknown COP0
   operation (0x43E00000), a TLB operation (the console has no TLB), primary opcode 0x3F, and
   COP1 and SWC3 while SR enables no such coprocessor. Each sits alone in a routine called from
   here; the program's own handler records the exception and returns behind the word. The
   result block holds, per word, CAUSE's code and coprocessor fields and EPC minus the word's
   address; pass when each is the console's (reserved instruction 10, coprocessor unusable 11
   with the coprocessor's number) and the handler ran once per word. */
#include "cpu_guest.h"

void trial_cop0_function_0(void);
void trial_cop0_tlbp(void);
void trial_primary_3f(void);
void trial_cop1(void);
void trial_swc3(void);
__asm__(".set push\n.set noreorder\n"
        ".globl trial_cop0_function_0\ntrial_cop0_function_0: .word 0x43E00000\n jr $ra\n nop\n"
        ".globl trial_cop0_tlbp\ntrial_cop0_tlbp: .word 0x42000008\n jr $ra\n nop\n"
        ".globl trial_primary_3f\ntrial_primary_3f: .word 0xFC000000\n jr $ra\n nop\n"
        ".globl trial_cop1\ntrial_cop1: .word 0x44000000\n jr $ra\n nop\n"
        ".globl trial_swc3\ntrial_swc3: .word 0xEC000000\n jr $ra\n nop\n"
        ".set pop\n");

static int ok = 1;

static void trial(void (*fn)(void), u32 code, u32 cop) {
    u32 before = exc_record[3], cause, epc_off;
    fn();
    cause = exc_record[0];
    epc_off = exc_record[1] - (u32)fn;
    kit_result_push(EXC_CODE(cause) | EXC_COP(cause) << 8);
    kit_result_push(epc_off);
    if (EXC_CODE(cause) != code || EXC_COP(cause) != cop || epc_off != 0 || exc_record[3] != before + 1) ok = 0;
}

int main(void) {
    kit_result_begin();
    exc_install();
    trial(trial_cop0_function_0, 10, 0);
    trial(trial_cop0_tlbp, 10, 0);
    trial(trial_primary_3f, 10, 0);
    trial(trial_cop1, 11, 1);
    trial(trial_swc3, 11, 3);
    kit_result_end(ok);
    return 0;
}
