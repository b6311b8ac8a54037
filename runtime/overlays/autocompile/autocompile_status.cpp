// The status object the debug server reports: configuration, run counters, the publish
// pipeline's counters and times, the degraded reason and the last 900 bytes of output.
#include <cstdio>
#include <string>

#include "autocompile_internal.h"

namespace {

// JSON escaping byte by byte (a UTF-8 sequence becomes one escape per byte), stopping once the
// escaped text has reached limit characters.
std::string escaped(const std::string &in, size_t limit) {
    std::string out;
    char esc[8];
    for (unsigned char c : in) {
        // Tested before a byte is added, so an escape is never cut in half and the text can pass
        // the limit by up to five characters: at 711 of 712, a six-character escape still goes in
        // whole.
        if (out.size() >= limit) break;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
        } else if (c < 0x20 || c >= 0x80) {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out;
}

const char *state_name(int s) { return s == AUTOCOMPILE_RUNNING ? "running" : s == AUTOCOMPILE_DONE ? "done" : "idle"; }

}  // namespace

// Returns the number of characters in buf without the terminator, 0 for a null buffer or a size
// that is not positive.
extern "C" int autocompile_status_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    AutocompileRun &r = autocompile_run();
    const char *reason = autocompile_degraded_reason();
    // A null reason becomes an empty string here; the degraded flag below is taken from the
    // pointer itself, not from this text.
    const std::string why = escaped(reason ? reason : "", 712);
    uint32_t ready = 0, highwater = 0, preparing = 0, count = 0, fail = 0, retry = 0, giveup = 0;
    uint64_t total = 0, max = 0, last = 0;
    std::string tail;
    // Copied in one hold of the lock, so the pipeline figures belong to the same moment and the
    // formatting runs without blocking the threads. Before the lock is ready they stay zero and
    // the tail empty.
    if (r.lock_ready) {
        std::lock_guard<std::mutex> hold(r.lock);
        ready = r.ready_count;
        highwater = r.ready_highwater;
        preparing = r.preparing;
        count = r.prepare_count;
        fail = r.prepare_fail;
        retry = r.prepare_retry;
        giveup = r.prepare_giveup;
        total = r.prepare_total_us;
        max = r.prepare_max_us;
        last = r.prepare_last_us;
        // One byte can grow to six characters, so 340 such bytes already reach the 2040.
        tail = escaped(r.tail.last(900), 2040);
    }
    const uint64_t now = autocompile_now_ms();
    // Compared before subtracting, since both are unsigned: a time already past gives 0, and 5000
    // against a clock of 3200 gives 1800.
    const unsigned long long retry_ms = r.retry_not_before > now ? r.retry_not_before - now : 0;
    const int n = std::snprintf(
        buf, (size_t)size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        reason ? 1 : 0, why.c_str(), autocompile_configured(), state_name(r.state.load()), r.runs, r.fails, r.rescans,
        r.exit_code.load(), r.consecutive_fails, retry_ms, r.shard_ok, r.shard_fail, r.shard_skipped,
        r.shard_fail_total, r.result_seen, ready, highwater, preparing, count, fail, retry, giveup,
        (unsigned long long)total, (unsigned long long)max, (unsigned long long)last, tail.c_str());
    // snprintf returns the length the full text needs. If that is 1500 and size is 100, the buffer
    // holds 99 characters, and 99 is returned.
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}
