// Projection adjustments of RTPS/RTPT: field of view, widescreen squeeze, far exemption and
// dome expansion, render view and pose, the dome probe, the post-effect publication and the
// hand-off of each projected point to PGXP and the geometry-correction cache.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "gte_gpu_hooks.h"
#include "gte_hooks.h"
#include "pgxp.h"
#include "psx_netplay_facts.h"

using PSXZorvek::GTE::GTEState;

// Zero-initialised, so until the setters run no hook is present and no projection command is
// installed.
GteProjectionShared g_gte_projection{};

// The table is copied, so the caller's need not outlive the call; null removes all the hooks.
void gte_set_gpu_hooks(const GteGpuHooks *hooks) { g_gte_projection.gpu = hooks ? *hooks : GteGpuHooks{}; }

namespace {
int32_t s_h_scale_num = 1, s_h_scale_den = 1;
int32_t s_ws_xnum = 1, s_ws_xden = 1;
// The threshold is compared with SZ3: with suppression on, vertices at or beyond it escape the
// squeeze. Dome expansion uses the same limit.
int32_t s_ws_suppress = 0, s_ws_far_threshold = 900;
int32_t s_sz_min = 0x7FFFFFFF, s_sz_max = 0, s_sz_count = 0, s_sz_far = 0;
int32_t s_ws_dome_on = 0, s_ws_dome_num = 1, s_ws_dome_den = 1;
// Call addresses without their segment bits, the form that dome_site compares.
uint32_t s_dome_sites[32];
int s_dome_site_count = 0;
// A count of 0 marks a free slot.
struct ProbeSlot {
    int32_t site, count, max_sz;
};
int s_probe_on = 0, s_probe_threshold = 4000;
ProbeSlot s_probe[48];
VAVUveRenderView s_render_pose{};
bool s_pose_rotates = false;
int32_t s_view[3] = {0, 0, 0};
bool s_netplay_warned = false;

// Post-effect publication: a sequence lock whose words are all atomics.
std::atomic<uint32_t> s_pfx_state{0}, s_pfx_seq{0};
// Sequence number odd while these are being written, even when they are complete.
std::atomic<uint32_t> s_pfx_pub_state{0}, s_pfx_h{0}, s_pfx_ofx{0}, s_pfx_ofy{0};
// The state starts at a value that the counter in s_pfx_state does not begin with, so the first
// publication is not taken for a repeat.
uint32_t s_pfx_last[4] = {0xFFFFFFFFu, 0, 0, 0};

// Per vertex: the X ratio applied and whether the pose projection took the position.
int64_t s_ratio_num = 1, s_ratio_den = 1;
bool s_pose_projected = false;

// Each reason to leave the plain projection has its own bit, so clearing one leaves the others in
// force.
void set_bent(uint32_t bit, bool on) {
    if (on) g_gte_projection.bent.fetch_or(bit, std::memory_order_relaxed);
    else g_gte_projection.bent.fetch_and(~bit, std::memory_order_relaxed);
}

// Whether the pose, view, squeeze, dome and field-of-view scale leave a vertex as the console
// projects it: kept by their setters, each of which ends with refresh_plain. While they do, the
// ratio and the pose mark stay as a plain vertex leaves them.
bool s_plain = true;
void refresh_plain(void) {
    // The OR is 0 only if all three offsets are. A dome that is on at 1:1 changes nothing and
    // still counts as plain.
    s_plain = s_render_pose.mode != 1 && !s_pose_rotates && (s_view[0] | s_view[1] | s_view[2]) == 0 &&
              s_ws_xnum == s_ws_xden && (!s_ws_dome_on || s_ws_dome_num == s_ws_dome_den) &&
              s_h_scale_num == s_h_scale_den;
    // The handoff reads the ratio and the pose mark even for plain vertices, whose path does not
    // set them, so leftovers from the last adjusted vertex must go here.
    if (s_plain) {
        s_pose_projected = false;
        s_ratio_num = s_ratio_den = 1;
    }
    set_bent(GTE_BENT_ADJUSTED, !s_plain);
}

// A ratio given in 64 bits, reduced; 1:1 when it does not fit 32 bits.
void set_ratio(int64_t num, int64_t den, int32_t *out_num, int32_t *out_den) {
    const int64_t g = std::gcd(num, den);
    // The divisor is 0 only when both numbers are, and dividing is skipped then.
    if (g > 0) num /= g, den /= g;
    if (num <= 0 || den <= 0 || num > INT32_MAX || den > INT32_MAX) num = den = 1;
    *out_num = int32_t(num);
    *out_den = int32_t(den);
}

bool present_native_43(void) {
    const GteGpuHooks &h = gte_gpu_hooks();
    return h.present_native_43 && h.present_native_43();
}

// Needs both a pose in mode 1 and the GPU's consent; without the hook the answer is no.
bool projective(void) {
    const GteGpuHooks &h = gte_gpu_hooks();
    return s_render_pose.mode == 1 && h.render_projective && h.render_projective();
}
bool double_camera(void) { return projective() && s_render_pose.form == 1; }
bool sandbox(void) { return gte_replay_sandbox_active() != 0; }

void sz_stat(uint32_t sz3) {
    if (sandbox()) return;
    const int32_t z = int32_t(sz3);
    if (z < s_sz_min) s_sz_min = z;
    if (z > s_sz_max) s_sz_max = z;
    s_sz_count++;
}

bool dome_site(void) {
    if (!s_dome_site_count) return false;
    // A MIPS call returns past its delay slot, so the call itself is 8 bytes before. A return
    // address of 0x80012348 gives 0x00012340.
    const uint32_t call = (g_gte_projection.caller_ra - 8) & 0x1FFFFFFFu;
    for (int i = 0; i < s_dome_site_count; i++)
        if (s_dome_sites[i] == call) return true;
    return false;
}

void probe_note(uint32_t sz3) {
    // Far vertices are grouped by the return address of their caller. A site already in the table
    // is looked for first, then a free slot; with all 48 taken, a new site is dropped.
    if (!s_probe_on || int32_t(sz3) < s_probe_threshold) return;
    ProbeSlot *slot = nullptr;
    for (ProbeSlot &p : s_probe)
        if (p.count && p.site == int32_t(g_gte_projection.caller_ra)) {
            slot = &p;
            break;
        }
    if (!slot)
        for (ProbeSlot &p : s_probe)
            if (!p.count) {
                slot = &p;
                break;
            }
    if (!slot) return;
    slot->count++;
    slot->site = int32_t(g_gte_projection.caller_ra);
    if (int32_t(sz3) > slot->max_sz) slot->max_sz = int32_t(sz3);
}

void publish(const GTEState *g) {
    const uint32_t state = s_pfx_state.load();
    if (!(state & 1)) return;
    const uint32_t now[4] = {state, g->h, uint32_t(g->ofx), uint32_t(g->ofy)};
    // Unchanged values are not written again, which spares readers a needless retry.
    if (std::memcmp(now, s_pfx_last, sizeof now) == 0) return;
    // Makes the number odd before the first word changes; the second increment makes it even once
    // all are in place. This order relies on one thread at a time publishing.
    s_pfx_seq.fetch_add(1);
    s_pfx_h.store(now[1]);
    s_pfx_ofx.store(now[2]);
    s_pfx_ofy.store(now[3]);
    s_pfx_pub_state.store(state);
    s_pfx_seq.fetch_add(1);
    std::memcpy(s_pfx_last, now, sizeof now);
}

// In 16.16 these limits are -4096 and just under 4096 pixels, which lets the value fit the 32-bit
// arguments of the push.
int64_t clamp_fallback(int64_t v) { return v < -0x10000000 ? -0x10000000 : v > 0x0FFFFFFF ? 0x0FFFFFFF : v; }
}  // namespace

