// The border strips a generated frame's camera motion uncovers at a view's edges: the replay
// cannot know what lies beyond the real frame there, so the real frame's pixels stay.
#include <algorithm>
#include <cmath>

#include "gl_frame_gen_internal.h"

namespace {

struct Rect {
    int x0, y0, x1, y1;   // display pixels, end exclusive
};

// Clips to the display widened by margin columns on each side (rows get no extra), then blits real
// to generated at one scale. Columns match in both surfaces; rows start at real_y0 in one and y0
// in the other. With margin 0, columns -2 to 4 become 0 to 4.
void copy(const GlFgStripTargets &t, Rect r) {
    r.x0 = std::max(r.x0, -t.margin), r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, t.width + t.margin), r.y1 = std::min(r.y1, t.height);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    const int S = t.scale, x = (t.x_base + r.x0) * S, w = (r.x1 - r.x0) * S, h = (r.y1 - r.y0) * S;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t.real_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.gen_fbo);
    g_gl.BlitFramebuffer(x, (t.real_y0 + r.y0) * S, x + w, (t.real_y0 + r.y0) * S + h, x, (t.y0 + r.y0) * S, x + w,
                         (t.y0 + r.y0) * S + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace

void gl_fg_copy_border_strips(const FgDrawJob &job, const GlFgStripTargets &t) {
    if (!job.fit || !job.margins || !t.real_fbo || !t.gen_fbo) return;
    // A scissor left on would clip the blits.
    g_gl.Disable(GL_SCISSOR_TEST);
    for (uint32_t v = 0; v < job.fit->views && v < FG_MAX_VIEWS; ++v) {
        const FgFitView &w = job.fit->view[v];
        const Rect view{(int)std::floor(w.x1), (int)std::floor(w.y1), (int)std::floor(w.x2) + 1, (int)std::floor(w.y2) + 1};
        const float *m = job.margins + 4 * v;
        // Rounds up and adds one: a margin of 2.3 gives 4, so a view starting at 0 gets columns 0
        // to 3. The min and max below keep a strip inside its view.
        auto width = [](float margin) { return (int)std::ceil(margin) + 1; };
        // Margins come four per view: left, top, right, bottom.
        if (m[0] > 0) copy(t, {view.x0, view.y0, std::min(view.x1, view.x0 + width(m[0])), view.y1});
        if (m[1] > 0) copy(t, {view.x0, view.y0, view.x1, std::min(view.y1, view.y0 + width(m[1]))});
        if (m[2] > 0) copy(t, {std::max(view.x0, view.x1 - width(m[2])), view.y0, view.x1, view.y1});
        if (m[3] > 0) copy(t, {view.x0, std::max(view.y0, view.y1 - width(m[3])), view.x1, view.y1});
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
