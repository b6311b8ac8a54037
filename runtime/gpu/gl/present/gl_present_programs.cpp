// The present program's forms, built from the one source with the form's constants defined.
#include "gl_present_programs.h"

#include <cstdio>

#include "gl_internal.h"
#include "gl_shader_sources.h"

namespace {

// Keeps one lazily built GL program for each combination of filter, chroma, scanlines and gamma in
// a fixed table. A look is packed into a table index, and the build unpacks the same index into
// the shader's defines, so both must change together. An entry is built at most once until the
// table is cleared.
constexpr int kFilters = 4;
constexpr int kForms = kFilters * 2 * 2 * 2;

struct Form {
    PresentProgram p;
    int tried;   // built, or failed once: not tried again
};
Form s_forms[kForms];

int form_index(PresentLook l) {
    const int filter = l.filter >= 0 && l.filter < kFilters ? l.filter : 0;
    // Gamma is the lowest digit: filter 2, chroma 1, scanline 0, gamma 1 gives ((2 * 2 + 1) * 2 +
    // 0) * 2 + 1 = 21, which build splits back as 21 / 8 = 2, 5 % 2 = 1, 10 % 2 = 0 and 21 % 2 =
    // 1.
    return ((filter * 2 + (l.chroma ? 1 : 0)) * 2 + (l.scanline ? 1 : 0)) * 2 + (l.gamma ? 1 : 0);
}

void build(Form *f, int index) {
    f->tried = 1;
    char defines[160];
    std::snprintf(defines, sizeof defines,
                  "#define PRESENT_FILTER %d\n#define PRESENT_CHROMA %d\n#define PRESENT_SCANLINE %d\n"
                  "#define PRESENT_GAMMA %d\n",
                  index / 8, index / 4 % 2, index / 2 % 2, index % 2);
    const GLuint prog = build_program_defines(glsl_present_vert, nullptr, glsl_present_frag, defines, 0);
    if (!prog) {
        std::printf("psxzorvek: GL present program (filter %d, chroma %d, scanlines %d, gamma %d) failed to build\n",
                    index / 8, index / 4 % 2, index / 2 % 2, index % 2);
        return;
    }
    PresentProgram &p = f->p;
    p.prog = prog;
    p.tex = g_gl.GetUniformLocation(prog, "u_tex");
    p.tex_size = g_gl.GetUniformLocation(prog, "u_tex_size");
    p.uv_rect = g_gl.GetUniformLocation(prog, "u_uv_rect");
    p.sharp_scale = g_gl.GetUniformLocation(prog, "u_sharp_scale");
    p.scan_strength = g_gl.GetUniformLocation(prog, "u_scanline_strength");
    p.scan_lines = g_gl.GetUniformLocation(prog, "u_scanline_lines");
    p.scan_scale = g_gl.GetUniformLocation(prog, "u_scanline_scale");
    p.gamma = g_gl.GetUniformLocation(prog, "u_gamma");
}

}  // namespace

const PresentProgram *present_program(PresentLook look) {
    const int i = form_index(look);
    Form &f = s_forms[i];
    if (!f.tried) build(&f, i);
    return f.p.prog ? &f.p : nullptr;
}

// Deletes no program, as the names belonged to the lost context. Clearing tried also gives a
// failed form another attempt.
void present_programs_forget(void) {
    for (Form &f : s_forms) f = Form{};
}