void gte_set_fov_scale(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) num = den = 1;
    s_h_scale_num = num;
    s_h_scale_den = den;
    refresh_plain();
}

void gte_set_display_aspect(int32_t num, int32_t den) {
    // The squeeze is 4:3 divided by the display's aspect. For 16:9 it is 36/48, reduced to 3/4;
    // for 4:3 it is 1:1 and nothing is squeezed.
    if (num <= 0 || den <= 0) s_ws_xnum = s_ws_xden = 1;
    else set_ratio(4 * int64_t(den), 3 * int64_t(num), &s_ws_xnum, &s_ws_xden);
    refresh_plain();
}

void gte_get_display_squeeze(int32_t *num, int32_t *den) {
    if (num) *num = s_ws_xnum;
    if (den) *den = s_ws_xden;
}

void gte_get_dome_ratio(int32_t *num, int32_t *den) {
    if (num) *num = s_ws_dome_num;
    if (den) *den = s_ws_dome_den;
}

void gte_ws_set_suppress(int on) { s_ws_suppress = on != 0; }
void gte_ws_set_far_threshold(int32_t t) { s_ws_far_threshold = t; }
// Kept for the debug server's ws_far_threshold command.
int32_t gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

// Kept for the debug server's ws_far_threshold command.
void gte_ws_get_sz_stats(int32_t *min, int32_t *max, int32_t *count, int32_t *far) {
    // Without samples the minimum would still be its start value, so 0 is given. Reading also
    // resets the statistics, so each call covers the time since the last one.
    if (min) *min = s_sz_count ? s_sz_min : 0;
    if (max) *max = s_sz_max;
    if (count) *count = s_sz_count;
    if (far) *far = s_sz_far;
    s_sz_min = 0x7FFFFFFF;
    s_sz_max = s_sz_count = s_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int32_t num, int32_t den) {
    s_ws_dome_on = on != 0;
    // The inverse of the squeeze, so 16:9 gives 48/36. Displays no wider than 4:3 fail the b < a
    // test and get 1:1, as do ratios too large for 32 bits.
    const int64_t a = 3 * int64_t(num), b = 4 * int64_t(den);
    if (b > 0 && b < a && a <= INT32_MAX) {
        s_ws_dome_num = int32_t(a);
        s_ws_dome_den = int32_t(b);
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
    refresh_plain();
}

void gte_ws_configure_dome_sites(const uint32_t *sites, int count) {
    // A negative count or a null list clears the sites, and entries past the 32nd are ignored.
    int n = count < 0 ? 0 : count > 32 ? 32 : count;
    if (!sites) n = 0;
    for (int i = 0; i < n; i++) s_dome_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_dome_site_count = n;
}

// Kept for the debug server's ws_dome_probe command.
void gte_dome_probe(int on, int threshold) {
    if (on) {
        // Turning the probe on starts an empty table; turning it off keeps the counts for a later
        // dump.
        std::memset(s_probe, 0, sizeof s_probe);
        s_probe_on = 1;
    } else {
        s_probe_on = 0;
    }
    set_bent(GTE_BENT_PROBE, s_probe_on != 0);
    // Zero or a negative threshold keeps the one already set.
    if (threshold > 0) s_probe_threshold = threshold;
}

// Kept for the debug server's ws_dome_probe command.
int gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int capacity) {
    if (capacity < 1) return 0;
    int n = 0;
    for (const ProbeSlot &p : s_probe) {
        if (!p.count || n >= capacity) continue;
        if (sites) sites[n] = p.site;
        if (counts) counts[n] = p.count;
        if (max_sz) max_sz[n] = p.max_sz;
        n++;
    }
    return n;
}

