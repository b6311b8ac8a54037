// Room gpu/passes (runtime/gpu/passes): render passes, frame generation and the OpenXR bridge.
// It may use the core's bus hooks and the renderer seam.
//
// A render pass re-runs a span of the game's drawing code inside one guest frame to get a picture
// the console never drew. The pass is a transaction: the machine is checkpointed, guest time is
// frozen, the span runs under a cycle watchdog with reads of uncheckpointed devices refused and
// device stores filtered, the renderer draws into backed-up surfaces, and everything is rolled
// back. The bus reaches the pass through its render-pass hooks (psx_core_hooks.h), which the GPU
// layer's install fills. Main (guest) thread only.
#pragma once
#include <cstdint>
#include <cstddef>

#include "cpu_state.h"
#include "gte_projection.h"
#include "psx_core_hooks.h"

extern "C" {

// Clears the projection histories render passes captured (after a state load).
void psx_projection_reset_session(void);

// The caller's request (the layout is an interface): alpha_q16 is the pass's phase in the guest
// frame, 1..65535, for plain passes; the rectangle is the part of VRAM the span draws into.
struct RenderPassRequest {
    uint32_t struct_size;   // at least 16
    uint32_t alpha_q16;
    uint16_t x, y, w, h;
};
static_assert(sizeof(RenderPassRequest) == 16);

// Status codes of render_pass_status and the mod status functions.
enum : int {
    RENDER_PASS_READY = 0,
    RENDER_PASS_RENDERER_NOT_READY = 1,
    RENDER_PASS_RENDERER_REFUSED = 2,
    RENDER_PASS_DISABLED = 3,
    RENDER_PASS_NOT_NOW = 4,
    RENDER_PASS_FAST_FORWARD = 5,
    RENDER_PASS_BUSY = 6,
};
// Transaction modes: -1 plain pass, -2 local view (this player's own view in netplay).
enum : int { RENDER_PASS_MODE_PLAIN = -1, RENDER_PASS_MODE_LOCAL_VIEW = -2 };
// Status kinds: 0 plain, 1 stereo eye, 2 local view, 3 local pair.
enum : int { RENDER_PASS_KIND_PLAIN = 0, RENDER_PASS_KIND_EYE = 1, RENDER_PASS_KIND_LOCAL = 2, RENDER_PASS_KIND_PAIR = 3 };

// The renderer's account of a begin (its last one).
struct RenderPassBeginDiag {
    const char *reason;     // null when the begin succeeded
    const char *resource;   // the object being made when one failed
    uint32_t status;        // the availability code at the begin
    uint32_t fbo_status, gl_error_before, gl_error;
    int32_t active, open_gen, generation, valid, promoted, hr_scale, out_scale, source_path, wide;
    int32_t requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect[4];
};

// The record of one transaction, copied into the statistics when it fails before its span ran
// or when the span read a refused device.
struct RenderPassAttempt {
    const char *reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t rect[4];
    RenderPassBeginDiag gl;
};

// Drop classes of a store made during a pass (render_pass_store_to's answer when not -1).
enum : int {
    RENDER_PASS_STORE_HANDLED = -1,
    RENDER_PASS_STORE_SPU = 0,
    RENDER_PASS_STORE_CD = 1,
    RENDER_PASS_STORE_TIMER = 2,
    RENDER_PASS_STORE_DMA = 3,
    RENDER_PASS_STORE_GPU = 4,
    RENDER_PASS_STORE_OTHER = 5,
};

struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts;
    uint64_t aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch;
    uint64_t spans, span_failures;
    uint64_t dropped[6];   // by drop class: spu, cd, timer, dma, gpu, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_fired;   // during the current pass only
};

