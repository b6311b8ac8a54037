/* A widescreen scene: each frame a fill background, a row of objects projected by the GTE and
 * culled at the screen edges by ws_scene_cull.S, and a HUD bar at a fixed place. The objects
 * project to X = -40, 0, 40 ... 360: at 4:3 three are culled, widened none. The gameplay word
 * holds 1, but 0 (a menu over the same scene) in frames WS_SCENE_MENU_FROM..WS_SCENE_MENU_TO.
 * The result block holds frame, drawn, culled and the gameplay word; each frame prints them. */
#include "ws_gte.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define GPU_READ_STAT (*(volatile u32 *)0x1F801814)
#define WS_SCENE_OBJECTS 11
#define WS_SCENE_MENU_FROM 64
#define WS_SCENE_MENU_TO 127
#ifndef WS_SCENE_HUD
#define WS_SCENE_HUD(frame) rgb(240, 240, 240)
#endif
#ifndef WS_SCENE_START                  /* a variant's set-up before the first frame */
#define WS_SCENE_START()
#endif
#ifndef WS_SCENE_SHOWN_X                /* the X of the area shown while the next buffer is drawn */
#define WS_SCENE_SHOWN_X 0
#endif

int ws_scene_visible(int sx);

volatile u32 ws_scene_state = 1;   /* the gameplay word game.toml names */

/* Waits until the GPU takes a command, as the fill before would otherwise overrun the FIFO. */
static void gpu_ready(void) {
    while (!(GPU_READ_STAT & 0x04000000)) {
    }
}

static void rect(int x, int y, int w, int h, u32 colour) {
    gpu_ready();
    gp0(0x60000000 | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void show(u32 frame, u32 drawn, u32 culled) {
    KIT_RESULT->values[0] = frame;
    KIT_RESULT->values[1] = drawn;
    KIT_RESULT->values[2] = culled;
    KIT_RESULT->values[3] = ws_scene_state;
    KIT_RESULT->count = 4;
    kit_puts("frame ");
    kit_put_hex(frame);
    kit_puts(" drawn ");
    kit_put_hex(drawn);
    kit_puts(" culled ");
    kit_put_hex(culled);
    kit_puts(" state ");
    kit_put_hex(ws_scene_state);
    kit_putchar('\n');
    kit_result_end(1);   /* the frame's values are complete */
}

int main(void) {
    u32 frame;
    kit_result_begin();
    cop2_enable();
    gte_setup();
    gp1(0x00000000);
    gp1(0x08000001);                    /* 320 x 240 */
    gp1(0x06C60260);                    /* horizontal range */
    gp1(0x07046C10);                    /* vertical range */
    gp1(0x03000000);                    /* display on */
    WS_SCENE_START();
    for (frame = 0;; frame++) {
        const int top = (frame & 1) * 240;   /* drawn while the other buffer is shown */
        u32 drawn = 0, culled = 0;
        int i;
        ws_scene_state = frame >= WS_SCENE_MENU_FROM && frame <= WS_SCENE_MENU_TO ? 0 : 1;
        gpu_ready();
        gpu_draw_env(0, top, 319, top + 239, 0, top);
        gpu_ready();
        gpu_fill(0, top, 320, 240, rgb(16, 32, 64));
        for (i = 0; i < WS_SCENE_OBJECTS; i++) {
            const u32 sxy = project(-400 + 80 * i, 0);
            const int sx = (short)(sxy & 0xFFFF), sy = (short)(sxy >> 16);
            if (!ws_scene_visible(sx)) {
                culled++;
                continue;
            }
            rect(sx, sy - 8 + (i & 1) * 24, 16, 16, rgb(40 + 20 * i, 200 - 15 * i, 90));
            drawn++;
        }
        rect(8, 8, 64, 8, WS_SCENE_HUD(frame));   /* the HUD: no anchor, it keeps its 4:3 place */
        show(frame, drawn, culled);
        wait_vblank();
        gp1(0x05000000 | (u32)(WS_SCENE_SHOWN_X) | (u32)top << 10);
    }
}
