// psxrun's stereo plug-in, played from the per-VBlank step: every guest frame one stereo pair
// over the whole VRAM; each eye moves the render view sideways, writes its eye number into the
// scene's word and runs the scene's drawing span again.
#include <cstdio>

#include "psxrun_stereo.h"
#include "render_pass.h"

namespace {
constexpr int32_t kEyeOffset = 32;   // half the eye distance, in view units
PsxRunOptions::PassSpan s_span;
CPUState *s_cpu = nullptr;

int draw_eye(CPUState *cpu, void *, int eye) {
    psx_mod_render_view_offset(eye ? kEyeOffset : -kEyeOffset, 0, 0);
    cpu->write_word(s_span.word, (uint32_t)eye);
    return psx_mod_run_guest_span(cpu, s_span.start, s_span.stop);
}
}  // namespace

void psxrun_stereo_arm(const PsxRunOptions &opt, CPUState *cpu) {
    s_span = opt.stereo_span;
    s_cpu = cpu;
}

void psxrun_stereo_vblank(void) {
    if (!s_span.on || !s_cpu) return;
    const RenderPairRequest pair{16, 1, 0, 0, 1024, 512};
    psx_mod_render_stereo(s_cpu, &pair, draw_eye, nullptr);
}

void psxrun_stereo_report(void) {
    if (!s_span.on) return;
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    char json[4096];
    if (render_stereo_stats_json(&st, json, sizeof json)) std::fprintf(stderr, "render_stereo_stats %s\n", json);
}
