/* A two-player split screen: each frame the left half (X 0..159) and then the right half
 * (X 160..319) are set up as draw areas of their own, each with its own offset, filled and
 * given a scene of rectangles, a flat quad and a shaded triangle in colours of its own. As a
 * netplay local view one half is drawn widened on its own. The result block holds the frame
 * number. */
#include "../gpu/gpu_guest.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define GPU_READ_STAT (*(volatile u32 *)0x1F801814)

static void gpu_ready(void) {
    while (!(GPU_READ_STAT & 0x04000000)) {
    }
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void rect(int x, int y, int w, int h, u32 colour) {
    gpu_ready();
    gp0(0x60000000 | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
}

/* One player's view, in coordinates relative to its half. */
static void half_scene(int left, int top, u32 back, u32 a, u32 b) {
    gpu_ready();
    gpu_draw_env(left, top, left + 159, top + 239, left, top);
    gpu_ready();
    gpu_fill(left, top, 160, 240, back);
    rect(8, 10, 40, 12, a);     /* a score bar near the half's left edge */
    rect(110, 10, 42, 12, b);   /* and one near its right edge */
    gpu_ready();
    gp0(0x28000000 | b);        /* the world: a flat quad */
    gp0(xy(40, 90));
    gp0(xy(120, 90));
    gp0(xy(40, 170));
    gp0(xy(120, 170));
    gpu_ready();
    gp0(0x30000000 | a);        /* and a shaded triangle */
    gp0(xy(20, 200));
    gp0(rgb(250, 250, 40));
    gp0(xy(140, 200));
    gp0(rgb(40, 250, 250));
    gp0(xy(80, 120));
}

int main(void) {
    u32 frame;
    kit_result_begin();
    gp1(0x00000000);
    gp1(0x08000001);   /* 320 x 240 */
    gp1(0x06C60260);
    gp1(0x07046C10);
    gp1(0x03000000);
    for (frame = 0;; frame++) {
        const int top = (frame & 1) * 240;   /* drawn while the other buffer is shown */
        half_scene(0, top, rgb(20, 40, 90), rgb(240, 200, 40), rgb(200, 60, 60));
        half_scene(160, top, rgb(30, 90, 30), rgb(80, 200, 240), rgb(230, 130, 20));
        KIT_RESULT->values[0] = frame;
        KIT_RESULT->count = 1;
        kit_result_end(1);
        wait_vblank();
        gp1(0x05000000 | (u32)top << 10);
    }
}
