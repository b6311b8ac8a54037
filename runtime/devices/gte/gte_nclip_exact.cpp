// Exact NCLIP: precise back-face decisions, the last two NCLIP latches and the statistics.
#include "gte_nclip_exact.h"

#include <cstring>

#include "gte_gpu_hooks.h"
#include "gte_hooks.h"
#include "gte_precision.h"
#include "pgxp.h"
#include "pgxp_gte.h"
#include "psx_machine.h"
#include "psx_trace_facts.h"

using PSXZorvek::GTE::GTEState;

namespace {
// While this is null the difference reads as 0, which lets the corrections below run.
int (*s_overlay_shadow_diff)(void);
}  // namespace

static int gte_overlay_shadow_diff(void) { return s_overlay_shadow_diff ? s_overlay_shadow_diff() : 0; }

namespace {

int precise_nclip(void) {
    const GteGpuHooks &h = gte_gpu_hooks();
    return h.precise_nclip ? h.precise_nclip() : 0;
}
int render_projective(void) {
    const GteGpuHooks &h = gte_gpu_hooks();
    return h.render_projective ? h.render_projective() : 0;
}

// What one NCLIP left behind. The sign, generation, hsat and zero_safe fields have meaning only
// while precise_valid is set, and native_mac0 ties them to the integer result they were worked out
// for.
struct Latch {
    int32_t native_mac0;
    int32_t sign;
    uint32_t generation;
    bool precise_valid, hsat, zero_safe;
};
// An open-addressed table in which key 0 marks a free slot; drops counts the notes that found all
// 256 slots taken by other keys.
struct StatTable {
    GteNclipStatSlot slot[256];
    uint32_t drops;
};

int32_t s_nclip_exact_enabled = 1;
Latch s_last, s_prev;
uint64_t s_hits, s_fallbacks, s_disagreements;
StatTable s_nclip_func, s_nclip_site;

// Speculative and replayed commands must leave no trace in the latches' precise part or in the
// statistics.
bool quiet(void) { return gte_precision_speculative_active() || gte_replay_sandbox_active(); }
int32_t sign_of(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The top 8 bits of the product pick the first slot, for example 0x9E = 158 for key 1, and the
// search wraps from 255 to 0. Slots are freed only all together by the reset, so the first free
// slot proves that the key is not in the table.
GteNclipStatSlot *stat_slot(StatTable &t, uint32_t key) {
    uint32_t i = (key * 0x9E3779B1u) >> 24;
    for (int n = 0; n < 256; n++, i = (i + 1) & 255) {
        GteNclipStatSlot &s = t.slot[i];
        if (s.key == key) return &s;
        if (s.key == 0) {
            s.key = key;
            return &s;
        }
    }
    t.drops++;
    return nullptr;
}

int copy_stats(const StatTable &t, GteNclipStatSlot *out, int capacity) {
    if (capacity < 1) return 0;
    int n = 0;
    for (int i = 0; i < 256 && n < capacity; i++)
        if (t.slot[i].key) out[n++] = t.slot[i];
    return n;
}

// Answers only for the very mac0 that was latched, in the same geometry generation, and when a
// vertex was clamped horizontally. Otherwise it returns 0 and leaves sign as it was.
int wide_sign(const Latch &l, int32_t mac0, int32_t *sign) {
    if (!l.precise_valid || !l.hsat || l.native_mac0 != mac0 || l.generation != gte_geometry_generation() || quiet())
        return 0;
    if (sign) *sign = l.sign;
    return 1;
}

// Needs shift_latches to have run first: it fills in the precise part of s_last, whose native_mac0
// is already this command's.
void native_wide_test(const GTEState *g, int32_t mac0) {
    int32_t x[3], y[3];
    bool all = true;
    // Stops at the first vertex without a precise position, which leaves the later entries of x
    // and y unset; hence the return below.
    for (int i = 0; i < 3 && all; i++) all = pgxp_get_gte_sxy_checked(uint32_t(i), g->sxy[i], 1, &x[i], &y[i]) != 0;
    if (!all) {
        s_fallbacks++;
        return;
    }
    s_hits++;
    // The same winding as NCLIP's own formula, scaled by 2^32 because both factors are 16.16. The
    // points (0,0), (10,0), (0,10) give a positive result, 100 in whole pixels.
    const int64_t cross = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) - (int64_t(x[2]) - x[0]) * (int64_t(y[1]) - y[0]);
    s_last.sign = sign_of(cross);
    s_last.precise_valid = true;
    s_last.generation = gte_geometry_generation();
    const uint32_t hp = gte_h_scaled(g->h);
    bool match = true, front = true, beyond = false, edge = false;
    for (int i = 0; i < 3; i++) {
        const int32_t X = x[i] >> 16, Y = y[i] >> 16;
        const int32_t SX = int16_t(g->sxy[i]), SY = int16_t(g->sxy[i] >> 16);
        // The depth FIFO has four entries against three points, so point i belongs to sz[i + 1].
        const uint32_t Z = g->sz[i + 1];
        edge |= SX == -1024 || SX == 1023 || SY == -1024 || SY == 1023;
        const bool ok = match && Y == SY && X >= -4095 && X <= 4095;
        // With hp = 300 a depth of 150 passes here but fails the strict hp < 2 * Z below, so such
        // a vertex can still match but is not in front.
        match = ok && Z != 0 && Z >= (hp >> 1);
        // The GTE clamps X to -1024..1023, so a value at either end may stand for a point further
        // out. X = 1500 with SX = 1023 sets beyond, while a point that is really at the limit must
        // match exactly. Either way front is lost.
        if (SX < -1023 || SX > 1022) {
            front = false;
            if ((SX == 1023 && X > 1023) || (SX == -1024 && X < -1024)) beyond = true;
            else match = match && SX == X;
        } else {
            if (SY < -1023 || SY > 1022) front = false;
            else front = front && hp < 2 * Z;
            match = match && SX == X;
        }
    }
    // The integer words agree with the precise points except for horizontal clamping, so a
    // difference in sign comes from the clamp.
    s_last.hsat = match && beyond;
    // A zero area counts as zero-safe only when the three points are unclamped, agree with the
    // precise ones and lie in front of the near limit.
    s_last.zero_safe = mac0 == 0 && match && !beyond && front;
    // An integer result of 0 against a nonzero precise area counts as a disagreement too.
    const bool disagree = (cross > 0 && mac0 <= 0) || (cross < 0 && mac0 >= 0);
    if (disagree) s_disagreements++;
    // A store pc of 0 is counted under key 1, since 0 would mean a free slot.
    if (GteNclipStatSlot *s = stat_slot(s_nclip_func, g_debug_last_store_pc ? g_debug_last_store_pc : 1)) {
        s->count++;
        if (disagree) s->second++;
        if (edge) s->third++;
        s->frame = uint32_t(psx_frame_count());
    }
}
}  // namespace

