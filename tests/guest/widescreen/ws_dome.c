/* Sky-dome call sites: the world point (100, 0, 0) projected from a dome call site and from a
 * plain one (ws_dome_run.S), both screen positions in the result block. Without widescreen
 * both are X 210 (160 + 100 / 2); squeezed for a wider display the plain one moves in, while
 * the dome keeps its width where game.toml names its call site. */
#include "kit.h"
#include "ws_gte.h"

void ws_dome_run(u32 *out);

static u32 sxy[2];

int main(void) {
    u32 v = xy(100, 0), z = 0;
    kit_result_begin();
    gp1(0x08000001); /* 320 x 240 */
    cop2_enable();
    gte_setup();
    __asm__ volatile("mtc2 %0, $0\n mtc2 %1, $1\n nop" ::"r"(v), "r"(z));
    ws_dome_run(sxy);
    kit_result_push(sxy[0]);
    kit_result_push(sxy[1]);
    kit_result_end(1);
    kit_exit(0);
}
