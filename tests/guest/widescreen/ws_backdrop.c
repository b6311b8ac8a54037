/* A native-wide backdrop: each frame a fill, then a textured background (an orange square of
 * 120 x 120 at X 100), then the world as two shaded quads at X 20 and 260, whose first shaded
 * polygon ends the frame's background phase. With nw_phase_backdrop the background is drawn
 * stretched about the visible centre onto the wide surface; the quads keep their place. The
 * result block holds the frame number. */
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

/* A Gouraud-shaded quad of 16 x 16 at (x, y), one colour at every corner. */
static void shaded_quad(int x, int y, u32 colour) {
    gpu_ready();
    gp0(0x38000000 | colour);
    gp0(xy(x, y));
    gp0(colour);
    gp0(xy(x + 16, y));
    gp0(colour);
    gp0(xy(x, y + 16));
    gp0(colour);
    gp0(xy(x + 16, y + 16));
}

int main(void) {
    u32 frame;
    kit_result_begin();
    gp1(0x00000000);
    gp1(0x08000001);   /* 320 x 240 */
    gp1(0x06C60260);
    gp1(0x07046C10);
    gp1(0x03000000);
    gpu_ready();
    gpu_fill(640, 0, 128, 128, rgb(248, 128, 0));   /* the texture: 15-bit texels at VRAM X 640 */
    for (frame = 0;; frame++) {
        const int top = (frame & 1) * 240;   /* drawn while the other buffer is shown */
        gpu_ready();
        gpu_draw_env(0, top, 319, top + 239, 0, top);
        gp0(0xE100050A);   /* texture page X 640, 15-bit texels, drawing to the display allowed */
        gpu_ready();
        gpu_fill(0, top, 320, 240, rgb(16, 32, 64));
        gpu_ready();
        gp0(0x65000000);   /* raw textured rectangle */
        gp0(xy(100, 60));
        gp0(0);
        gp0(xy(120, 120));
        shaded_quad(20, 100, rgb(40, 220, 90));
        shaded_quad(260, 100, rgb(200, 40, 200));
        KIT_RESULT->values[0] = frame;
        KIT_RESULT->count = 1;
        kit_result_end(1);
        wait_vblank();
        gp1(0x05000000 | (u32)top << 10);
    }
}