// The VRAM write journal: rectangles saved before a pass overwrote them outside its rectangle.
enum : int { RENDER_PASS_JOURNAL_ENTRIES = 64 };
struct RenderPassJournal {
    int32_t count;
    int32_t x[RENDER_PASS_JOURNAL_ENTRIES], y[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t w[RENDER_PASS_JOURNAL_ENTRIES], h[RENDER_PASS_JOURNAL_ENTRIES];
    uint16_t *pixels[RENDER_PASS_JOURNAL_ENTRIES];     // w x h each, rows packed
    uint64_t capacity[RENDER_PASS_JOURNAL_ENTRIES];    // pixels; grown, kept between passes
};

// The renderer's side of a pass, registered by the renderer that draws (null: the software
// rasteriser's own side). Every member must be set.
struct RenderPassRenderer {
    // 0 when a pass of the status kind can run now, else its status (1 not ready, 2 refused).
    int (*unavailable)(int kind);
    // 1 when the surfaces are backed up for a pass over the rectangle; open_generation starts
    // the frame's generation, reuse says the machine is exactly where the last pass left it.
    int (*pass_begin)(int x, int y, int w, int h, int open_generation, uint32_t period, int reuse);
    void (*pass_end)(uint32_t alpha_q16, int ok);   // capture when ok and alpha > 0, then restore
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*local_view_end)(int ok);   // 1 when a local view was active; ok keeps its picture
    void (*begin_diag)(RenderPassBeginDiag *out);
    uint64_t (*leaks)(void);         // VRAM writes refused so far (never reset)
    int (*verify_vram)(void);        // 1 when the last restore put every surface back exactly
    void (*note_cost)(uint64_t ticks);   // one plain pass took this many counter ticks
    void (*service_presents)(void);      // presents that came due while passes ran
    // This frame's phases (Q16) into phases; the count wanted into wanted. Refused: 0.
    uint32_t (*plan)(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity, uint32_t *wanted);
    int (*set_flip_shown)(int flag);     // stores 0 or 1 and returns it
};
void render_pass_set_renderer(const RenderPassRenderer *renderer);

// Facts of the layers above the GPU the status gate asks (the session fills them at start;
// null members answer 0: no resimulation, no rewind, no fast-forward).
struct RenderPassSessionFacts {
    int (*netplay_resimulating)(void);
    int (*selfcheck_resimulating)(void);
    int (*rewind_open)(void);
    int (*fast_forward)(void);
    void (*netplay_local_view_clear)(void);
};
void render_pass_set_session_facts(const RenderPassSessionFacts *facts);

// One transaction: callback(cpu, user, alpha_q16) runs the span and answers non-zero for
// success. 1 when the pass completed and was accounted a success.
typedef int (*RenderPassCallback)(CPUState *cpu, void *user, uint32_t alpha_q16);
int render_transaction(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user,
                       int mode);
int transaction_status(int kind);
// The 64-bit verification hash of the machine state (only compared within one run).
uint64_t state_hash(const CPUState *cpu);
// FNV-1a of the whole 1 MiB VRAM as 131072 eight-byte words (restore verification).
uint64_t render_pass_vram_hash(const uint16_t *vram);
int render_pass_verification_enabled(void);
void render_pass_get_stats(RenderPassStats *out);
// The running pass's CPU, null outside a pass's span.
CPUState *render_pass_running_cpu(void);

// Counts one guest span a mod ran inside a pass (ok) or one that failed.
void render_pass_note_span(int ok);
// Planning's part of the transaction state: a plan opens the next plain pass's generation.
void render_pass_plan_opened(uint32_t period);
void render_pass_plan_closed(void);
// Statistics of the planner (plans that produced passes, phases planned and wanted, refusals).
void render_pass_note_plan(uint32_t wanted, uint32_t planned);
// The netplay-allowed flag: plain passes may run while netplay does.
void render_pass_set_netplay_allowed(int on);
int render_pass_netplay_enabled(void);
// 1 while a local-view scope is open inside a pass.
int render_pass_local_scope(void);
// Counts one local-view request; refuses a bad one (argument_refused, "arguments") with 0.
void render_pass_note_local_attempt(void);
void render_pass_refuse_arguments(const RenderPassRequest *request, int kind);
// Back to the session's start: statistics, flags, the attempt record, the dropped counters.
void render_pass_reset_state(void);

