// What renderers ask of the render-pass runner before they write VRAM while a pass re-runs
// guest drawing: may the rectangle be written, must it be backed up first, and the backups
// themselves (a CPU copy in the journal, GPU copies in the entry's framebuffers).
#pragma once
#include <cstdint>

struct RenderPassJournal;

// Clips the rectangle to the vram_w x vram_h VRAM and answers 0 (write freely: empty, inside
// the pass rectangle or already journaled), 1 (journal it first) or 2 (refuse: journaling off
// or every entry used).
int render_pass_vram_policy(RenderPassJournal *journal, int pass_x, int pass_y, int pass_w, int pass_h, int vram_w,
                            int vram_h, int journaling, int *x, int *y, int *w, int *h);
int render_pass_journal_count(const RenderPassJournal *journal);
// Appends a copy of the rectangle of vram (row stride in pixels); the entry's index, or -1.
int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int stride, int x, int y, int w, int h);
// Writes every entry back, last first, and empties the journal (buffers kept).
void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int stride);
// Frees every buffer (renderer shutdown).
void render_pass_journal_free(RenderPassJournal *journal);
// The framebuffer of journal entry `entry`'s GPU backup: kind 0 scaled colour (RGBA8 with
// depth-stencil), kind 1 native raw words (R16UI), kind 2 native-wide rows (as kind 0); (re)made
// at w x h. 1 when complete.
int pass_make_color_fbo(int entry, int kind, int w, int h, unsigned *fbo);
// Nearest-filtered blit of a rectangle between framebuffers; mask: 0x4000 colour, 0x4400 colour
// and stencil.
void pass_blit(unsigned src_fbo, unsigned dst_fbo, int sx, int sy, int dx, int dy, int w, int h, unsigned mask);
