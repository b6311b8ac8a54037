// The present program in its forms: one program for each choice of filter, chroma smoothing,
// scanlines and gamma, so that a software driver shades only the path a picture takes. Each is
// built the first time a present asks for it.
#pragma once
#include "gl_api.h"

// Which form: filter 0 plain, 1 sharp bilinear, 2 bicubic, 3 area resolve; the rest 0 or 1.
struct PresentLook {
    int filter, chroma, scanline, gamma;
};
// A form's program and its uniform locations (below 0: the form has no such uniform).
struct PresentProgram {
    GLuint prog;
    int tex, tex_size, uv_rect, sharp_scale, scan_strength, scan_lines, scan_scale, gamma;
};
// The form's program, built on first use; null when it does not build (said once).
const PresentProgram *present_program(PresentLook look);
// The names forgotten (the context and its objects are gone or new).
void present_programs_forget(void);