// The frame request of psx_mod_render_pass_frame (20 bytes, an interface).
struct RenderPassFrameRequest {
    uint32_t struct_size;   // at least 20
    uint32_t period;        // source intervals one guest frame lasts, 1..8
    uint32_t offset;        // source intervals from the schedule's last phase end, at most 8
    uint16_t x, y, w, h;
};
static_assert(sizeof(RenderPassFrameRequest) == 20);

// The functions offered to plug-ins (main thread, in a guest-frame hook or a pass's callback).
int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user);
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity);
int psx_mod_render_pass_status(void);
int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *request, RenderPassCallback callback,
                              void *user);
int psx_mod_set_render_pass_flip(uint32_t flag);
int psx_mod_set_render_pass_netplay(int on);
int psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user);
int psx_mod_render_local_view_status(void);
int psx_mod_local_view_scope(void);
int psx_mod_render_view(const VAVUveRenderView *view);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t stop);
// Session start: the render-pass state back to its beginning.
void render_pass_reset_session(void);
// The frame-rate switch of psx_mod_render_pass_frame: it changes the blend when plain passes
// start or stop being refused (2 or 3); null: nothing to switch.
void render_pass_set_blend_switch(int (*set_blend)(unsigned blend));
// Forgets the blend psx_mod_render_pass_frame last chose (a new rate was activated).
void render_pass_clear_crossfade(void);

// Pass pictures as PNG files "g<frame>_<index>_a<phase>.png" in folder, a relative path inside
// shots_dir, for count frames (0 disarms). 0 with one line on standard error for an absolute
// folder or one with a ".." part, or when it cannot be made.
int render_pass_dump_arm(const char *folder, const char *shots_dir, uint32_t count);
int render_pass_dump_armed(void);
void render_pass_dump_picture(const uint16_t *vram, int x, int y, int w, int h, uint32_t index, uint32_t phase);
// One picture of w x h RGB bytes (rows top first) as the frame's image index at phase.
void render_pass_dump_rgb(const uint8_t *rgb, int w, int h, uint32_t index, uint32_t phase);
void render_pass_dump_frame_done(void);

// Stereo and local-view pairs: two transactions from the same machine state, the left and right
// eye (or the two local players' views), each eye's picture staged and the pair published.
// Transaction modes 0, 1 are the stereo eyes, 2, 3 the local pair's views.
struct RenderPairRequest {
    uint32_t struct_size;   // at least 16
    uint32_t period;        // guest frame length in VBlanks, 1..8 (sets the default budget)
    uint16_t x, y, w, h;
};
static_assert(sizeof(RenderPairRequest) == 16);
typedef int (*RenderPairCallback)(CPUState *cpu, void *user, int eye);

struct RenderStereoStats {
    uint64_t attempts, pairs, refused, failed, shed;
    uint64_t last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char *last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char *last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;   // 0 default, 1 VR bridge or mod, 2 environment
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};
static_assert(sizeof(RenderStereoStats) == 272);

// The renderer's pair store: the eyes' begin and end (capture into the staging record, then
// restore), publication, read-back of the staged pair (w x 2h RGBA8, the left eye first),
// presentation settings and dumps. Null: the software rasteriser's own store.
struct RenderPairRenderer {
    int (*eye_begin)(int local, int x, int y, int w, int h, int reuse);
    int (*eye_end)(int eye, int ok);
    void (*stage_reset)(void);
    int (*publish)(uint64_t pair_id, uint64_t guest_cycle, const int32_t eye_views[2][3]);
    int (*readback_pair)(int w, int h, uint8_t *out);
    void (*reset)(void);
    int (*set_presentation)(int mode);
    int (*set_local_presentation)(int on);
    void (*dump_arm)(const char *directory, uint32_t count);
    void (*diag)(struct RenderStereoDiag *out);
    // Up to max records of the pairs dumped since the dumps were armed; how many.
    uint32_t (*capture_records)(struct StereoCaptureRecord *out, uint32_t max);
};
// The published pair as the store has it (the debug server's "published").
struct RenderStereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    int32_t valid;
    uint32_t staged_mask;   // of the staging record
    int32_t mode, width, height;
};
void render_pair_set_renderer(const RenderPairRenderer *renderer);
// The pair store in use (never null): the registered renderer's, else the software rasteriser's.
const RenderPairRenderer *render_pair_renderer(void);