void gte_nclip_clear_latches(void) {
    // Called when the generation moves on: without precise_valid the sign readers treat both
    // latches as empty. The previous latch's zero_safe is already false from the shift.
    s_last.precise_valid = s_prev.precise_valid = false;
    s_last.zero_safe = false;
}

void gte_nclip_clear_zero_safe(void) { s_last.zero_safe = false; }

namespace {
// The last latch becomes the previous one, and the new one holds mac0 alone.
[[gnu::always_inline]] inline void shift_latches(int32_t mac0) {
    s_prev = s_last;
    s_prev.zero_safe = false;
    // A result latched before a speculative or replayed stretch is not carried over as the
    // previous one.
    if (s_prev.precise_valid && quiet()) s_prev.precise_valid = false;
    s_last.precise_valid = s_last.hsat = s_last.zero_safe = false;
    s_last.native_mac0 = mac0;
}

template <typename Screen> int32_t adjust_late(Screen &&screen, int32_t mac0, bool precise);

// The adjustment on the working copy that screen() gives, asked for only by the precise paths.
template <typename Screen> int32_t adjust(Screen &&screen, int32_t mac0) {
    if (gte_geometry_correction_on() && !quiet() && !gte_overlay_shadow_diff()) {
        int64_t v = 0;
        // An exact area of 0 gives no facing, so the integer result stands; so it does when the
        // signs already agree.
        if (pgxp_gte_nclip_precise(screen()->sxy, &v) && v != 0 && sign_of(v) != sign_of(mac0)) {
            const int corrected = pgxp_culling() != 0;
            if (corrected) {
                // Negated as unsigned, so the most negative value is handled as well. The area
                // carries 32 fraction bits and is rounded: -0x180000000, or -1.5, becomes
                // magnitude 2 and mac0 = -2. Anything that rounds to 0 is raised to 1, or the
                // corrected sign would be lost.
                const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
                uint64_t m = (mag + 0x80000000ull) >> 32;
                if (m > 0x7FFFFFFF) m = 0x7FFFFFFF;
                if (m < 1) m = 1;
                mac0 = int32_t(sign_of(v) * int64_t(m));
            }
            // Noted even when culling correction is off and mac0 was left alone; the second
            // argument tells the two apart.
            pgxp_note_nclip(1, corrected);
        }
    }
    // The latches take mac0 after the correction above, so later queries must pass that value to
    // match.
    shift_latches(mac0);
    return adjust_late(screen, mac0, precise_nclip() != 0);
}

// The adjustment's part after the latches move on: the precise test the widescreen engine
// asks for (precise), and the pose projection's.
template <typename Screen> int32_t adjust_late(Screen &&screen, int32_t mac0, bool precise) {
    if (precise && !quiet()) native_wide_test(screen(), mac0);
    if (gte_render_pose_mode() == 1 && render_projective()) {
        const GTEState *g = screen();
        float p[3][4];
        bool all = true;
        for (int i = 0; i < 3 && all; i++) all = pgxp_get_gte_projection(uint32_t(i), g->sxy[i], p[i]) != 0;
        if (all) {
            const double x0 = p[0][0], y0 = p[0][1], w0 = p[0][2], x1 = p[1][0], y1 = p[1][1], w1 = p[1][2];
            const double x2 = p[2][0], y2 = p[2][1], w2 = p[2][2];
            // The rows are homogeneous points, so with positive w the determinant has the sign of
            // the screen area and no division is needed. For (0,0), (10,0), (0,10) with w = 1 it
            // is 100.
            const double det = x0 * (y1 * w2 - y2 * w1) - y0 * (x1 * w2 - x2 * w1) + w0 * (x1 * y2 - x2 * y1);
            // Only the sign is carried over, as 1 or -1; a zero determinant or an agreeing sign
            // keeps mac0 and its size.
            if (det != 0 && sign_of(det > 0 ? 1 : -1) != sign_of(mac0)) mac0 = det > 0 ? 1 : -1;
        }
    }
    return mac0;
}
}  // namespace

