// The comparison rule between a renderer's VRAM and the software rasteriser's (the oracle),
// with every enhancement off. Exact calls must match bit for bit; the allowance classes only
// where a float pipeline cannot give the rasteriser's integer result:
//   step     a colour one 5-bit step off per channel, the mask bit equal (Gouraud, shaded
//            lines, non-neutral modulation);
//   texel    a textured triangle's pixel from a neighbouring texel, on at most 1 % of its
//            pixels (at least one);
//   shift    a line pixel one off across the walk (rows of an x-major line, columns of a
//            y-major one), never at its ends;
//   feedback a textured primitive sampling where it draws (the renderer reads the texels
//            from before it; its area is not compared).
// Coverage is exact throughout: a pixel one side drew and the other did not fails, except a
// line's shift.
#pragma once
#include <cstdint>
#include <string>

#include "psx_gpu_stream.h"

struct VramTally {
    uint64_t calls[5];   // by GpuOpClass
    uint64_t step, texel, shift, feedback;
    uint64_t neighbour;   // whole-VRAM comparisons: a texel or line shift, told apart by no call
};

// Checks the renderer's VRAM (out) after one call against the software's (ref), both drawn
// from the same VRAM (before). "" when the call's class allows every difference, else why not.
std::string vram_check_call(const GpuOp &op, const uint16_t *before, const uint16_t *ref, const uint16_t *out,
                            VramTally *tally);

// Whole VRAM after a run: every differing word one step off, or equal (within a step) to one of
// the oracle's eight neighbours of that pixel (a texel or line shift). "" when all are.
std::string vram_check_dump(const uint16_t *ref, const uint16_t *out, VramTally *tally);

// The allowance table with its counts, one line per allowance.
std::string vram_tally_text(const VramTally &t);

// Largest per-channel difference of two words in 5-bit steps, 99 when their mask bits differ.
int vram_word_steps(uint16_t a, uint16_t b);
