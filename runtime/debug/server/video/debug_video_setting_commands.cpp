// Video settings while the game runs: the internal resolution and supersampling through the
// host's video settings, the HD texture session and the post-effect preset.
#include <cstdio>
#include <string>

#include "debug_host_hooks.h"
#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_hd_textures.h"

namespace {

using ull = unsigned long long;

constexpr int kAbsent = -1000000;

bool valid_internal_resolution(int v) { return v == 1 || v == -1 || v == -2 || (v >= 2 && v <= 8640); }

const char *backend_name(int backend) { return backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software"; }

void send_hd_diag(int id) {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    char root[1024], diagnostic[1024];
    json_escape_string(root, sizeof root, d.root);
    json_escape_string(diagnostic, sizeof diagnostic, d.diagnostic);
    const int backend = gr_backend();
    const char *tf[2] = {"false", "true"};
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%u,"
        "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
        "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
        "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
        "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
        "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, root, tf[d.active != 0], tf[d.replacements != 0], tf[d.dump != 0], d.format, backend_name(backend),
        tf[backend == 1], (ull)d.replacement_count, (ull)d.draw_queries, (ull)d.matched_draws, (ull)d.ready_draws,
        (ull)d.applied_draws, (ull)d.dumped_textures, (ull)d.pending_dump_sources, (ull)d.composition_hits,
        (ull)d.composition_builds, (ull)d.composition_pixels, (ull)d.gl_uploads, (ull)d.gl_evictions,
        (ull)d.decoded_images, (ull)d.decode_evictions, (ull)d.decoded_bytes, diagnostic);
}

// The session's own refusal, which may quote the pack's paths.
void send_session_error(int id, const char *err) {
    char text[1024];
    json_escape_string(text, sizeof text, err);
    debug_server_send_fail(id, text);
}

}  // namespace

void handle_video_set(int id, const char *line) {
    int ir;
    if (!video_arg(id, line, "internal_resolution", kAbsent, &ir)) return;
    int ss;
    if (!video_arg(id, line, "supersample", kAbsent, &ss)) return;
    if (ir == kAbsent && ss == kAbsent)
        return debug_server_send_fail(id, "video_set needs internal_resolution and/or supersample");
    if (ir != kAbsent && !valid_internal_resolution(ir))
        return debug_server_send_fail(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    if (ss != kAbsent && (ss < 1000 || ss > 4000))
        return debug_server_send_fail(id, "invalid supersample (1000..4000 thousandths)");
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.video_apply_resolution || !host.video_resolution_applied) return debug_server_send_fail(id, "no host");
    int want_ir = 0, want_ss = 0;
    const int restart = host.video_apply_resolution(ir != kAbsent ? &ir : nullptr, ss != kAbsent ? &ss : nullptr,
                                                    &want_ir, &want_ss);
    int applied_ir = 0, applied_ss = 0, live = 0, failed = 0;
    host.video_resolution_applied(&applied_ir, &applied_ss, &live, &failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
                          "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
                          "\"restart_pending\":%d}",
                          id, (unsigned)restart, want_ir, want_ss, applied_ir, applied_ss, live, failed);
}

void handle_hd_textures(int id, const char *line) {
    int replacements, dump;
    if (!video_arg(id, line, "replacements", -1, &replacements) || !video_arg(id, line, "dump", -1, &dump)) return;
    int reload;
    if (!video_arg(id, line, "reload", 0, &reload)) return;
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return debug_server_send_fail(id, "replacements and dump must be 0 or 1");
        GpuHdTextureDiag d{};
        gpu_hd_textures_get_diag(&d);
        if (!d.root || !d.root[0])
            return debug_server_send_fail(id, "no texture pack is configured; enable the mod and click Play");
        const std::string root = d.root;   // the session's text goes with the session
        char err[512] = "";
        if (replacements >= 0) {
            if (!gpu_hd_textures_configure(root.c_str(), replacements, dump >= 0 ? dump : (int)d.dump, err, sizeof err))
                return send_session_error(id, err);
        } else {
            if (dump >= 0) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(err, sizeof err)) return send_session_error(id, err);
        }
    }
    send_hd_diag(id);
}

// A preset by name or file through the renderer's loader; the loaded chain described.
void handle_post_shader(int id, const char *line) {
    char path[512];
    const int has_path = debug_arg_text(id, line, "path", path, sizeof path);
    if (has_path < 0) return;
    if (has_path) gl_renderer_set_post_shader(path);
    char text[1536];
    const int len = gl_renderer_post_shader_debug(text, sizeof text);
    if (len <= 0 || (size_t)len >= sizeof text)
        return debug_server_send_fail(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded() ? 1 : 0,
                          text);
}
