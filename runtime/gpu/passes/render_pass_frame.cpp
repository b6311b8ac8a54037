// The render-pass functions offered to plug-ins: thin, checked entries into planning and the
// transaction, the render pose a pass may set, guest spans inside a pass, and the session reset.
#include <cmath>

#include "gpu_draw_options.h"
#include "psx_dirty_dispatch.h"
#include "render_pass_internal.h"

namespace {
// Null until render_pass_set_blend_switch supplies it, and then simply not called.
int (*s_set_blend)(unsigned blend) = nullptr;
// The choice last acted on, kept so that the blend switch is called on a change and not on each
// frame.
int s_crossfade = 0;

// The size is checked first, because the other fields may be read only if the caller's structure
// is large enough to hold them. Integer rotations are fixed point with 4096 as 1.0, so they may
// span -1 to 1. Mode 1 needs positive focal lengths, and form 1 brings in the floating-point
// fields.
bool pose_ok(const VAVUveRenderView *v) {
    if (v->size < sizeof *v) return false;
    for (int32_t r : v->rotation)
        if (r < -4096 || r > 4096) return false;
    for (int32_t o : v->view)
        if (o < -65536 || o > 65536) return false;
    if (v->mode > 1 || v->reference_distance > 0xFFFF) return false;
    if (v->mode == 1 && (v->focal_x <= 0 || v->focal_y <= 0)) return false;
    if (v->form > 1) return false;
    if (v->form == 1) {
        // NaN fails no ordinary comparison, so it needs the isfinite test; the limit leaves a
        // little room above 1 for rounding.
        for (double r : v->rotation_d)
            if (!std::isfinite(r) || std::fabs(r) > 1.001) return false;
        for (double t : v->translation_d)
            if (!std::isfinite(t) || std::fabs(t) > 65536) return false;
    }
    return true;
}
}  // namespace

// The previous plan is closed before the arguments are checked, so a refused call leaves no old
// plan open. A new one is opened only when at least one phase was planned.
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity) {
    render_pass_plan_closed();
    if (!phases || !capacity || period < 1 || period > 8 || offset > 8 || transaction_status(RENDER_PASS_KIND_PLAIN))
        return 0;
    uint32_t wanted = 0;
    const uint32_t planned = render_pass_renderer()->plan(period, offset, phases, capacity, &wanted);
    render_pass_note_plan(wanted, planned);
    if (planned) render_pass_plan_opened(period);
    return planned;
}

int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user) {
    return render_transaction(cpu, request, callback, user, RENDER_PASS_MODE_PLAIN);
}

int psx_mod_render_pass_status(void) { return transaction_status(RENDER_PASS_KIND_PLAIN); }

// Plans a frame and runs one pass for each planned phase. Returns how many passes succeeded, which
// can be fewer than were planned, since a failed pass does not stop the later ones.
int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *request, RenderPassCallback callback,
                              void *user) {
    // The blend choice follows the status before the request is checked, so it stays current even
    // when the request is then turned down.
    const int status = psx_mod_render_pass_status();
    // Only these two states select adaptive blending; for other refusals hold is kept.
    const int crossfade = status == RENDER_PASS_RENDERER_REFUSED || status == RENDER_PASS_DISABLED;
    if (crossfade != s_crossfade) {
        s_crossfade = crossfade;
        // Motion-adaptive blending while passes are refused or disabled, hold while they run.
        if (s_set_blend) s_set_blend(crossfade ? 1 : 2);
    }
    if (!cpu || !request || !callback || request->struct_size < sizeof *request || !request->period || !request->w ||
        !request->h)
        return 0;
    uint32_t phases[16];
    const uint32_t n = psx_mod_render_pass_plan(request->period, request->offset, phases, 16);
    int done = 0;
    for (uint32_t i = 0; i < n; i++) {
        const RenderPassRequest pass{16, phases[i], request->x, request->y, request->w, request->h};
        done += psx_mod_render_pass(cpu, &pass, callback, user) != 0;
    }
    return done;
}

int psx_mod_set_render_pass_flip(uint32_t flag) {
    if (flag > 1) return 0;
    render_pass_renderer()->set_flip_shown((int)flag);
    return 1;
}

int psx_mod_set_render_pass_netplay(int on) {
    render_pass_set_netplay_allowed(on);
    return 1;
}

// The attempt is noted before the checks, so refused requests count too.
int psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback,
                              void *user) {
    render_pass_note_local_attempt();
    // struct_size is tested before the rectangle is read. The rectangle may not wrap round VRAM: x
    // 900 with w 200 ends at 1100 and is refused.
    if (!request || request->struct_size < sizeof *request || request->x + request->w > 1024 ||
        request->y + request->h > 512) {
        render_pass_refuse_arguments(request, RENDER_PASS_KIND_LOCAL);
        return 0;
    }
    // The caller's request is const, so alpha_q16 is cleared in a copy; whatever value was passed
    // in has no effect.
    RenderPassRequest copy = *request;
    copy.alpha_q16 = 0;
    return render_transaction(cpu, &copy, callback, user, RENDER_PASS_MODE_LOCAL_VIEW);
}

int psx_mod_render_local_view_status(void) { return transaction_status(RENDER_PASS_KIND_LOCAL); }
int psx_mod_local_view_scope(void) { return render_pass_local_scope(); }

// Accepted only while a pass is running. The pose is part of the saved nesting record, so
// checkpoint_restore puts the earlier one back.
int psx_mod_render_view(const VAVUveRenderView *view) {
    if (!render_pass_running_cpu() || !view || !pose_ok(view)) return 0;
    gte_render_pose_set(view);
    return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!render_pass_running_cpu()) return 0;
    const int32_t xyz[3] = {x, y, z};
    gte_render_view_set(xyz);
    return 1;
}

// Works only inside a pass, where the checkpoint can undo what the guest code changes. The outcome
// is noted whether or not the span succeeded.
int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t stop) {
    if (!render_pass_running_cpu() || !cpu) return 0;
    const int ok = dirty_ram_run_span(cpu, start, stop, 1000000);
    render_pass_note_span(ok);
    return ok;
}

// Only stores the function; its first call comes when the crossfade choice next changes.
void render_pass_set_blend_switch(int (*set_blend)(unsigned blend)) { s_set_blend = set_blend; }
// Does not call the blend switch. If passes are still refused, the next frame sees a change and
// selects adaptive blending again.
void render_pass_clear_crossfade(void) { s_crossfade = 0; }

// Clears what one session could leave to the next: projection, pass state, pairing, crossfade and
// flip. The blend function stays set, so it need not be supplied again.
void render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    render_pass_reset_state();
    psx_projection_reset_session();
    render_pair_reset_session();
    s_crossfade = 0;
    render_pass_renderer()->set_flip_shown(0);
}
