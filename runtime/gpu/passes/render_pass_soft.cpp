// The renderer's side of a pass on the software rasteriser: it draws into the console copy of
// VRAM itself, so a copy of the whole VRAM is kept beside it and every row the pass writes is
// put back at the end (a pass cannot leak a write). The copy follows VRAM by the rows written
// between passes. No picture is kept for presentation (generations need the OpenGL renderer);
// with dumps armed each pass's picture is written out.
#include <cstring>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_vram_dirty.h"
#include "render_pass_internal.h"
#include "render_pass_plan.h"

namespace {
constexpr size_t kVramPixels = 1024 * 512;
uint16_t s_backup[kVramPixels];
constexpr size_t kRowBytes = 1024 * sizeof(uint16_t);
int s_active = 0;
uint64_t s_hash_before = 0;
int s_verified = 0;
int s_rect[4];
uint32_t s_pictures = 0;   // pass pictures of the current plan
RenderPassBeginDiag s_diag;

// The rows written since the last copy, from one side to the other: at the begin the writes
// since the last pass into the copy, at the end the pass's own writes back into VRAM.
void copy_rows(uint16_t *to, const uint16_t *from) {
    uint64_t rows[8];
    if (!gpu_vram_pass_rows_take(rows)) {
        std::memcpy(to, from, kVramPixels * sizeof(uint16_t));
        return;
    }
    for (int word = 0; word < 8; word++)
        for (uint64_t bits = rows[word]; bits; bits &= bits - 1) {
            const size_t at = (size_t)(word * 64 + __builtin_ctzll(bits)) * 1024;
            std::memcpy(to + at, from + at, kRowBytes);
        }
}

int unavailable(int kind) {
    if (gr_backend() != 0) return RENDER_PASS_RENDERER_NOT_READY;   // its renderer registered no side
    // Eyes and local pairs draw into VRAM like plain passes; local views need the OpenGL side.
    return kind == RENDER_PASS_KIND_LOCAL ? RENDER_PASS_RENDERER_NOT_READY : 0;
}

int begin(int x, int y, int w, int h, int open_generation, uint32_t, int) {
    s_diag = RenderPassBeginDiag{};
    s_diag.open_gen = open_generation;
    s_diag.active = s_active;
    if (s_active) return s_diag.reason = "gl_active", 0;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return s_diag.reason = "rect_range", 0;
    if (open_generation) {
        if (s_pictures) render_pass_dump_frame_done();
        s_pictures = 0;
    }
    uint16_t *vram = gpu_get_vram();
    copy_rows(s_backup, vram);
    s_rect[0] = x;
    s_rect[1] = y;
    s_rect[2] = w;
    s_rect[3] = h;
    if (render_pass_verification_enabled()) s_hash_before = render_pass_vram_hash(vram);
    s_active = 1;
    return 1;
}

void end(uint32_t alpha_q16, int ok) {
    if (!s_active) return;
    uint16_t *vram = gpu_get_vram();
    if (ok && alpha_q16 && render_pass_dump_armed())
        render_pass_dump_picture(vram, s_rect[0], s_rect[1], s_rect[2], s_rect[3], ++s_pictures, alpha_q16);
    copy_rows(vram, s_backup);
    s_verified = render_pass_verification_enabled() ? render_pass_vram_hash(vram) == s_hash_before : 1;
    s_active = 0;
}

int local_begin(int, int, int, int) { return s_diag = RenderPassBeginDiag{}, s_diag.reason = "gl_status", 0; }
int local_end(int) { return 0; }
void diag(RenderPassBeginDiag *out) { *out = s_diag; }
uint64_t leaks(void) { return 0; }
int verify(void) { return s_verified; }
void note_cost(uint64_t) {}
void service_presents(void) {}

// No present schedule here: one in-between picture per source interval of the frame.
uint32_t plan(uint32_t period, uint32_t, uint32_t *phases, uint32_t capacity, uint32_t *wanted) {
    const RenderPassPlan p{0, 1, 0, (double)period, 0, -1, capacity};
    return render_pass_plan_phases(&p, phases, wanted);
}

int s_flip_shown = 0;
int set_flip_shown(int flag) { return s_flip_shown = flag ? 1 : 0; }

const RenderPassRenderer kSoftRenderer = {
    unavailable, begin, end, local_begin, local_end, diag, leaks, verify, note_cost, service_presents, plan, set_flip_shown,
};
}  // namespace

const RenderPassRenderer *render_pass_soft_renderer(void) { return &kSoftRenderer; }

void render_pass_soft_rect(int rect[4]) { std::memcpy(rect, s_rect, sizeof s_rect); }
