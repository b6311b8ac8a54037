/* Guest for the status-command tests: unmasks VBlank and root counter 1 with a known target,
   keys on SPU voice 3 with a known pitch and start address, uploads one VRAM rectangle and reads
   another back, writes a known word at 0x80100000, then every frame draws one Gouraud quad and
   one triangle projected by the GTE (RTPT, the screen words stored into the packet with SWC2). */
#include "../../guest/gpu/gpu_guest.h"
#include "../../guest/spu/spu_guest.h"

#define T1_MODE   (*(volatile u32 *)0x1F801114)
#define T1_TARGET (*(volatile u32 *)0x1F801118)
#define KNOWN_WORD (*(volatile u32 *)0x80100000)

static u32 tri[4];   /* command, three vertices */

static void cop2_enable(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000;
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" ::"r"(sr));
}

/* Identity rotation, no translation but depth 1000, screen centre (160, 120), H 200. */
static void gte_setup(void) {
    u32 one = 4096, zero = 0, trz = 1000, ofx = 160 << 16, ofy = 120 << 16, h = 200;
    __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %0, $2\n ctc2 %1, $3\n ctc2 %0, $4\n nop"
                     ::"r"(one), "r"(zero));
    __asm__ volatile("ctc2 %0, $5\n ctc2 %0, $6\n ctc2 %1, $7\n ctc2 %2, $24\n ctc2 %3, $25\n ctc2 %4, $26\n nop"
                     ::"r"(zero), "r"(trz), "r"(ofx), "r"(ofy), "r"(h));
}

static void project_triangle(void) {
    const u32 v0 = xy(-100, -100), v1 = xy(100, -100), v2 = xy(0, 100), z = 0;
    __asm__ volatile("mtc2 %0, $0\n mtc2 %3, $1\n mtc2 %1, $2\n mtc2 %3, $3\n mtc2 %2, $4\n mtc2 %3, $5\n nop\n"
                     "cop2 0x0280030\n nop\n nop"
                     ::"r"(v0), "r"(v1), "r"(v2), "r"(z));
    __asm__ volatile("swc2 $12, 4(%0)\n swc2 $13, 8(%0)\n swc2 $14, 12(%0)" ::"r"(tri) : "memory");
}

static void draw_frame(void) {
    int i;
    gpu_fill(0, 0, 320, 240, 0);
    /* The Gouraud quad: colour and vertex four times. */
    gp0(0x38000000 | rgb(255, 0, 0));
    gp0(xy(10, 20));
    gp0(rgb(0, 255, 0));
    gp0(xy(110, 20));
    gp0(rgb(0, 0, 255));
    gp0(xy(10, 120));
    gp0(rgb(255, 255, 255));
    gp0(xy(110, 120));
    project_triangle();
    tri[0] = 0x20000000 | rgb(200, 200, 40);
    for (i = 0; i < 4; i++) gp0(tri[i]);
}

int main(void) {
    static const u16 pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int i;
    cop2_enable();
    gte_setup();
    gp1(0x00000000);
    gp1(0x03000000);
    gpu_draw_env(0, 0, 319, 239, 16, 8);

    /* Root counter 1 counts to 0x1234 and raises its interrupt there. */
    T1_TARGET = 0x1234;
    T1_MODE = 0x0058;   /* reset at target, IRQ at target, repeated */
    I_STAT = 0;
    I_MASK = 0x21;      /* VBlank and root counter 1 */

    SPU_CNT = 0x8000;
    SPU_VOICE(3, V_VOL_L) = 0x3FFF;
    SPU_VOICE(3, V_VOL_R) = 0x3FFF;
    SPU_VOICE(3, V_PITCH) = 0x1000;
    SPU_VOICE(3, V_START) = 0x0200;   /* byte address 0x1000 */
    SPU_VOICE(3, V_ADSR_LO) = 0x80FF;
    SPU_VOICE(3, V_ADSR_HI) = 0x1FC0;
    SPU_REG(0x1D88) = 1u << 3;

    gpu_upload(640, 0, 4, 4, pixels);
    gp0(0xC0000000);
    gp0(xy(640, 0));
    gp0(xy(4, 2));
    for (i = 0; i < 4; i++) (void)GPU_READ;
    KNOWN_WORD = 0x5EED1234u;

    kit_puts("debug guest ready\n");
    for (;;) {
        wait_vblanks(1);
        draw_frame();
    }
    return 0;
}
