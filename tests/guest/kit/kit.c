/* Result block and small output helpers of the kit's programs. */
#include "kit.h"

void kit_result_begin(void) {
    KIT_RESULT->status = KIT_RESULT_RUNNING;
    KIT_RESULT->count = 0;
    KIT_RESULT->magic = KIT_RESULT_MAGIC;
}

void kit_result_push(u32 value) {
    u32 n = KIT_RESULT->count;
    if (n < KIT_RESULT_VALUES) {
        KIT_RESULT->values[n] = value;
        KIT_RESULT->count = n + 1;
    }
}

void kit_result_end(int pass) {
    KIT_RESULT->status = pass ? KIT_RESULT_PASS : KIT_RESULT_FAIL;
}

void kit_put_hex(u32 value) {
    static const char digits[] = "0123456789abcdef";
    int shift;
    for (shift = 28; shift >= 0; shift -= 4) kit_putchar(digits[(value >> shift) & 15]);
}