int32_t gte_nclip_exact_adjust(const GTEState *g, int32_t mac0) {
    return adjust([g] { return g; }, mac0);
}

namespace {
// The working copy of the screen words, made at the first ask.
struct WordsScreen {
    explicit WordsScreen(const CPUState *c) : cpu(c) {}
    const CPUState *cpu;
    GTEState g;
    bool made = false;
    const GTEState *operator()() {
        if (!made) {
            const uint32_t *d = cpu->gte_data;
            // Data registers 12 to 14 are the screen points, 16 to 19 the depths, and control
            // register 26 is H. The other fields of g stay unset, so users of this copy may read
            // just sxy, sz and h.
            for (int k = 0; k < 3; ++k) g.sxy[k] = d[12 + k];
            g.sxy[3] = g.sxy[2];
            for (int k = 0; k < 4; ++k) g.sz[k] = uint16_t(d[16 + k]);
            g.h = uint16_t(cpu->gte_ctrl[26]);
            made = true;
        }
        return &g;
    }
};

[[gnu::noinline]] int32_t adjust_words(const CPUState *cpu, int32_t mac0) {
    WordsScreen screen(cpu);
    // Passed as an lvalue, so adjust and adjust_late share one object and the registers are copied
    // at most once.
    return adjust(screen, mac0);
}

[[gnu::noinline]] int32_t adjust_words_late(const CPUState *cpu, int32_t mac0, bool precise) {
    WordsScreen screen(cpu);
    return adjust_late(screen, mac0, precise);
}
}  // namespace