// One dumped pair as the debug server lists it.
struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t eye_views[2][3];
};
static_assert(sizeof(StereoCaptureRecord) == 48);
constexpr uint32_t kStereoCaptureRecords = 100;

// What every pair store keeps beside its two records: the presentation mode (0 off, 1 stereo,
// 2 local pair), whether a pair is published, the armed dumps (at most 100) and the records of
// the pairs dumped since they were armed.
struct RenderPairStoreSettings {
    int32_t mode, valid;
    uint64_t presents;
    char dump_dir[400];
    uint32_t dumps;
    uint32_t capture_count;
    StereoCaptureRecord captures[kStereoCaptureRecords];
};
// Modes 0 and 1 are kept (1); others are refused (0).
int render_pair_store_set_presentation(RenderPairStoreSettings *s, int mode);
// Switching into or out of the local pair's mode drops the published pair: 1 when the caller
// must clear both records' staged masks.
int render_pair_store_set_local(RenderPairStoreSettings *s, int on);
void render_pair_store_dump_arm(RenderPairStoreSettings *s, const char *directory, uint32_t count);
void render_pair_store_reset(RenderPairStoreSettings *s);
// A pair was dumped: one armed dump used, its record kept while fewer than 100 are.
void render_pair_store_note_dump(RenderPairStoreSettings *s, uint64_t pair_id, uint64_t guest_cycle, int w, int h,
                                 const int32_t eye_views[2][3]);
// Up to max of the records into out; how many.
uint32_t render_pair_store_capture_records(const RenderPairStoreSettings *s, StereoCaptureRecord *out, uint32_t max);
const RenderPairRenderer *render_pair_soft_renderer(void);

int render_pair(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback, void *user, int local);
int psx_mod_render_stereo(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback, void *user);
int psx_mod_render_local_pair(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback, void *user);
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback,
                                     void *user_left, void *user_right, uint8_t *out, uint64_t out_bytes);
int psx_mod_render_stereo_status(void);
int psx_mod_set_stereo_presentation(uint32_t mode);
int psx_mod_set_local_pair_presentation(int on);
double psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
void render_stereo_get_stats(RenderStereoStats *out);
// Session start: statistics, the shedding policy from the environment, the pair flags.
void render_pair_reset_session(void);
// Stereo pairs as PNG files "p<id>_left/right/sbs.png" in folder, a relative path inside
// shots_dir, for count pairs (0 disarms). 0 with one line on standard error for an absolute
// folder or one with a ".." part, or when it cannot be made.
int render_stereo_dump_arm(const char *folder, const char *shots_dir, uint32_t count);
// One stereo pair's pictures (RGB rows top first, each eye w x h) into directory, a pair store's
// dump: "p<id>_left.png", "p<id>_right.png" and the side-by-side "p<id>_sbs.png".
void render_stereo_dump_write(const char *directory, uint64_t pair_id, const uint8_t *left, const uint8_t *right,
                              int w, int h);
// The statistics record as one JSON object (the debug server's keys), 0 when it does not fit.
int render_stereo_stats_json(const RenderStereoStats *stats, char *out, size_t size);

// The bus's hooks while a pass runs (psx_core_hooks.h).
int render_pass_mmio_read_allowed(uint32_t address, int width);
int render_pass_mmio_class(uint32_t address, uint32_t value, int width);
int render_pass_store_to(RenderPassMemoryContext *context, uint32_t address, uint32_t value, int width);
// Fills the bus's render-pass hooks (the GPU layer's install).
void render_pass_install(void);

// The running average of this file's timings: 0.9 x avg + 0.1 x sample, the sample alone while
// avg <= 0.
double render_pass_avg(double avg, double sample);
// The watchdog budget a PSX_RENDER_PASS_WATCHDOG value gives: 1000 up to below 8000000 guest
// cycles is used, anything else (unset, smaller, larger, unreadable) gives 8000000.
uint64_t render_pass_watchdog_budget_of(const char *value);

}  // extern "C"

