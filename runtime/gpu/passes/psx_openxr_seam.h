// Tests only: the bridge's status and quad request filled as a runtime behind it would fill them
// (running, tracking, a frame open, the fields of view, the swapchain format, frames submitted).
#pragma once
#include "psx_openxr.h"

void psx_openxr_set_status_for_test(const PsxOpenXrStats *status);
void psx_openxr_set_quad_for_test(double distance_m);