// Without geometry correction, precise tests or a pose projection only the latches move on,
// without a working copy.
int32_t gte_nclip_exact_adjust_words(const CPUState *cpu, int32_t mac0) {
    if (__builtin_expect(gte_geometry_correction_on() != 0, 0)) return adjust_words(cpu, mac0);
    shift_latches(mac0);
    const bool precise = precise_nclip() != 0;
    if (__builtin_expect(!precise && gte_render_pose_mode() != 1, 1)) return mac0;
    // The latches have already moved on above, so only the late part may run; going through adjust
    // would shift them twice and lose the previous result.
    return adjust_words_late(cpu, mac0, precise);
}

// The debug server's nclip_stats command.
void gte_nclip_exact_set_enabled(int on) { s_nclip_exact_enabled = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }
// Kept for the widescreen engine's cull evaluators.
int gte_nclip_native_wide_sign(int32_t mac0, int32_t *sign) { return wide_sign(s_last, mac0, sign); }
int gte_nclip_native_wide_previous_sign(int32_t mac0, int32_t *sign) { return wide_sign(s_prev, mac0, sign); }

// Kept for the widescreen engine's cull evaluators.
int gte_nclip_zero_positive(int32_t mac0, uint32_t site) {
    bool decided = false, positive = false;
    int result = 0;
    // Yields 1 only for a zero area whose precise sign is positive, under the current generation.
    // In every other case the answer is 0.
    if (mac0 == 0 && s_last.native_mac0 == 0 && s_nclip_exact_enabled && precise_nclip() &&
        s_last.precise_valid && s_last.zero_safe && s_last.generation == gte_geometry_generation()) {
        if (quiet()) return 0;
        if (!gte_overlay_shadow_diff()) {
            decided = true;
            result = positive = s_last.sign > 0;
        }
    }
    if (quiet()) return result;
    if (GteNclipStatSlot *s = stat_slot(s_nclip_site, site)) {
        s->count++;
        if (decided && positive) s->second++;
        // For these statistics a zero that could not be decided goes to third, a positive decision
        // to second.
        if (!decided) s->third++;
        s->frame = uint32_t(psx_frame_count());
    }
    return result;
}

// Kept for the overlay modules' service table (entry 50).
int gte_nclip_exact_sign(int32_t mac0, uint32_t site) {
    int result = sign_of(mac0);
    bool decided = false;
    // No generation check is needed here, because a bump clears precise_valid.
    if (s_nclip_exact_enabled && s_last.precise_valid && mac0 == s_last.native_mac0) {
        result = s_last.sign;
        decided = true;
    }
    if (quiet()) return result;
    if (GteNclipStatSlot *s = stat_slot(s_nclip_site, site)) {
        s->count++;
        if (!decided) s->third++;
        else if (result != sign_of(mac0)) s->second++;
        s->frame = uint32_t(psx_frame_count());
    }
    return result;
}

// The debug server's nclip_stats command.
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements) {
    if (hits) *hits = s_hits;
    if (fallbacks) *fallbacks = s_fallbacks;
    if (disagreements) *disagreements = s_disagreements;
}

// The debug server's nclip_stats command.
int gte_nclip_func_stats(GteNclipStatSlot *out, int capacity) { return copy_stats(s_nclip_func, out, capacity); }
int gte_nclip_site_stats(GteNclipStatSlot *out, int capacity) { return copy_stats(s_nclip_site, out, capacity); }

// The debug server's nclip_stats command.
void gte_nclip_stats_reset(void) {
    // This also zeroes the drop counters; the hit, fallback and disagreement totals keep running.
    std::memset(&s_nclip_func, 0, sizeof s_nclip_func);
    std::memset(&s_nclip_site, 0, sizeof s_nclip_site);
}
