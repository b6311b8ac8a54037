/* Mod hooks: tg_probe of the test game (translated in the compiled run) and the functions of
   mods_hooks_run.S, where a plug-in module's hooks, its guest function and the title's sites
   act; every answer goes to the result block (mods_hooks.h). */
#include "kit.h"
#include "mods_hooks.h"

void mods_run(u32 *out, u32 *block);

static u32 out[MODS_RESULTS];
static u32 block[4] = {0, 0, 41, 99};

int main(void) {
    int i;
    kit_result_begin();
    mods_run(out, block);
    for (i = 0; i < MODS_RESULTS; i++) kit_result_push(out[i]);
    kit_puts("mods_hooks done\n");
    kit_result_end(1);
    kit_exit(0);
}
