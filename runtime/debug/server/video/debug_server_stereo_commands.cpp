// Stereo and local pairs as debug replies: the pair statistics with the published pair and the
// records of the dumped pairs of the pair store in use, and the arming of pair dumps inside the
// shots folder.
#include <cstdio>
#include <string>

#include "debug_png.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "render_pass.h"

namespace {

using ull = unsigned long long;

// Limit in bytes for the captures array inside the stats reply; captures_json() gives up rather
// than pass it.
constexpr size_t kCapturesText = 32 * 1024;

// Three values of 11 characters, such as -2147483648, with two commas and two brackets make 37
// characters, so 48 bytes hold any input.
std::string view(const int32_t v[3]) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "[%d,%d,%d]", v[0], v[1], v[2]);
    return buf;
}

// The dumped pairs as a JSON array; false when one would not fit the reply's share.
bool captures_json(std::string *out) {
    // Static, so the records stay off the stack; each call overwrites them, and two calls must not
    // overlap.
    static StereoCaptureRecord records[kStereoCaptureRecords];
    const uint32_t n = render_pair_renderer()->capture_records(records, kStereoCaptureRecords);
    // Replaces whatever the caller's string held, so the size test below counts only this array.
    // With no records the result is [].
    out->assign(1, '[');
    for (uint32_t i = 0; i < n; i++) {
        const StereoCaptureRecord &c = records[i];
        char buf[256];
        // With every number at its widest a record takes 226 characters, so the buffer doesn't
        // truncate it. Longer keys or new fields use up that margin.
        std::snprintf(buf, sizeof buf,
                      "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
                      "\"right_eye\":1,\"view_offset\":[%s,%s]}",
                      i ? "," : "", (ull)c.pair_id, (ull)c.guest_cycle, c.width, c.height,
                      view(c.eye_views[0]).c_str(), view(c.eye_views[1]).c_str());
        // The 2 reserves the closing bracket and one spare byte: at 32600 bytes so far, a record
        // of 166 still fits and one of 167 doesn't. On failure the string is left without its
        // bracket, so the caller must discard it.
        if (out->size() + std::string(buf).size() + 2 > kCapturesText) return false;
        *out += buf;
    }
    *out += "]";
    return true;
}

}  // namespace

// The captures are built first, so an overflow yields a single failure reply and no partial one.
// The counters then come from render_stereo_get_stats(), while the "published" object comes from
// the pair renderer's diag().
void handle_stereo_stats(int id, const char *) {
    std::string captures;
    if (!captures_json(&captures)) return debug_server_send_fail(id, "capture metadata response overflow");
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    RenderStereoDiag p{};
    render_pair_renderer()->diag(&p);
    char failure[160], reason[160];
    json_escape_string(failure, sizeof failure, s.last_failure);
    json_escape_string(reason, sizeof reason, s.last_failed_reason);
    // The eye hashes are sent as quoted 16-digit hex, which keeps all 64 bits for clients that
    // read JSON numbers as doubles.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
        "\"status\":%d,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
        "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[%s,%s],\"last_eye\":%d,\"last_failure\":\"%s\","
        "\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\",\"retained_pair_id\":%llu,"
        "\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,\"stale_frames\":%llu,"
        "\"budget_resets\":%llu,\"budget_ms\":%.3f,\"budget_source\":%u,\"checkpoint_saves\":%llu,"
        "\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,"
        "\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%d,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%d,"
        "\"height\":%d,\"staged_mask\":%u,\"mode\":%d,\"presents\":%llu},\"captures\":%s}",
        id, (ull)s.attempts, (ull)s.pairs, (ull)s.refused, (ull)s.failed, (ull)s.shed, psx_mod_render_stereo_status(),
        (ull)s.last_pair_id, (ull)s.last_guest_cycle, (ull)s.eye_cycles[0], (ull)s.eye_cycles[1],
        (ull)s.eye_hashes[0], (ull)s.eye_hashes[1], view(s.eye_view[0]).c_str(), view(s.eye_view[1]).c_str(),
        s.last_eye, failure, (ull)s.last_failed_attempt, s.last_failed_eye, reason, (ull)s.retained_pair_id,
        s.shedding, (ull)s.shed_streak, s.shed_streak_ms, (ull)s.shed_streak_max, (ull)s.stale_frames,
        (ull)s.budget_resets, s.budget_ms, s.budget_source, (ull)s.checkpoint_saves, (ull)s.checkpoint_reuses,
        (ull)s.checkpoint_ram_bytes, (ull)s.last_pair_age_ms, s.last_pair_ms, s.avg_pair_ms, p.valid,
        (ull)p.pair_id, (ull)p.guest_cycle, p.width, p.height, p.staged_mask, p.mode, (ull)p.presents,
        captures.c_str());
}

void handle_stereo_dump(int id, const char *line) {
    char path[400];
    const int has_path = debug_arg_text(id, line, "path", path, sizeof path);
    // A negative result ends the command with no reply from here, while 0 gets the "missing path"
    // failure.
    if (has_path < 0) return;
    if (has_path == 0) return debug_server_send_fail(id, "missing path");
    int count = 1;
    const int has_count = json_read_int(line, "count", &count);
    // The count stays 1 unless the request changes it. The range test accepts 1 and 100 and
    // refuses 0 and 101; it must come before the cast to uint32_t below, which would turn -1 into
    // 4294967295.
    if (has_count < 0 || has_count == 2 || count < 1 || count > 100) return debug_server_send_fail(id, "count must be 1..100");
    // The path is passed on as received, together with the shots folder; the arming call decides
    // whether it is acceptable, and its refusal becomes the failure reply.
    if (!render_stereo_dump_arm(path, debug_shots_dir().c_str(), (uint32_t)count))
        return debug_server_send_fail(id, "the folder must be relative and inside the shots folder");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}
