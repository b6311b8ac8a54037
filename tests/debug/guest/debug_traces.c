/* Guest for the trace-dump tests: prints a known text through the BIOS TTY, then takes VBlank
   interrupts and waits for each in a loop at a known pc, every other time on a second stack,
   which the call through a JALR at a known pc switches to (debug_traces_calls.S); every 32
   VBlanks it decodes one MDEC block through the ports. Dispatches land on the VBlank handler at every interrupt and on the
   loop where the handler returns. The result block holds the loop's, the handler's and the
   JALR's addresses for the host to arm its watches on. */
#include "kit.h"
#include "../../guest/mdec/mdec_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define I_MASK (*(volatile u32 *)0x1F801074)

extern char trace_wait_loop[], vblank_handler[], trace_call_site[];
void trace_install_vector(void);
void trace_call(void (*fn)(void));
void trace_wait(void);

/* One monochrome 8-bit block: its DC word 0, then the end of the block; the 64 pixels read back. */
static void mdec_one_block(void) {
    int i;
    MDEC_CTRL = 0x80000000u;
    MDEC_DATA = 0x28000001u;   /* decode, 8-bit, one parameter word */
    MDEC_DATA = 0xFE000000u;
    for (i = 0; i < 16; i++) (void)MDEC_DATA;
}

int main(void) {
    u32 n;
    kit_result_begin();
    kit_result_push((u32)trace_wait_loop);
    kit_result_push((u32)vblank_handler);
    kit_result_push((u32)trace_call_site);
    kit_puts("debug trace guest: text through the BIOS TTY, then VBlank interrupts\n");
    trace_install_vector();
    I_STAT = 0;
    I_MASK = 1;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u));   /* IEc | IM2 */
    kit_puts("debug guest ready\n");
    for (n = 0;; n++) {
        if (n & 1) trace_call(trace_wait);
        else trace_wait();
        if ((n & 31) == 0) mdec_one_block();
    }
    return 0;
}
