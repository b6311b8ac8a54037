/* Text for the translator: Shift-JIS strings handed to routines in a0 alone and in a0 and a1,
   each copying what it was given into the result block, and a 16 x 8 image uploaded to VRAM
   at (320, 0). The result block at 0x80180000: the a0 copy at +0x00, the a0/a1 copies at +0x40
   and +0x80, each up to its terminator (zero, or FF FF), and 0x600D at +0xFC when done. */
#include "../gpu/gpu_guest.h"

#define RESULT ((volatile u8 *)0x80180000)

static const u8 s_greeting[] = {0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd, 0};   /* konnichiha */
static const u8 s_left[] = {0x83, 0x41, 0x83, 0x43, 0x83, 0x45, 0xFF, 0xFF};                      /* a i u, FF FF */
static const u8 s_right[] = {0x83, 0x4a, 0x83, 0x4c, 0x83, 0x4e, 0};                              /* ka ki ku */

/* Copies a text record and its terminator. */
static void __attribute__((noinline)) copy_record(const u8 *src, volatile u8 *dst) {
    int i = 0;
    for (;;) {
        u8 b = src[i];
        dst[i] = b;
        if (b == 0) return;
        if (b == 0xFF && src[i + 1] == 0xFF) {
            dst[i + 1] = 0xFF;
            return;
        }
        i++;
    }
}

void __attribute__((noinline)) show_message(const u8 *text) { copy_record(text, RESULT); }

void __attribute__((noinline)) show_pair(const u8 *left, const u8 *right) {
    copy_record(left, RESULT + 0x40);
    copy_record(right, RESULT + 0x80);
}

int main(void) {
    static u16 image[16 * 8];
    int i;
    for (i = 0; i < 16 * 8; i++) image[i] = (u16)(0x1000 + i);
    for (i = 0; i < 0x100; i++) RESULT[i] = 0xEE;
    gp1(0x00000000);
    gpu_upload(320, 0, 16, 8, image);
    show_message(s_greeting);
    show_pair(s_left, s_right);
    *(volatile u16 *)(RESULT + 0xFC) = 0x600D;
    kit_exit(0);
    return 0;
}
