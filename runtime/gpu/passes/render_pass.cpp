// Neutral stand-in for render passes until they exist: no pass ever runs (the bus's render-pass
// hooks stay empty: reads are allowed and a store is dropped as "anything else").
#include "render_pass.h"
#include "render_pass_vram.h"

// Kept for render passes, which the bus's render-pass hooks will reach.
int render_pass_mmio_read_allowed(uint32_t, int) { return 1; }
int render_pass_store_to(RenderPassMemoryContext *, uint32_t, uint32_t, int) { return 5; }

// No render pass captures or replays projections yet: nothing captured, nothing to clear.
void psx_projection_reset_session(void) {}

// No pass is running, so a renderer's VRAM write is always free and nothing is backed up.
int render_pass_vram_policy(RenderPassJournal *, int, int, int, int, int, int, int, int *, int *, int *, int *) {
    return 0;
}
int render_pass_journal_count(const RenderPassJournal *) { return 0; }
int render_pass_journal_add(RenderPassJournal *, const uint16_t *, int, int, int, int, int) { return -1; }
int pass_make_color_fbo(int, int, int, int, unsigned *) { return 0; }
void pass_blit(unsigned, unsigned, int, int, int, int, int, int, unsigned) {}
