/* A word whose effect on the console is not known (BC0F: what COP0's condition input reads is
   not documented) in the middle of straight-line code. The interpreter must not guess at it:
   the run stops with the word and the reason, and the runner ends with a failing status. */
#include "kit.h"

int main(void) {
    kit_result_begin();
    kit_result_push(1);
    __asm__ volatile(".word 0x41000000");
    kit_result_end(1);
    return 0;
}
