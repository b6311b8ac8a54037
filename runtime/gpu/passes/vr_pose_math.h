// Pose math for a head-mounted display: a quaternion (x, y, z, w) as a rotation matrix, and two
// tracked poses (orientation, position in metres) as the console's fixed-point camera. The
// console's axes are the tracking space's with y and z negated. Offered with the OpenXR bridge;
// every function answers 0 on invalid input and leaves its outputs untouched.
#pragma once
#include "psx_openxr.h"

// The rotation of a quaternion whose squared length is 0.5..1.5 (normalised first), row by row.
int matrix(const double quaternion[4], double out[3][3]);
// Pose B in the frame of pose A in console axes and guest units (units_per_meter 1..65536), with
// the pinhole projection of a field of view (left, right, up, down; radians) over width x height
// (1..1024 x 1..512).
int vr_pose_to_view(const double a_orientation[4], const double a_position[3], const double b_orientation[4],
                    const double b_position[3], const double fov_lrud[4], double units_per_meter, int32_t width,
                    int32_t height, PsxOpenXrView *out);
// Pose A in the frame of pose B: the inverse of what vr_pose_to_view computes for the two poses.
int vr_pose_to_transform(const double a_orientation[4], const double a_position[3], const double b_orientation[4],
                         const double b_position[3], double units_per_meter, double rotation[3][3],
                         double translation[3]);