void gte_render_pose_set(const VAVUveRenderView *pose) {
    if (!pose) return;
    s_render_pose = *pose;
    static const int32_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    // A pose whose size is 0 or whose matrix is the identity, with 4096 as 1.0, takes the cheaper
    // path that only adds the view offset.
    s_pose_rotates = pose->size != 0 && std::memcmp(pose->rotation, kIdentity, sizeof kIdentity) != 0;
    std::memcpy(s_view, pose->view, sizeof s_view);
    refresh_plain();
}

// Kept for render passes, which save and restore the pose.
void gte_render_pose_get(VAVUveRenderView *out) {
    if (out) *out = s_render_pose;
}

// Kept for the mods' render-pass interface (psx_mod_render_view_offset).
void gte_render_view_set(const int32_t xyz[3]) {
    // Written to both copies: the projection reads s_view, while gte_render_pose_get hands out the
    // pose, and saving and restoring it must keep the offset.
    std::memcpy(s_view, xyz, sizeof s_view);
    std::memcpy(s_render_pose.view, xyz, sizeof s_view);
    refresh_plain();
}

// Kept for render passes' eye views.
void gte_render_view_get(int32_t xyz[3]) { std::memcpy(xyz, s_view, sizeof s_view); }
uint32_t gte_render_pose_mode(void) { return s_render_pose.mode; }

