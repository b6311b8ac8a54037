// The OpenXR bridge's records as debug replies, under the records' own field names; a stage
// the bridge never set prints as "off".
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug_host_hooks.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "gl_xr.h"
#include "psx_openxr.h"

namespace {

using ull = unsigned long long;

// Builds a JSON array with six decimals per value and a comma before each entry but the first:
// {0.5, -1} gives [0.500000,-1.000000], and n = 0 gives []. The caller must pass an n no larger
// than the array behind v, since nothing here can check it.
std::string floats(const float *v, int n) {
    std::string out = "[";
    char buf[32];
    for (int i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%s%.6f", i ? "," : "", (double)v[i]);
        out += buf;
    }
    return out + "]";
}

// The signed integer counterpart of floats(), with the same comma rule; the fixed-point fields go
// out as their raw integers, unscaled.
std::string ints(const int32_t *v, int n) {
    std::string out = "[";
    for (int i = 0; i < n; i++) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

// Shared by the stats and control handlers, so a control command answers with the same full record
// as a plain stats query. The whole reply comes from one psx_openxr_stats() call.
void send_stats(int id) {
    PsxOpenXrStats s;
    psx_openxr_stats(&s);
    // These texts land between quotes in the reply, so they are escaped first; a raw quote or
    // backslash would end the JSON string early or corrupt it.
    char stage[64], runtime[272], failure[272];
    json_escape_string(stage, sizeof stage, s.stage ? s.stage : "off");
    // strnlen stops at the end of the array when the runtime name fills it without a terminator,
    // and the temporary string then supplies the terminator that the escape function needs. The
    // temporary lives until the call returns.
    json_escape_string(runtime, sizeof runtime, std::string(s.runtime, strnlen(s.runtime, sizeof s.runtime)).c_str());
    json_escape_string(failure, sizeof failure, s.last_failure);
    // Arguments are matched to the format by position alone, so a new field must be added at the
    // same place in both lists. The casts to ull and long long fit the 64-bit fields to %llu and
    // %lld on platforms where the fixed-width types are plain long.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
        "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
        "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,"
        "\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
        "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
        "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
        "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
        "\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result, stage, runtime,
        failure, s.last_failure_result, (ull)s.view_flags, (ull)s.waits, (ull)s.submitted, (ull)s.empty,
        (ull)s.failures, (ull)s.session_generation, (ull)s.submitted_session_generation, (ull)s.predicted_time,
        (double)s.ipd_m, (double)s.origin_up_dot, s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter,
        (ull)s.gl_version, (ull)s.min_gl_version, (ull)s.max_gl_version, (long long)s.swapchain_format,
        s.submitted_layer, (ull)s.quad_submitted, s.submitted_source, (ull)s.native_submitted,
        (ull)s.submitted_native_frame, s.quad_distance_m, s.quad_width_m, s.quad_height_m, (ull)s.losses,
        s.submitted_surfaces, (ull)s.surface_uploads, (ull)s.surface_failures);
}

}  // namespace

void handle_openxr_stats(int id, const char *) { send_stats(id); }

void handle_openxr_views(int id, const char *) {
    PsxOpenXrStats s;
    psx_openxr_stats(&s);
    // The reply goes out in pieces: this one leaves the "eyes" array open, the loop adds one
    // object per eye, and the last line closes it. An early return in between would leave the
    // client with broken JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                          "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                          id, (ull)s.predicted_time, (ull)s.submitted_pair_id, (ull)s.submitted_guest_cycle,
                          (ull)s.submitted_predicted_time);
    for (int e = 0; e < 2; e++) {
        const PsxOpenXrView &v = s.view[e];
        // The lengths 3, 4, 4, 9, 3 and 4 have to agree with the record's arrays. Each c_str()
        // points into a temporary that lasts until the end of this statement, which is long enough
        // for the call.
        debug_server_send_fmt("%s{\"eye\":%d,\"position_m\":%s,\"orientation_xyzw\":%s,\"fov_lrud\":%s,"
                              "\"rotation_q12\":%s,\"translation\":%s,\"projection_q16\":%s}",
                              e ? "," : "", e, floats(s.eye[e].position_m, 3).c_str(),
                              floats(s.eye[e].orientation_xyzw, 4).c_str(), floats(s.fov_lrud[e], 4).c_str(),
                              ints(v.rotation_q12, 9).c_str(), ints(v.translation, 3).c_str(),
                              ints(v.projection_q16, 4).c_str());
    }
    debug_server_send_line("]}");
}

