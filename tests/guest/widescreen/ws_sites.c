/* Widescreen sites: runs each site kind once (ws_sites_run.S) and the functions the automatic
 * cull and backdrop hooks take, and reports every result in the result block: 42 site results,
 * then 4 of the hooks.
 * Without widescreen they are the instructions' own results; widened, the evaluators'. */
#include "kit.h"

#define SITE_RESULTS 42
#define AUTO_RESULTS 4

void ws_sites_run(u32 *out);
void ws_auto_run(u32 *out);

#define GP1 (*(volatile u32 *)0x1F801814)

static u32 sites[SITE_RESULTS];
static u32 autos[AUTO_RESULTS];

int main(void) {
    int i;
    kit_result_begin();
    GP1 = 0x08000001; /* 320 x 240: the widening margin at 16:9 is 53 pixels a side */
    ws_sites_run(sites);
    ws_auto_run(autos);
    for (i = 0; i < SITE_RESULTS; i++) kit_result_push(sites[i]);
    for (i = 0; i < AUTO_RESULTS; i++) kit_result_push(autos[i]);
    kit_puts("ws_sites done\n");
    kit_result_end(1);
    kit_exit(0);
}
