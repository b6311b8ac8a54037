// psxrun's HD movie frames (--png-fmv-hd FILE): each VBlank the displayed picture is looked up as
// the OpenGL present looks it up, and at exit the last HD image returned is written, or the
// display when there was none.
#pragma once
#include <cstddef>

#include "psxrun_options.h"

void psxrun_fmv_hd_vblank(const PsxRunOptions &opt);
// 0 with the reason in err when the picture cannot be written.
int psxrun_fmv_hd_finish(const PsxRunOptions &opt, char *err, size_t err_size);
