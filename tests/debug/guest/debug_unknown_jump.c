/* Guest for the unknown-dispatch tests: calls an address in RAM where nothing was ever loaded or
   written (no code, and no word there the interpreter may take up), with a0 and a1 set to known
   values, then says whether it came back. */
#include "kit.h"

typedef void (*Hole)(u32, u32);

int main(void) {
    kit_puts("jumping\n");
    ((Hole)0x80008000u)(0x1234u, 0x5678u);
    kit_puts("returned\n");
    for (;;) {
    }
    return 0;
}
