// The stereo statistics record as one JSON object, with the debug server's keys.
#include <cinttypes>
#include <cstdio>

#include "render_pass.h"

// Writes into the caller's buffer and allocates nothing. Returns 1 for a complete object, and 0
// for a null argument, a zero size or a buffer that is too small. Null failure texts become empty
// strings; others go in as they are, without JSON escaping, so they must be plain text.
int render_stereo_stats_json(const RenderStereoStats *s, char *out, size_t size) {
    if (!s || !out || !size) return 0;
    // Arguments are matched to the format by position alone, so a new key needs its value at the
    // same place in the list below, with a conversion of the same width.
    const int n = std::snprintf(
        out, size,
        "{\"attempts\":%" PRIu64 ",\"pairs\":%" PRIu64 ",\"refused\":%" PRIu64 ",\"failed\":%" PRIu64
        ",\"shed\":%" PRIu64 ",\"last_pair_id\":%" PRIu64 ",\"last_guest_cycle\":%" PRIu64
        ",\"eye_cycles\":[%" PRIu64 ",%" PRIu64 "],\"eye_hashes\":[%" PRIu64 ",%" PRIu64
        "],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_pair_ms\":%.4f,\"avg_pair_ms\":%.4f,\"last_eye\":%d"
        ",\"last_failure\":\"%s\",\"last_failed_attempt\":%" PRIu64 ",\"retained_pair_id\":%" PRIu64
        ",\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\",\"shed_streak\":%" PRIu64 ",\"shed_streak_max\":%" PRIu64
        ",\"shed_streak_ms\":%u,\"stale_frames\":%" PRIu64 ",\"budget_resets\":%" PRIu64
        ",\"budget_ms\":%.4f,\"budget_source\":%u,\"last_pair_age_ms\":%" PRIu64 ",\"shedding\":%d"
        ",\"checkpoint_saves\":%" PRIu64 ",\"checkpoint_reuses\":%" PRIu64 ",\"checkpoint_ram_bytes\":%" PRIu64 "}",
        s->attempts, s->pairs, s->refused, s->failed, s->shed, s->last_pair_id, s->last_guest_cycle, s->eye_cycles[0],
        s->eye_cycles[1], s->eye_hashes[0], s->eye_hashes[1], s->eye_view[0][0], s->eye_view[0][1], s->eye_view[0][2],
        s->eye_view[1][0], s->eye_view[1][1], s->eye_view[1][2], s->last_pair_ms, s->avg_pair_ms, s->last_eye,
        s->last_failure ? s->last_failure : "", s->last_failed_attempt, s->retained_pair_id, s->last_failed_eye,
        s->last_failed_reason ? s->last_failed_reason : "", s->shed_streak, s->shed_streak_max, s->shed_streak_ms,
        s->stale_frames, s->budget_resets, s->budget_ms, s->budget_source, s->last_pair_age_ms, s->shedding,
        s->checkpoint_saves, s->checkpoint_reuses, s->checkpoint_ram_bytes);
    // `snprintf` returns the length the full text needs, without its terminator: with size 1024,
    // 1023 fits and 1024 means a cut. The cut text is left in `out`, so the result must be checked
    // first.
    return n > 0 && (size_t)n < size;
}
