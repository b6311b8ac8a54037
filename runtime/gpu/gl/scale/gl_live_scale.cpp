// Changing the internal scale while the game runs: the user's live resolution change, which
// moves the ceiling itself, and the dynamic-resolution levels between 1 and the ceiling, applied
// at once or sent to the render thread as one record per change.
#include <cstring>

#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gl_scale.h"
#include "gpu.h"

namespace {
int s_dyn_on = 0;

// With the render thread running: -1 when the level is to be applied here (the context borrowed
// where needed), else the result (1: recorded, or already the level last sent).
int send_to_render_thread(int level) {
    if (!rth_recording()) return -1;
    if (gpu_display_is_depth24()) {
        rth_borrow("depth24");
        return -1;
    }
    RthState &rth = rth_state();
    if (level == rth.m_scale) return 1;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int32_t words[6] = {level, info.disabled ? 1 : 0, (int32_t)info.x, (int32_t)info.y, (int32_t)info.width,
                              (int32_t)info.visible_height};
    if (void *p = rt_cmd_begin(RTH_DYNRES_APPLY, 0, sizeof words)) {
        std::memcpy(p, words, sizeof words);
        rt_cmd_commit();
        rth.m_scale = level;
        return 1;
    }
    rth_borrow("dyn_step");
    return -1;
}

// The level within 1..the ceiling.
int bounded_level(int level) {
    const int ceiling = g_glr.alloc_scale;
    const int l = level < ceiling ? level : ceiling;
    return l > 0 ? l : 1;
}
}  // namespace

int gl_renderer_set_dynamic_resolution(int on) {
    GlRenderer &r = g_glr;
    if (!r.have_ctx) return s_dyn_on = on != 0;
    rth_borrow("set_dynamic_resolution");
    s_dyn_on = on != 0;
    if (!r.have_ctx) return s_dyn_on;
    if (!r.raster_ok) return 0;
    if (!s_dyn_on) {
        // The next present takes the picture back to the ceiling; the resources stay.
        if (r.alloc_scale) dyn_set_pending(r.alloc_scale);
        return r.alloc_scale;
    }
    if (r.alloc_scale) return r.alloc_scale;
    if (r.hiw || r.cpu_auth_dual || r.hr_scale <= 1 || !dyn_resources()) return 0;
    return r.alloc_scale = r.hr_scale;
}

int gl_renderer_dynamic_resolution(void) { return s_dyn_on; }

int gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn_on && g_glr.raster_ok ? g_glr.alloc_scale : 0; }

int gl_renderer_internal_scale_live_capable(void) {
    const GlRenderer &r = g_glr;
    return r.have_ctx && r.raster_ok && !r.hiw && !r.cpu_auth_dual;
}

int gl_renderer_set_internal_scale_live(int scale) {
    GlRenderer &r = g_glr;
    if (!r.have_ctx) return 0;
    rth_borrow("set_internal_scale_live");
    if (!r.have_ctx || !r.raster_ok || r.hiw || r.cpu_auth_dual || r.pass_active) return 0;
    const int s = gl_scale_choose(scale, r.gl_max_dim > 0 ? r.gl_max_dim : 0, r.vram_budget).scale;
    int previous = r.alloc_scale;
    if (!previous) {
        if (!dyn_resources()) return 0;
        previous = r.hr_scale;
    }
    r.alloc_scale = s;
    if (!dyn_apply(s) || r.hr_scale != s) {
        r.alloc_scale = previous;
        return 0;
    }
    dyn_set_pending(0);
    rth_state().m_scale = s;
    r.req_scale = s;
    return s;
}

int gl_renderer_step_internal_scale_now(int level) {
    GlRenderer &r = g_glr;
    if (!r.alloc_scale || !r.raster_ok) return 0;
    const int l = bounded_level(level);
    const int sent = send_to_render_thread(l);
    if (sent >= 0) return sent;
    dyn_set_pending(0);
    return dyn_apply(l) && r.hr_scale == l;
}

int gl_renderer_request_internal_scale(int level) {
    GlRenderer &r = g_glr;
    if (!r.alloc_scale || !r.raster_ok) return 0;
    const int l = bounded_level(level);
    const int sent = send_to_render_thread(l);
    if (sent >= 0) return sent;
    dyn_set_pending(l == r.hr_scale ? 0 : l);
    return 1;
}

void gl_renderer_dynres_stats(GlDynresStats *out) {
    if (!out) return;
    dyn_stats_copy(out);
    const GlRenderer &r = g_glr;
    const int ready = r.raster_ok;
    const int ceiling = s_dyn_on ? r.alloc_scale : 0;
    if (rth_recording()) {
        out->level = ready ? rth_state().m_scale : 0;
        out->ceiling = ready ? ceiling : 0;
        out->pending = 0;
        return;
    }
    out->level = ready ? r.hr_scale : 0;
    out->ceiling = ready ? ceiling : 0;
    out->pending = dyn_pending();
}