void handle_openxr_input(int id, const char *) {
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    const DebugHostHooks &host = debug_host_hooks();
    // The hook is optional: a host that doesn't install it reports 0, the same as a host whose
    // source 0 is absent.
    const int p1 = host.controller_source_present && host.controller_source_present(0) ? 1 : 0;
    // ints() takes signed values, so the unsigned two-element fields get their own printer; {1, 0}
    // becomes [1,0].
    auto pair = [](const uint32_t v[2]) { return "[" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "]"; };
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":%s,"
                          "\"stick\":[%s,%s],\"trigger\":%s,\"squeeze\":%s,\"trigger_active\":%s,\"squeeze_active\":%s,"
                          "\"buttons\":%s,\"buttons_active\":%s,\"p1_source\":%d}",
                          id, (ull)in.sequence, in.synthetic, in.focused, pair(in.active).c_str(),
                          floats(in.stick[0], 2).c_str(), floats(in.stick[1], 2).c_str(), floats(in.trigger, 2).c_str(),
                          floats(in.squeeze, 2).c_str(), pair(in.trigger_active).c_str(), pair(in.squeeze_active).c_str(),
                          pair(in.buttons).c_str(), pair(in.buttons_active).c_str(), p1);
}

void handle_openxr_hands(int id, const char *) {
    PsxOpenXrHands h{};
    // Set after the zeroing and before the call, because the struct carries its own size to the
    // function that fills it.
    h.struct_size = sizeof h;
    if (!psx_mod_openxr_hands(&h)) return debug_server_send_fail(id, "hand snapshot unavailable");
    std::string hands = "[";
    for (int hand = 0; hand < 2; hand++) {
        // Builds the nesting [[{},{}],[{},{}]]: the outer index is the hand, the inner one the
        // pose. The commas come from the indices, so the second entry at either level brings its
        // own.
        hands += hand ? ",[" : "[";
        for (int p = 0; p < 2; p++) {
            const PsxOpenXrPose &pose = h.pose[hand][p];
            // The explicit std::string makes the first + a string concatenation; two character
            // pointers can't be added.
            hands += (p ? ",{" : "{") + std::string("\"active\":") + std::to_string(pose.active) +
                     ",\"flags\":" + std::to_string(pose.flags) + ",\"position_m\":" + floats(pose.position_m, 3) +
                     ",\"orientation_xyzw\":" + floats(pose.orientation_xyzw, 4) + "}";
        }
        hands += "]";
    }
    hands += "]";
    // floats() reads only float arrays, so the origin is copied and narrowed element by element;
    // the reply therefore carries float precision at most.
    const float origin_p[3] = {(float)h.origin_position_m[0], (float)h.origin_position_m[1], (float)h.origin_position_m[2]};
    const float origin_q[4] = {(float)h.origin_orientation_xyzw[0], (float)h.origin_orientation_xyzw[1],
                               (float)h.origin_orientation_xyzw[2], (float)h.origin_orientation_xyzw[3]};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"focused\":%u,\"synthetic\":%u,\"origin_valid\":%u,\"sequence\":%llu,"
                          "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":%s,"
                          "\"origin_orientation_xyzw\":%s,\"pose\":%s}",
                          id, h.focused, h.synthetic, h.origin_valid, (ull)h.sequence, (ull)h.predicted_time, h.age_ms,
                          floats(origin_p, 3).c_str(), floats(origin_q, 4).c_str(), hands.c_str());
}

void handle_openxr_control(int id, const char *line) {
    int recenter, enable;
    // Both arguments are parsed before either is acted on, so a malformed "enable" can't leave a
    // recenter already done. The defaults 0 and -1 mean "leave alone", which lets a client send
    // just one of them.
    if (!debug_arg_int(id, line, "recenter", 0, INT_MIN, INT_MAX, &recenter) ||
        !debug_arg_int(id, line, "enable", -1, INT_MIN, INT_MAX, &enable))
        return;
    if (recenter != 0) psx_mod_openxr_recenter();
    // A negative value skips the call, 0 passes 0, and any positive value such as 5 passes 1. A
    // recenter in the same command has already been requested by now, so a refusal here doesn't
    // undo it.
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0 ? 1 : 0))
        return debug_server_send_fail(id, "OpenXR enable refused (not compiled or rendering)");
    // Read after both actions, so the record reflects whatever they have changed by this point.
    send_stats(id);
}
