// Room gpu/gl/passes (runtime/gpu/gl/passes): the renderer's side of render passes: whether a
// pass can run, the surfaces backed up at its begin and put back at its end, the journal's GPU
// halves, the plan of the frame's plain passes and their generations. It uses the state the
// rooms share, the render-pass runner and its trace, and the presenter.
//
// The OpenGL renderer's side of render passes (gl_pass_side.cpp) and the generations of plain
// passes (gl_pass_gens.cpp): what the renderer's own files and its tests reach. Main thread.
#pragma once
#include <cstdint>

#include "gl_api.h"
#include "render_pass.h"

// The side the render-pass runner calls, registered when the renderer's set-up succeeds.
const RenderPassRenderer *gl_pass_renderer(void);

// Availability: 0 now, 1 not ready, 2 refused, 6 (plain passes) no blended capture yet.
int gl_renderer_pass_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_pass_ready(void);
// Debug: refuse every pass (status 2); returns the setting.
int gl_renderer_pass_force_refuse(int on);

int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, uint32_t plan_period, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
// Captures into the write slot's generation when ok and alpha_q16 > 0, then restores.
void gl_renderer_pass_end(uint32_t alpha_q16, int ok);
int gl_renderer_local_view_end(int ok);
void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out);
// Eyes of stereo and local pairs (gl_stereo.cpp keeps their pair store).
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_stereo_end(int eye, int ok);
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t *out);
void gl_renderer_stereo_reset(void);
int gl_renderer_stereo_set_presentation(int mode);
int gl_renderer_local_pair_set_presentation(int on);
void gl_renderer_stereo_dump_arm(const char *directory, uint32_t count);
const RenderPairRenderer *gl_pair_renderer(void);
// The published pair for the VR bridge's callbacks: 1 while one is valid.
struct GlXrStereoPair;
int gl_stereo_published_pair(GlXrStereoPair *out);
void gl_stereo_note_begin(int x, int y, int w, int h);
// The published pair as presentation shows it: each eye's texture of eye_w x eye_h, the pass
// rectangle it was made for, its guest cycle and the presentation mode; 1 while a pair is
// published and a mode is set.
struct GlStereoShown {
    GLuint tex[2];
    int eye_w, eye_h;
    int pass[4];
    uint64_t guest_cycle;
    int mode;
};
int gl_stereo_shown_pair(GlStereoShown *out);
int gl_stereo_mode(void);   // 0 off, 1 stereo, 2 local pair
void gl_stereo_note_presented(void);
// The published pair is no longer shown (the present was invalidated).
void gl_stereo_invalidate(void);
void gl_stereo_release(int context_current);
uint64_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);
// Passes whose begin kept the backup the previous pass left (the machine had not moved).
uint64_t gl_renderer_pass_backups_reused(void);
int pass_allocated_since_begin(void);   // the last pass made GL objects

// Planning (gl_pass_plan.cpp): this frame's phases from the blender's schedule, the presenter's
// idle time and the pass cost model; one pass took ticks nanoseconds.
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity,
                               uint32_t *wanted);
void gl_renderer_pass_note_cost(uint64_t ticks);
// Presents that came due while passes ran, from the current generation.
void gl_renderer_pass_service_presents(void);
// The admission record of the last plan (the debug server's "admission").
struct RenderPassPlanDiag {
    uint64_t plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted, planned;
};
static_assert(sizeof(RenderPassPlanDiag) == 96);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag *out);
uint64_t pass_cost_estimate_us(void);
uint64_t pass_cost_rewarms(void);
// Forgets the journal's buffers and every generation image (shutdown; the context is current
// when context_current is set).
void gl_pass_release(int context_current);

// One plain-pass generation: the images passes made for one guest frame. Its open and promoted
// flags live in the blender's matching record (interp_pass_gens), which closes it at flips.
constexpr int kPassGenSlots = 3;
constexpr int kPassGenImages = 17;
struct PassGeneration {
    uint32_t open, promoted;
    uint64_t order, guest_cycle;
    int cap[4];    // capture rectangle (VRAM pixels)
    int pass[4];   // pass rectangle of its passes
    int scaled_w, scaled_h, source_path;
    uint32_t image_count;
    uint32_t phases[kPassGenImages];   // Q16, ascending; image 0 is the frame itself
    uint32_t period, flip_shown;
    double start, duration;   // counter ticks
};

// Counters of generations and their presents (the statistics' keys in comments).
struct GlPassDiag {
    uint64_t promotions;      // "promotions"
    uint64_t presents;        // "pass_presents"
    uint64_t blends;          // "blended_presents"
    uint64_t expired;         // "expired"
    uint64_t unmatched;       // "unmatched_flips"
    uint64_t early;           // "early_presents"
    uint64_t cost_us;         // "cost_us"
    uint64_t frame_images;    // "frame_images"
    uint64_t late;            // "late_presents"
    uint64_t cost_rewarms;    // "cost_rewarms"
};
void gl_renderer_pass_diag(GlPassDiag *out);

// The slot record (open and promoted as the matcher has them).
PassGeneration pass_gen_slot(int slot);
int pass_gen_write_slot(int open_generation);   // the slot this begin writes (a new one to open)
int pass_gen_current(void);                     // the slot being presented, -1 none
// Opens the slot for a new generation and captures its image 0; 0 with the reason
// ("generation_reserve") and the resource when its first image cannot be made.
int pass_gen_open(int slot, const int cap[4], const int pass[4], int scaled_w, int scaled_h, int path,
                  uint32_t period, int flip_shown, const char **resource);
// One more image at alpha_q16 when the slot can take it; 1 when added.
int pass_gen_add_image(int slot, uint32_t alpha_q16);
// count images of w x h in the slot; 0 with the resource ("generation_slot_cap",
// "generation_texture").
int pass_gen_reserve(int slot, int count, int w, int h, const char **resource);
// The slot's capture rectangle of the scaled surface, or the rows of its native-wide surface,
// into tex.
void pass_capture_into(GLuint tex, int slot);
// The waiting slot becomes current at a phase beginning at start and lasting phase_length.
void pass_gen_promote(double start, double phase_length);
// The current generation's picture at time; 1 when presented.
int pass_gen_present(double time);
// Images allocated over the slots, and their bytes (4 per pixel) when asked.
uint32_t gl_renderer_pass_image_textures(uint64_t *bytes);
// The generation counters into out (the cost fields are the side's).
void pass_gen_diag(GlPassDiag *out);
void pass_gen_note_early(void);
int gl_renderer_pass_set_flip_shown(int flag);
int pass_gen_flip_shown(void);
void pass_gens_release(int context_current);
