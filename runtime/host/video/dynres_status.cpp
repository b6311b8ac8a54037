// The dynamic-resolution driver as the debug server sees it: a summary, and the state of the
// controller in use as JSON members without braces.
#include <cstdio>
#include <cstring>

#include "dynres.h"
#include "dynres_internal.h"
#include "host_settings.h"
#include "host_video_settings.h"

namespace {

double left(double until, double now) { return until > now ? until - now : 0.0; }

// "level":seconds for each level a step up to is blocked, in a 256-byte text that takes no
// more members once it is past 231 characters; never a cut member.
template <typename State, typename Blocked>
void up_blocked(const State &s, Blocked blocked, double now, char (&out)[256]) {
    int len = 0;
    out[0] = 0;
    if (!dynres_driver().enabled) return;
    for (int level = s.floor; level <= s.ceiling && len <= 231; level++) {
        const double seconds = blocked(&s, level, now);
        if (seconds == 0) continue;
        char member[64];
        const int n = std::snprintf(member, sizeof member, "%s\"%d\":%.1f", len ? "," : "", level, seconds);
        if (n <= 0 || n >= (int)sizeof member || len + n >= (int)sizeof out) break;
        std::memcpy(out + len, member, (size_t)n + 1);
        len += n;
    }
}

int gpu_load_json(char *buf, int size, const GlDynresStats &gl, double now) {
    const DynresDriver &d = dynres_driver();
    const DynresState &s = d.res;
    char blocked[256];
    up_blocked(s, dynres_up_blocked_s, now, blocked);
    using U = unsigned long long;
    return std::snprintf(
        buf, (size_t)size,
        "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
        "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
        "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
        "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,"
        "\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,"
        "\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
        "\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        d.enabled, dynres_wanted(), gl.ceiling, d.enabled ? s.floor : 0, gl.level,
        gl.level * host_settings().video_ref_lines, s.forced, s.load, s.late, s.vblank_hz, s.scaled_share,
        d.hold_reason ? d.hold_reason : "", left(s.hold_until, now), s.reason ? s.reason : "", (U)s.downs, (U)s.ups,
        (U)s.undos, (U)s.relapses, (U)s.windows, (U)s.held_windows, (U)gl.steps, (U)gl.deferred, gl.last_from,
        gl.last_to, gl.last_ms, d.step_interval_ms, gl.last_prep_ms, gl.last_seed_ms, gl.last_rects_ms,
        gl.last_wide_ms, (U)gl.hr_reallocs, (U)gl.wide_reallocs, s.step_cost * 1000.0,
        left(s.down_blocked_until, now), blocked);
}

int render_thread_json(char *buf, int size, const GlDynresStats &gl, double now) {
    const DynresDriver &d = dynres_driver();
    const DynrtState &s = d.rt;
    char blocked[256];
    up_blocked(s, dynrt_up_blocked_s, now, blocked);
    using U = unsigned long long;
    return std::snprintf(
        buf, (size_t)size,
        "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
        "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
        "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
        "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
        "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,"
        "\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,"
        "\"gpu_frames\":%llu,\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},"
        "\"fast_downs\":%llu,\"descent_armed\":%d",
        d.enabled, dynres_wanted(), gl.ceiling, d.enabled ? s.floor : 0, gl.level,
        gl.level * host_settings().video_ref_lines, s.forced, s.load, 1.0 - s.params.budget_margin, s.bp_share,
        s.guest_hz, d.cpu_ms_avg, d.gpu_ms_avg, s.guest_bound, s.over, s.scaled_share,
        d.hold_reason ? d.hold_reason : "", left(s.hold_until, now), s.reason ? s.reason : "", (U)s.downs, (U)s.ups,
        (U)s.undos, (U)s.relapses, (U)s.windows, (U)s.held_windows, (U)s.guest_bound_windows, (U)s.thin_windows,
        (U)gl.steps, gl.last_from, gl.last_to, gl.last_ms, (U)d.rt_costs[0], (U)d.rt_costs[4], (U)d.rt_costs[5],
        left(s.down_blocked_until, now), blocked, (U)s.fast_downs, s.descent_armed);
}

}  // namespace

void psx_dynres_summary(int *enabled, int *scale, int *floor, int *ceiling) {
    const DynresDriver &d = dynres_driver();
    GlDynresStats gl{};
    dynres_hooks().stats(&gl);
    if (enabled) *enabled = d.enabled;
    if (scale) *scale = gl.level;
    if (floor) *floor = d.enabled ? d.res.floor : 0;
    if (ceiling) *ceiling = gl.ceiling;
}

int psx_dynres_status_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    GlDynresStats gl{};
    dynres_hooks().stats(&gl);
    const double now = dynres_now_s();
    return dynres_driver().rt_mode ? render_thread_json(buf, size, gl, now) : gpu_load_json(buf, size, gl, now);
}
