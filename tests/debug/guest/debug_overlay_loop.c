/* Guest for the execution-row tests: copies a small wait function (debug_overlay_fn.S) to
   0x800A0000 and calls it forever. VBlank interrupts, taken through a handler behind the
   exception vector, count the frames in FRAMES; the copied function waits in a loop for the next
   count, so the interrupts return into it, and counts its calls in CALLS. */
#include "kit.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define I_MASK (*(volatile u32 *)0x1F801074)
#define FRAMES (*(volatile u32 *)0x80180000)
#define CALLS (*(volatile u32 *)0x80180004)
#define OVERLAY ((volatile u32 *)0x800A0000)

extern const u32 overlay_fn_start[], overlay_fn_end[];
void overlay_install_vector(void);

int main(void) {
    const u32 *w;
    volatile u32 *to = OVERLAY;
    void (*wait_frame)(volatile u32 *, u32) = (void (*)(volatile u32 *, u32))0x800A0000;
    for (w = overlay_fn_start; w < overlay_fn_end; w++) *to++ = *w;
    FRAMES = 0;
    CALLS = 0;
    overlay_install_vector();
    I_STAT = 0;
    I_MASK = 1;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u)); /* IEc | IM2 */
    kit_puts("debug guest ready\n");
    for (;;) wait_frame(&FRAMES, FRAMES);
    return 0;
}
