// Frame generation's room: what its files share.
#pragma once
#include "frame_gen_fit.h"

// The rotation and translation that map the indexed from points onto the to points (least
// squares); 0 when degenerate.
int fg_orient(const double (*from)[3], const double (*to)[3], const int *index, int count, double q[4], double t[3]);
double fg_q_angle(const double q[4]);

#include <atomic>

#include "frame_gen.h"
#include "frame_gen_control.h"

// Frame generation's state, shared by the room's files. The render thread owns it except the
// atomics, which other threads write or read.
struct FgState {
    // switches and inputs
    std::atomic<int> on{0};
    std::atomic<int> reproject{0};
    int force = 0;
    std::atomic<double> refresh_hz{0};
    std::atomic<double> guest_hz{59.94};
    int flip_vb = 1;
    double real_ema = 0, real_gpu_ema = 0, swap_ema = 0;
    // the run
    int pending = 0, n = 0, k = 1, pa = -1, pb = -1;
    uint64_t t0 = 0, flip_ns = 0, step_ns = 0, due = 0;
    std::atomic<uint64_t> next_due{0};   // the render thread's next tick deadline, 0 none
    std::atomic<uint64_t> last_gen_ns{0};
    uint8_t *real_p = nullptr;
    uint32_t real_bytes = 0, real_cap = 0;
    int present_type = 31;   // the held present's record type
    int src_older = 0;
    double fit_s = 0;
    // flips
    int have_last = 0, last_dx = 0, last_dy = 0, vblanks = 0;
    // pacing and holds
    FgPace pace{};
    std::atomic<int> late{0};
    std::atomic<uint64_t> hold_until{0};
    std::atomic<const char *> hold_reason{nullptr};
    const char *hold_why = "";
    // protection
    FgBreaker brk{};
    int brk_init = 0;
    FgCostModel cost{};
    int cost_init = 0;
    std::atomic<double> cost_ema_pub{0};
    FgCeiling ceil{};
    int ceil_init = 0;
    // timer queries
    int qok = -1;
    uint32_t qh = 0, qt = 0;
    uint64_t q_cpu[4] = {};
    uint64_t bp_seen = 0, bp_ns_seen = 0;
    int prev_stale = 0;
    // counters
    std::atomic<uint64_t> generated{0}, real_presents{0};
    uint64_t flips = 0, dups = 0, flushed = 0, skipped_plan = 0;
    uint64_t np_brk = 0, np_stale = 0, np_held = 0, np_room = 0;
    uint64_t end_ahead = 0, end_bp = 0, end_phase = 0, ignored_late = 0, ignored_bp = 0;
    uint64_t rejected = 0, skip_unplaced = 0;
    const char *reject_why = "";
    uint32_t trip_late = 0, trip_bp = 0, trip_behind = 0;
    int last_n = 0, last_slots = 0;
    double last_match_ms = 0, gen_cpu_ms = 0, gen_gpu_ms = 0, last_gen_cpu_ms = 0;
    char noplan_why[96] = "";
    std::atomic<uint32_t> gen_cost_seq{0};
    std::atomic<uint64_t> gen_cost_ns{0}, gen_measured{0};
    // fit and placement
    FgFit fit{};
    FgMark *marks = nullptr;
    uint32_t marks_cap = 0;
    float *pos_x = nullptr, *pos_y = nullptr;
    uint32_t pos_cap_x = 0, pos_cap_y = 0;
    float margins[FG_MAX_VIEWS * 4] = {};
    uint64_t src_seen = 0;
    double unplaced_max = -1;   // PSX_FG_MAX_UNPLACED, not yet read while negative
};

FgState &fg_state(void);   // the one state, shared by the module's files
const FgGenOps *fg_ops(void);   // null: none set

// The seam's calls, each answering 0 when the renderer left the entry out.
#define FG_OP(name, ...) (fg_ops() && fg_ops()->name ? fg_ops()->name(fg_ops()->user, ##__VA_ARGS__) : 0)
#define FG_OP_VOID(name, ...) do { if (fg_ops() && fg_ops()->name) fg_ops()->name(fg_ops()->user, ##__VA_ARGS__); } while (0)

double fg_now_s(void);
void fg_breaker_ensure(void);
void fg_cost_ensure(void);
void fg_ceiling_ensure(void);
void fg_trip(const char *reason);
void fg_lower_ceiling(void);
void fg_finish(void);
uint64_t fg_tick_body(uint64_t now);
// The unplaced share of the largest fitted view (0 without an accepted fit), and its limit.
double fg_unplaced_fraction(const FgList *l, const FgFit *fit);
double fg_unplaced_threshold(void);
// Capture: the list slots.
void fg_list_open(void);
void fg_rotate(void);
int fg_capturing_buffer(int x, int y);   // 1 when the current buffer's origin is this one
void fg_buffers_note(int x, int y, int w, int h);
void fg_capture_check_broken(void);
int fg_list_index_ok(int slot);
void fg_forget_buffer(void);
void fg_capture_free(void);
// Everything back to its initial state, buffers freed (tests and shutdown).
void fg_state_reset(void);
