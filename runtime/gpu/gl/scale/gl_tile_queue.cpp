// The deferred draw queue of the high-resolution window: each batch drawn into the 1x surface
// that reaches a tile is kept here with its vertices and state, and the queue is replayed into
// the tiles, one framebuffer bind per tile, when anything needs them current (every surface
// operation flushes the batches and then the queue, and every way to the tiles flushes it too).
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "gl_internal.h"

namespace {
struct QueuedDraw {
    int textured;
    FlatKey flat;
    TexKey tex;
    int mask_check;
    int x1, y1, x2, y2;   // the drawing area when queued (inclusive, pass band applied)
    size_t first;         // byte offset of the vertices in the store
    int count;
};

std::vector<QueuedDraw> s_queue;
std::vector<unsigned char> s_store;
int s_replaying, s_oom_logged;
uint64_t s_queued, s_flushes;

bool reaches_a_tile(int x1, int x2) {
    for (int i = 0; i < hiw_tile_count(); i++) {
        const HiwTile *t = hiw_tile(i);
        if (x1 < t->x1 && x2 + 1 > t->x0) return true;
    }
    return false;
}

// Queues one batch when it reaches a tile. Without memory for it the queue is replayed and the
// batch's rows taken into the tiles from the 1x surface instead (exact at the console's grain).
template <typename V>
void enqueue(const V *v, int n, int textured, const FlatKey *fk, const TexKey *tk) {
    const GlRenderer &r = g_glr;
    if (!r.hiw || !n || !hiw_tile_count()) return;
    QueuedDraw d{};
    draw_clip_area(&d.x1, &d.y1, &d.x2, &d.y2);
    if (d.y2 < d.y1 || !reaches_a_tile(d.x1, d.x2)) return;
    d.textured = textured;
    if (fk) d.flat = *fk;
    if (tk) d.tex = *tk;
    d.mask_check = r.mask_check;
    d.first = s_store.size();
    d.count = n;
    try {
        s_store.resize(d.first + (size_t)n * sizeof(V));
        s_queue.push_back(d);
    } catch (const std::bad_alloc &) {
        s_store.resize(d.first);
        hiw_flush_queue();
        if (!s_oom_logged) {
            s_oom_logged = 1;
            std::printf("psxzorvek: GL high-resolution window queue out of memory; draws reach the tiles at 1x\n");
        }
        const int x0 = d.x1 > 0 ? d.x1 : 0, y0 = d.y1 > 0 ? d.y1 : 0;
        const int x1 = d.x2 < 1023 ? d.x2 : 1023, y1 = d.y2 < 511 ? d.y2 : 511;
        hiw_refresh_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        return;
    }
    std::memcpy(s_store.data() + d.first, v, (size_t)n * sizeof(V));
    s_queued++;
}

void replay(const QueuedDraw &q) {
    GlRenderer &r = g_glr;
    const int was = r.mask_check;
    r.mask_check = q.mask_check;
    if (q.textured) {
        g_gl.BindBuffer(GL_ARRAY_BUFFER, r.tex_vbo);
        g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(q.count * sizeof(TexVertex)), s_store.data() + q.first,
                        GL_STREAM_DRAW);
        draw_tex_batch(q.count, q.tex, tex_batch_plain(s_store.data() + q.first, q.count));
    } else {
        g_gl.BindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
        g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(q.count * sizeof(GeoVertex)), s_store.data() + q.first,
                        GL_STREAM_DRAW);
        draw_flat_batch(q.count, q.flat);
    }
    r.mask_check = was;
}
}  // namespace

void hiw_enqueue_flat(const GeoVertex *v, int n, const FlatKey &key) { enqueue(v, n, 0, &key, nullptr); }
void hiw_enqueue_tex(const TexVertex *v, int n, const TexKey &key) { enqueue(v, n, 1, nullptr, &key); }

void hiw_flush_queue(void) {
    if (s_queue.empty() || s_replaying) return;
    const GlRenderer &r = g_glr;
    s_replaying = 1;
    s_flushes++;
    const int s = r.out_scale > 1 ? r.out_scale : 1;
    for (int i = 0; i < hiw_tile_count(); i++) {
        const HiwTile &t = *hiw_tile(i);
        bool bound = false;
        for (const QueuedDraw &q : s_queue) {
            int a, b, c, d;
            if (!hiw_tile_clip(t, q.x1, q.y1, q.x2, q.y2, &a, &b, &c, &d)) continue;
            if (!bound) {
                g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
                g_gl.Viewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
                programs_place(r.shift_hi, (float)-t.x0, (float)(t.x1 - t.x0) / 2.0f, s);
                bound = true;
            }
            g_gl.Enable(GL_SCISSOR_TEST);
            g_gl.Scissor((a - t.x0) * s, c * s, (b - a) * s, (d - c + 1) * s);
            replay(q);
        }
    }
    programs_place(r.shift_hr, 0.0f, 512.0f, r.hr_scale);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    restore_baseline();
    s_queue.clear();
    s_store.clear();
    s_replaying = 0;
}

void hiw_queue_drop(void) {
    s_queue.clear();
    s_store.clear();
    s_replaying = s_oom_logged = 0;
}

void hiw_queue_stats(uint64_t *queued, uint64_t *flushes, int *pending) {
    if (queued) *queued = s_queued;
    if (flushes) *flushes = s_flushes;
    if (pending) *pending = (int)s_queue.size();
}
