// psxrun's stereo test plug-in: --stereo-span renders a stereo pair every guest frame, each eye
// with its own view, and prints the stereo statistics as JSON at exit.
#pragma once
#include "cpu_state.h"
#include "psxrun_options.h"

void psxrun_stereo_arm(const PsxRunOptions &opt, CPUState *cpu);
void psxrun_stereo_vblank(void);
void psxrun_stereo_report(void);
