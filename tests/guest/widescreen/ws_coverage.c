/* Backdrop coverage of a native-wide frame: each frame a background of 16 x 16 textured sprites,
 * then four flat triangles that overhang the 4:3 screen's left edge (a world reaching past its
 * edges). The background spans X WS_COVERAGE_LEFT .. WS_COVERAGE_RIGHT: from -64 to 384 it also
 * fills the margins a 16:9 picture reveals, from 0 to 320 it stops at the 4:3 edges. The
 * gameplay word game.toml names is 1; the result block holds the frame number. */
#include "../gpu/gpu_guest.h"

#ifndef WS_COVERAGE_LEFT
#define WS_COVERAGE_LEFT -64
#define WS_COVERAGE_RIGHT 384
#endif

#define I_STAT (*(volatile u32 *)0x1F801070)
#define GPU_READ_STAT (*(volatile u32 *)0x1F801814)

volatile u32 ws_coverage_state = 1;   /* the gameplay word game.toml names */

static void gpu_ready(void) {
    while (!(GPU_READ_STAT & 0x04000000)) {
    }
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

int main(void) {
    u32 frame;
    int x, y, k;
    kit_result_begin();
    gp1(0x00000000);
    gp1(0x08000001);   /* 320 x 240 */
    gp1(0x06C60260);
    gp1(0x07046C10);
    gp1(0x03000000);
    gpu_ready();
    gpu_fill(640, 0, 64, 64, rgb(120, 80, 40));   /* the texture: 15-bit texels at VRAM X 640 */
    gpu_ready();
    gpu_draw_env(0, 0, 319, 239, 0, 0);
    for (frame = 0;; frame++) {
        gp0(0xE100050A);   /* texture page X 640, 15-bit texels */
        for (y = 0; y < 240; y += 16)
            for (x = WS_COVERAGE_LEFT; x < WS_COVERAGE_RIGHT; x += 16) {
                gpu_ready();
                gp0(0x7D000000);   /* raw textured 16 x 16 sprite */
                gp0(xy(x, y));
                gp0(0);
            }
        for (k = 0; k < 4; k++) {
            gpu_ready();
            gp0(0x20000000 | rgb(40, 220, 90));   /* flat triangle */
            gp0(xy(-60, 40 + 40 * k));
            gp0(xy(-30, 40 + 40 * k));
            gp0(xy(-45, 60 + 40 * k));
        }
        KIT_RESULT->values[0] = frame;
        KIT_RESULT->count = 1;
        kit_result_end(1);
        wait_vblank();
    }
}
