/* GPUSTAT bit 15 against GP0(E1h) bit 11, as a GPU test program probes it: the bit reaches
   GPUSTAT only while GP1(09h) bit 0 allows it; GP1(00h) resets E1h but not GP1(09h). Each
   case sets E1h with and without bit 11 and records GPUSTAT bit 15 after each (10 values); pass
   when each is the console's. */
#include "gpu_guest.h"

static int ok = 1;

static void expect_bit15(u32 want) {
    const u32 got = (GPU_GP1 >> 15) & 1;
    kit_result_push(got);
    if (got != want) ok = 0;
}

static void both(u32 want_set) {
    gp0(0xE1000800);
    expect_bit15(want_set);
    gp0(0xE1000000);
    expect_bit15(0);
}

int main(void) {
    kit_result_begin();
    gp1(0x00000000);
    both(0);              /* power-on: not allowed */
    gp1(0x09000001);
    both(1);              /* allowed */
    gp0(0xE1000800);
    gp1(0x00000000);
    expect_bit15(0);      /* the reset clears E1h ... */
    gp0(0xE1000800);
    expect_bit15(1);      /* ... and keeps GP1(09h) */
    gp1(0x09000000);
    both(0);              /* forbidden again */
    gp1(0x49000001);
    both(1);              /* 49h is 09h */
    kit_result_end(ok);
    kit_exit(0);
}
