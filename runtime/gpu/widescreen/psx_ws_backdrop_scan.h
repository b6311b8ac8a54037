// The parallax-backdrop recogniser of the interpreter's widescreen hooks: in a window of guest
// code words it finds a camera coordinate loaded from the scratchpad (0x1F800176), divided
// through the 0x66666667 reciprocal, whose quotient feeds two ADDIU/ADDI with different
// immediates, and gives each of the two sites its side (1 or 2) and step. Pure functions of
// the words they are given.
#pragma once
#include <cstdint>

extern "C" {
// Kind of the instruction at target (0 none, 1 or 2) and its step; words[i] is the word at
// start + 4 i.
int psx_ws_backdrop_kind_at(const uint32_t *words, int count, uint32_t start, uint32_t target, int *step);
// The value of register reg before instruction n, walking back to lowest; 0 when undetermined.
int psx_ws_bd_constant(const uint32_t *words, int n, int lowest, int reg, int depth, uint32_t *value);
// 1 when register reg before instruction n derives from a camera load, within step_limit writers.
int psx_ws_bd_camera(const uint32_t *words, int n, int lowest, int reg, int step_limit);
}
