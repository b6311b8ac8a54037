/* Commands this GPU does not know, sent as outside programs send them: GP1(20h) (the VRAM size
   of arcade boards) and GP1(0Bh), and the GP0 words F0h and F5h, through the ports and
   inside a DMA block. None of them may stop the run: after them the program fills a rectangle,
   reads a pixel of it back and asks the GPU its version. The result block holds the pixel and
   the version. */
#include "gpu_guest.h"

static u32 block[8];

static u32 read_pixel(int x, int y) {
    gp1(0x04000000);
    gp0(0xC0000000);
    gp0(xy(x, y));
    gp0(xy(1, 1));
    return GPU_READ & 0xFFFF;
}

int main(void) {
    u32 pixel, version;
    kit_result_begin();
    gp1(0x00000000);
    gp1(0x20000504);
    gp1(0x0B000000);
    gpu_draw_env(0, 0, 1023, 511, 0, 0);
    gp0(0xF5000000);
    /* In a DMA block: an unknown word, then a fill of 16 x 8 at (32, 32). */
    block[0] = 0xF0000000;
    block[1] = 0x02000000 | rgb(0xF8, 0x00, 0x80);
    block[2] = xy(32, 32);
    block[3] = xy(16, 8);
    dma2_block(block, 1, 4);
    pixel = read_pixel(40, 36);
    gp1(0x10000007);
    version = GPU_READ;
    kit_result_push(pixel);
    kit_result_push(version);
    kit_result_end(pixel == c15(31, 0, 16) && version == 2);
    kit_exit(0);
}
