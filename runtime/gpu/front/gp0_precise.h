// Per-triangle preparation of the back end's precise, perspective and depth data.
#pragma once
#include "pgxp_render.h"

// Frame-generation source of each vertex of a triangle from its count[k] (0, 1 or 2) candidate
// records: a single candidate stands; of two, the one whose projecting site matches a
// single-candidate vertex's record (those vertices taken in order) wins, failing that the one
// whose view z is nearer to the first such vertex's (ties: the first). Otherwise all zero.
void gp0_fg_pick_sources(const GteFgSource cand[3][2], const int count[3], GteFgSource out[3]);
