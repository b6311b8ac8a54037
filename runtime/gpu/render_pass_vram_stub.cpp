// Neutral stand-in for the render-pass runner's VRAM journal until render passes exist: no pass
// ever runs, so every write is free and nothing is backed up.
#include "render_pass_vram.h"

int render_pass_vram_policy(RenderPassJournal *, int, int, int, int, int, int, int, int *, int *, int *, int *) {
    return 0;
}
int render_pass_journal_count(const RenderPassJournal *) { return 0; }
int render_pass_journal_add(RenderPassJournal *, const uint16_t *, int, int, int, int, int) { return -1; }
int pass_make_color_fbo(int, int, int, int, unsigned *) { return 0; }
void pass_blit(unsigned, unsigned, int, int, int, int, int, int, unsigned) {}
