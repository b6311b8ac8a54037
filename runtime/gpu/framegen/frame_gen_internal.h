// Frame generation's room: what its files share.
#pragma once
#include "frame_gen_fit.h"

// The rotation and translation that map the indexed from points onto the to points (least
// squares); 0 when degenerate.
int fg_orient(const double (*from)[3], const double (*to)[3], const int *index, int count, double q[4], double t[3]);
double fg_q_angle(const double q[4]);