void gte_postfx_projection_enable(int on) {
    const uint32_t want = on ? 1u : 0u;
    uint32_t old = s_pfx_state.load();
    // The low bit is the switch and the rest counts its changes: on, off, on from 0 gives 3, 4, 7.
    // Values published during an earlier period therefore do not match the current state. A failed
    // exchange reloads old, and asking for the present setting changes nothing.
    while ((old & 1u) != want && !s_pfx_state.compare_exchange_weak(old, ((old + 2) & ~1u) | want)) {
    }
    set_bent(GTE_BENT_POSTFX, want != 0);
}

int gte_postfx_projection_read(uint32_t out[3]) {
    if (!out) return 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        const uint32_t state = s_pfx_state.load();
        if (!(state & 1)) return 0;
        const uint32_t s1 = s_pfx_seq.load();
        // An odd number means that a write is under way; each such case uses up one of the three
        // attempts, and then 0 is returned rather than waiting.
        if (s1 & 1) continue;
        const uint32_t h = s_pfx_h.load(), ofx = s_pfx_ofx.load(), ofy = s_pfx_ofy.load();
        const uint32_t pub = s_pfx_pub_state.load();
        // The number must not have moved while the words were read, and they must come from the
        // present period of being switched on. The output is left alone until both hold.
        if (s_pfx_seq.load() != s1 || pub != state) continue;
        out[0] = h;
        out[1] = ofx;
        out[2] = ofy;
        return 1;
    }
    return 0;
}

void gte_set_projection_command(int (*command)(CPUState *cpu, uint32_t instruction)) {
    g_gte_projection.command = command;
    set_bent(GTE_BENT_COMMAND, command != nullptr);
}

