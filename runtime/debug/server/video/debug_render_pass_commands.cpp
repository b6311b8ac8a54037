// Render passes as debug replies: the statistics with the renderer's pass diagnostics, the
// planner's last admission, the last failure and abort detail, the fallback interpreter's last
// failed span; and the arming of pass-picture dumps inside the shots folder.
#include <cstdio>

#include "debug_png.h"
#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gl_pass.h"
#include "psx_dirty_dispatch.h"
#include "render_pass.h"

namespace {

using ull = unsigned long long;

// Asks the renderer for its planning record directly, separately from the statistics in the same
// reply, and writes a whole JSON object for insertion without quotes.
void admission_json(char *out, size_t size) {
    RenderPassPlanDiag a{};
    gl_renderer_pass_plan_diag(&a);
    std::snprintf(out, size,
                  "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
                  "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                  "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                  (ull)a.plans, (ull)a.frame, (ull)a.zero_credit_refusals, a.idle_ms, a.present_ms, a.prior_pass_ms,
                  a.present_reserve_ms, a.spare_ms, a.frame_ms, a.cost_ms, a.budget_ms, a.wanted, a.planned);
}

// null without a failure reason; every text the record names is escaped.
void failure_json(const RenderPassAttempt &f, char *out, size_t size) {
    // The reason pointer marks whether a failure was recorded at all. The bare word null is a
    // valid JSON value because the caller inserts this text unquoted.
    if (!f.reason) {
        std::snprintf(out, size, "null");
        return;
    }
    char reason[256], gl_reason[256], gl_resource[256];
    json_escape_string(reason, sizeof reason, f.reason);
    json_escape_string(gl_reason, sizeof gl_reason, f.gl.reason);
    json_escape_string(gl_resource, sizeof gl_resource, f.gl.resource);
    const RenderPassBeginDiag &g = f.gl;
    // Two levels share some key names: the outer reason and status belong to the attempt, those
    // inside gl to the renderer's begin step. The outer rect is the attempt's own, generation_rect
    // the renderer's.
    std::snprintf(out, size,
                  "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,"
                  "\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},\"gl\":{\"reason\":\"%s\","
                  "\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,\"valid\":%d,"
                  "\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,"
                  "\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,"
                  "\"w\":%d,\"h\":%d},\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
                  reason, (ull)f.attempt, (ull)f.plan, (ull)f.guest_cycle, f.status, f.alpha_q16, f.struct_size,
                  f.rect[0], f.rect[1], f.rect[2], f.rect[3], gl_reason, gl_resource, g.status, g.active, g.open_gen,
                  g.generation, g.valid, g.promoted, g.hr_scale, g.out_scale, g.source_path, g.wide, g.requested_w,
                  g.requested_h, g.capture_w, g.capture_h, g.generation_rect[0], g.generation_rect[1],
                  g.generation_rect[2], g.generation_rect[3], g.fbo_status, g.gl_error_before, g.gl_error);
}

}  // namespace

void handle_render_pass_stats(int id, const char *) {
    // Static storage keeps the record off the stack, but all calls share it and overwrite it, so
    // this handler must not run on two threads at once.
    static RenderPassStats s;
    render_pass_get_stats(&s);
    GlPassDiag d{};
    // Presentation and cost counters come from this renderer record, while the pass counters come
    // from s. Some keys differ from their fields: pass_presents is d.presents and blended_presents
    // is d.blends.
    gl_renderer_pass_diag(&d);
    uint64_t image_bytes = 0;
    const uint32_t images = gl_renderer_pass_image_textures(&image_bytes);
    // The first two buffers receive finished JSON values and go in without quotes; detail is plain
    // text, so it is escaped and quoted by the reply format.
    char admission[768], failure[2048], detail[1153];
    admission_json(admission, sizeof admission);
    failure_json(s.last_failure, failure, sizeof failure);
    json_escape_string(detail, sizeof detail, s.last_abort_detail);
    // The interpreter keeps its own failure record, which is sent as span_fail whether or not
    // last_failure is null. Its stop key is span_hi and its after key is span.detail.
    DirtyRamSpanFailure span{};
    dirty_ram_span_last_failure(&span);
    // Format and arguments are matched by position alone, so a new counter has to be added at the
    // same place in both. The dropped counters follow indices 0 to 5 as spu, cd, timer, dma, gpu
    // and other. The casts are needed because a variadic call does not convert 64-bit values to
    // the type that %llu expects.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
        "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
        "\"verify_mismatch\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,"
        "\"other\":%llu},\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
        "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,\"promotions\":%llu,"
        "\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
        "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,"
        "\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,"
        "\"backups_reused\":%llu,\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,"
        "\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
        "\"local_attempts\":%llu,\"local_status\":%u,\"admission\":%s,\"last_failure\":%s,\"last_abort_detail\":\"%s\","
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"after\":\"0x%08X\",\"insns\":%llu}}",
        id, (ull)s.plans, (ull)s.planned, (ull)s.wanted, (ull)s.refused, (ull)s.passes, (ull)s.aborted,
        (ull)s.discarded, (ull)s.watchdog, (ull)s.vram_leaks, (ull)s.nesting_repairs, (ull)s.device_reads,
        s.last_device_read, s.last_device_read_width, (ull)s.verify_checks, (ull)s.verify_mismatch,
        (ull)s.dropped[0], (ull)s.dropped[1], (ull)s.dropped[2], (ull)s.dropped[3], (ull)s.dropped[4],
        (ull)s.dropped[5], s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms,
        s.avg_restore_ms, (ull)s.guest_cycles_last, s.disabled, (ull)d.promotions, (ull)d.presents, (ull)d.blends,
        (ull)d.expired, (ull)d.late, (ull)d.unmatched, (ull)d.early, (ull)d.cost_us, (ull)d.cost_rewarms,
        (ull)d.frame_images, (ull)gl_renderer_pass_journaled(), images, (ull)image_bytes,
        (unsigned)psx_mod_render_pass_status(), (ull)gl_renderer_pass_backups_reused(), (ull)s.pass_attempts,
        (ull)s.argument_refused, (ull)s.status_refused, (ull)s.begin_refused, (ull)s.checkpoint_refused,
        (ull)s.spans, (ull)s.span_failures, (ull)s.local_views, (ull)s.local_attempts,
        (unsigned)psx_mod_render_local_view_status(), admission, failure, detail, span.reason, span.pc,
        span.span_lo, span.span_hi, span.ra, span.detail, (ull)span.insns);
}

// The next "count" pass generations as pictures in a folder inside the shots folder; an empty
// path or a count of 0 or less disarms.
void handle_render_pass_dump(int id, const char *line) {
    char path[400];
    // Three outcomes: negative ends the command without a further reply from here, 0 means the
    // argument is absent and is reported, and a positive result goes on to the arming call.
    const int has_path = debug_arg_text(id, line, "path", path, sizeof path);
    if (has_path < 0) return;
    if (has_path == 0) return debug_server_send_fail(id, "missing path");
    int count;
    if (!video_arg(id, line, "count", 1, &count)) return;
    // Testing the sign before the cast matters: -1 converted directly would ask for 4294967295
    // pictures. The folder rule is enforced by the arming call, which gets the shots folder along
    // with the path, so its result must not be ignored.
    if (!render_pass_dump_arm(path, debug_shots_dir().c_str(), count > 0 ? (uint32_t)count : 0))
        return debug_server_send_fail(id, "the folder must be relative and inside the shots folder");
    // Echoes the count as it was given: a request with -3 arms 0 and still reports -3.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}
