/* What the movie-frames guest program and its host test agree on: eight 320 x 240 pictures,
   each a grid of 16 x 9 grey cells (columns of 20 pixels, rows cut at j * 240 / 9), shown for
   10 VBlanks each. Plain C, for the guest compiler and the host's. */
#ifndef FMV_HD_FRAMES_H
#define FMV_HD_FRAMES_H

#define FMV_FRAMES 8
#define FMV_VBLANKS_EACH 10
#define FMV_GRID_W 16
#define FMV_GRID_H 9

/* The 5-bit grey of cell (i, j) of picture k: a hash of its place, so no two pictures are near. */
static inline unsigned fmv_cell5(unsigned k, unsigned i, unsigned j) {
    unsigned x = (k * 4096u + j * 64u + i + 1u) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return x & 31u;
}

#endif