uint32_t gte_h_scaled(uint32_t h) {
    if (s_h_scale_num == s_h_scale_den) return h;
    if (h == 0) return 0;
    // H changes what the emulated program computes, so during netplay the unscaled value is used;
    // the notice is printed once.
    if (psx_netplay_active()) {
        if (!s_netplay_warned) {
            s_netplay_warned = true;
            std::fputs("psxzorvek: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    const int64_t v = int64_t(h) * s_h_scale_num / s_h_scale_den;
    // A nonzero H stays within 1 to 0xFFFF. At 3/4, 300 becomes 225, and at 1/2, 1 becomes 1
    // instead of 0.
    return uint32_t(v < 1 ? 1 : v > 0xFFFF ? 0xFFFF : v);
}

// Only the paths of a vertex that is not plain set the ratio and the pose mark, and refresh_plain
// puts them back when the vertex becomes plain: nothing is left to reset here.
bool gte_projection_vertex_plain(void) { return s_plain; }

void gte_projection_adjust_sums(const GTEState *g, int64_t s[3]) {
    // Cleared for each adjusted vertex; gte_projection_screen sets it again if the pose takes the
    // position.
    s_pose_projected = false;
    if (double_camera()) {
        const double *D = s_render_pose.rotation_d, *T = s_render_pose.translation_d;
        const double s1 = double(s[0]), s2 = double(s[1]), s3 = double(s[2]);
        // The sums have 12 fraction bits, so the translation is multiplied by 4096 to match; the
        // result is rounded to the nearest integer.
        for (int i = 0; i < 3; i++) s[i] = std::llround(D[3 * i] * s1 + D[3 * i + 1] * s2 + D[3 * i + 2] * s3 + 4096.0 * T[i]);
        return;
    }
    if (s_pose_rotates) {
        const int32_t *P = s_render_pose.rotation;
        // Copied first because the loop overwrites s while its later rows still need all three old
        // values.
        const int64_t a = s[0], b = s[1], c = s[2];
        // The matrix adds 12 more fraction bits, which the shift takes off again; the view offset
        // is then added in the scale of the sums.
        for (int i = 0; i < 3; i++) s[i] = ((P[3 * i] * a + P[3 * i + 1] * b + P[3 * i + 2] * c) >> 12) + int64_t(s_view[i]) * 4096;
        return;
    }
    (void)g;
    for (int i = 0; i < 3; i++) s[i] += int64_t(s_view[i]) * 4096;
}

int64_t gte_projection_ratio_x(const GTEState *g, int64_t x) {
    // The ratio used is left in s_ratio_num and s_ratio_den for the PGXP handoff, which must bend
    // its precise X in the same way. Every path that returns x unchanged leaves 1:1.
    s_ratio_num = s_ratio_den = 1;
    const uint32_t sz3 = g->sz[3];
    // Known dome call sites are exempt from the squeeze and go straight to the expansion test.
    bool squeeze = (s_ws_xnum != s_ws_xden) && !present_native_43() && !dome_site();
    bool try_dome = !squeeze;
    if (squeeze) {
        // Without suppression each vertex is squeezed whatever its depth: at 3/4 an x of 400
        // becomes 300.
        if (!s_ws_suppress) {
            s_ratio_num = s_ws_xnum, s_ratio_den = s_ws_xden;
            return x * s_ws_xnum / s_ws_xden;
        }
        sz_stat(sz3);
        // With suppression only near vertices are squeezed. At a threshold of 900, depth 899 is
        // squeezed and 900 is not.
        if (int32_t(sz3) < s_ws_far_threshold) {
            s_ratio_num = s_ws_xnum, s_ratio_den = s_ws_xden;
            return x * s_ws_xnum / s_ws_xden;
        }
        if (!sandbox()) s_sz_far++;
        try_dome = s_ws_dome_on != 0;
        if (!try_dome) return x;
    }
    // Reached by vertices that are not squeezed and by far ones that suppression let off; only
    // those at or past the threshold are widened.
    if (try_dome && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !present_native_43()) {
        sz_stat(sz3);
        if (int32_t(sz3) >= s_ws_far_threshold) {
            if (!sandbox()) s_sz_far++;
            s_ratio_num = s_ws_dome_num, s_ratio_den = s_ws_dome_den;
            return x * s_ws_dome_num / s_ws_dome_den;
        }
    }
    return x;
}

void gte_projection_screen(const GTEState *g, uint32_t instr, const int64_t s[3], int64_t *x, int64_t *y) {
    const VAVUveRenderView &p = s_render_pose;
    // A zero depth would divide by zero, so the position given by the caller stays and the pose
    // mark is not set here.
    if (p.mode == 1 && g->sz[3] != 0) {
        int64_t tx = int64_t(p.focal_x) * g->ir[1] / g->sz[3];
        int64_t ty = int64_t(p.focal_y) * g->ir[2] / g->sz[3];
        if (p.reference_distance) {
            const int64_t h = gte_h_scaled(g->h);
            // The pose's focal lengths hold for its reference distance, so H over that distance
            // carries the current zoom into them.
            tx = tx * h / p.reference_distance;
            ty = ty * h / p.reference_distance;
        }
        *x = int64_t(g->ofx) + p.offset_x + tx;
        *y = int64_t(g->ofy) + p.offset_y + ty;
        s_pose_projected = true;
    }
    // Instruction bit 19 asks for the 12-bit shift of the sums, and bit 10 for limiting negative
    // results to 0.
    const bool sf = (instr >> 19) & 1, lm = (instr >> 10) & 1;
    // Replaces the integer position above with one from the unclamped sums. The 12 fraction bits
    // cancel in the division, and 0x1000 is a depth of one unit, so the divisor is neither zero
    // nor negative.
    if (projective() && sf && !lm && s[2] >= 0x1000) {
        const double k = p.reference_distance ? double(gte_h_scaled(g->h)) / p.reference_distance : 1.0;
        *x = int64_t(g->ofx) + p.offset_x + std::llround(double(p.focal_x) * double(s[0]) / double(s[2]) * k);
        *y = int64_t(g->ofy) + p.offset_y + std::llround(double(p.focal_y) * double(s[1]) / double(s[2]) * k);
    }
}

namespace {
// PGXP's side of a projected point: the precise position (or the fallback) and the projection
// record. Every call it makes does nothing while PGXP is off.
void pgxp_handoff(const GTEState *g, uint32_t instr, int64_t x, int64_t y, const int64_t s[3], uint32_t word,
                  uint32_t hp) {
    const bool sf = (instr >> 19) & 1, lm = (instr >> 10) & 1;
    const int64_t fx = clamp_fallback(x), fy = clamp_fallback(y);
    // The position already comes from the pose, so working out a precise one from the console's H
    // would undo it.
    if (s_pose_projected) {
        pgxp_gte_push_sxy(int32_t(fx), int32_t(fy), g->sz[3], word);
        return;
    }
    bool pushed = false;
    if (pgxp_preserve_projection()) {
        int32_t px = 0, py = 0;
        // Kind 2 is pushed as it is and marked unclamped with its true depth. Kind 1 is pushed
        // only if pgxp_ppp_accept agrees with the packed word; otherwise the fallback below is
        // used. Every path pushes exactly one entry, as PGXP's FIFO must move in step with the
        // GTE's.
        const int kind = pgxp_project_precise(s[0], s[1], s[2], sf ? 12 : 0, g->ir[1], g->ir[2], g->sz[3], hp, g->ofx,
                                              g->ofy, s_ratio_num, s_ratio_den, &px, &py);
        if (kind == 2) {
            pgxp_gte_push_sxy(px, py, g->sz[3], word);
            const float depth = float(s[2] >> 12);
            uint32_t bits;
            std::memcpy(&bits, &depth, 4);
            pgxp_gte_mark_unclamped(bits);
            pushed = true;
        } else if (kind == 1 && pgxp_ppp_accept(px, py, word)) {
            pgxp_gte_push_sxy(px, py, g->sz[3], word);
            pushed = true;
        }
    }
    if (!pushed) pgxp_gte_push_sxy(int32_t(fx), int32_t(fy), g->sz[3], word);
    if (pgxp_projection_tracking() && sf && !lm) {
        const float z = float(s[2] >> 12);
        // Stored before the division by depth, so x / z is the screen position. With a centre of
        // 160, X = 100, H = 200 and z = 400 the first value is 84000, and 84000 / 400 = 210. The
        // widescreen ratio applies to X alone.
        const float rec[4] = {float(g->ofx / 65536.0 * z + double(s[0] >> 12) * hp * double(s_ratio_num) / double(s_ratio_den)),
                              float(g->ofy / 65536.0 * z + double(s[1] >> 12) * hp), z, float(hp / 2.0)};
        pgxp_gte_set_projection(rec);
    }
}

// The projection record of a pose projection in a render pass.
void pgxp_pose_record(const GTEState *g, uint32_t instr, const int64_t s[3], uint32_t hp) {
    const bool sf = (instr >> 19) & 1, lm = (instr >> 10) & 1;
    // The handoff returns before making a record for a pose vertex, so this supplies it, under the
    // same shift and limit conditions.
    if (!(projective() && pgxp_projection_tracking() && sf && !lm)) return;
    const VAVUveRenderView &p = s_render_pose;
    // Divided rather than shifted, which keeps the fraction of the depth.
    const double z = double(s[2]) / 4096.0;
    const double k = p.reference_distance ? double(hp) / p.reference_distance : 1.0;
    const float rec[4] = {float((p.offset_x + g->ofx) / 65536.0 * z + k * p.focal_x / 65536.0 * double(s[0]) / 4096.0),
                          float((p.offset_y + g->ofy) / 65536.0 * z + k * p.focal_y / 65536.0 * double(s[1]) / 4096.0),
                          float(z), 1.0f};
    pgxp_gte_set_projection(rec);
}
}  // namespace

void gte_projection_handoff(const GTEState *g, uint32_t instr, int64_t x, int64_t y, const int64_t s[3]) {
    // The newest entry of the FIFO, which holds the point just projected.
    const uint32_t word = g->sxy[2];
    if (gte_gpu_hooks().note_screen_xy) gte_gpu_hooks().note_screen_xy(int16_t(word), int16_t(word >> 16));
    // The screen hook above hears of replayed points too; the probe, the publication, PGXP and the
    // cache do not.
    if (sandbox()) return;
    probe_note(g->sz[3]);
    publish(g);
    const bool pgxp = g_pgxp_active != 0;
    // Worked out only for PGXP's use; both PGXP calls below get the same scaled H.
    const uint32_t hp = pgxp ? gte_h_scaled(g->h) : 0;
    if (pgxp) pgxp_handoff(g, instr, x, y, s, word, hp);
    // Takes the unclamped x and y, and runs whether or not PGXP is active because it tests its own
    // switches.
    gte_geometry_correction_record(word, x, y);
    if (pgxp) pgxp_pose_record(g, instr, s, hp);
}
