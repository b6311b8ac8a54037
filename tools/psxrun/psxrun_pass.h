// psxrun's render-pass test plug-in: --pass-span runs passes every guest frame, --pass-dump
// writes their pictures, and the statistics are printed as JSON at exit.
#pragma once
#include "cpu_state.h"
#include "psxrun_options.h"

// 0 with one line on standard error when the dump folder is refused.
int psxrun_pass_arm(const PsxRunOptions &opt, CPUState *cpu);
// The display presented through the blender (OpenGL sessions with passes), before the frame
// boundary; then the frame's passes.
void psxrun_pass_present(void);
void psxrun_pass_vblank(void);
void psxrun_pass_report(void);
