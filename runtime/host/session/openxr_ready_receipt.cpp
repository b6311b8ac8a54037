#include "openxr_ready_receipt.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host_time.h"
#include "psx_openxr.h"
#include "psx_atomic_file.h"
#include "psx_env.h"
#include "savestate.h"

uint64_t g_openxr_ready_execution_generation;

namespace {

struct LoadRequest {
    int slot;
    const char *error;       // null: staged
    uint64_t seq;            // 0: none recorded
    uint64_t execution_generation;
    uint32_t status_generation;
};
LoadRequest g_openxr_ready_load_request;

struct Receipt {
    bool started, on, published;
    std::string path;
    bool load_expected;
    int load_slot;
    uint64_t seen_execution, seen_request, seen_session;
    bool observed, decided, ready;
    const char *error;
    uint64_t submitted_floor;
    uint64_t retry_ms;
};
Receipt s_rx;

// A whole number 0..11 with nothing after it, else -1.
int parse_slot(const std::string &v) {
    if (v.empty() || v.size() > 2) return -1;
    int slot = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        slot = slot * 10 + (c - '0');
    }
    return slot <= 11 ? slot : -1;
}

void start(void) {
    s_rx.started = true;
    s_rx.path = psx_env_text("PSX_OPENXR_READY_FILE", "");
    if (s_rx.path.empty()) return;
    struct stat st;
    errno = 0;
    const bool exists = lstat(s_rx.path.c_str(), &st) == 0;
    if (exists || errno != ENOENT) {
        std::fprintf(stderr, "psxzorvek: refusing %s OpenXR readiness path '%s'\n", exists ? "existing" : "unreadable",
                     s_rx.path.c_str());
        return;
    }
    s_rx.on = true;
    const std::string slot = psx_env_text("PSX_LOAD_SLOT", "");
    s_rx.load_expected = !slot.empty();
    if (s_rx.load_expected) {
        s_rx.load_slot = parse_slot(slot);
        if (s_rx.load_slot < 0) openxr_ready_record_load_request(-1, "state_load_request_invalid");
    }
    s_rx.seen_request = ~0ull;   // the first tick takes the request as it stands
}

void follow(const PsxOpenXrStats &xr) {
    const LoadRequest &r = g_openxr_ready_load_request;
    if (r.seq != s_rx.seen_request || g_openxr_ready_execution_generation != s_rx.seen_execution ||
        xr.session_generation != s_rx.seen_session) {
        s_rx.observed = false;
        s_rx.decided = !s_rx.load_expected;
        s_rx.ready = false;
        s_rx.error = nullptr;
        if (r.seq && r.seq != s_rx.seen_request) {
            s_rx.load_slot = r.slot;
            s_rx.error = r.error;
            s_rx.observed = true;
            if (r.error) s_rx.decided = true;
        }
        s_rx.seen_request = r.seq;
        s_rx.seen_execution = g_openxr_ready_execution_generation;
        s_rx.seen_session = xr.session_generation;
    }
    if (!s_rx.load_expected || !s_rx.observed || s_rx.decided) return;
    SaveStateStatus st;
    savestate_get_status(&st);
    if (st.generation > r.status_generation && st.last_op == 1 && st.last_slot == s_rx.load_slot) {
        s_rx.decided = true;
        s_rx.ready = st.last_ok != 0;
        s_rx.submitted_floor = xr.submitted;
    }
}

void publish(int ready, const char *error, uint64_t frame, const PsxOpenXrStats &xr) {
    char status[512];
    if (savestate_status_json(status, sizeof status) <= 0) status[0] = 0;
    char line[1024];
    const int n = std::snprintf(line, sizeof line,
                                "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":"
                                "%llu,\"submitted_session_generation\":%llu,\"running\":%u,\"tracking\":%u,\"submitted\":%llu,"
                                "\"empty\":%llu,\"failures\":%llu},\"savestate\":{%s}}\n",
                                ready, error, (unsigned long long)frame, (unsigned long long)xr.session_generation,
                                (unsigned long long)xr.submitted_session_generation, xr.running, xr.tracking,
                                (unsigned long long)xr.submitted, (unsigned long long)xr.empty,
                                (unsigned long long)xr.failures, status);
    char err[256];
    if (n > 0 && (size_t)n < sizeof line && psx_atomic_create_file(s_rx.path.c_str(), line, (size_t)n, 0644, err, sizeof err)) {
        s_rx.published = true;
        return;
    }
    if (n <= 0 || (size_t)n >= sizeof line) std::snprintf(err, sizeof err, "receipt text too long");
    std::fprintf(stderr, "psxzorvek: cannot publish OpenXR startup receipt '%s': %s\n", s_rx.path.c_str(), err);
    s_rx.retry_ms = psx_host_mono_ms() + 1000;
}

}  // namespace

void openxr_ready_record_load_request(int slot, const char *error) {
    SaveStateStatus st;
    savestate_get_status(&st);
    LoadRequest &r = g_openxr_ready_load_request;
    r.slot = slot;
    r.error = error;
    r.seq++;
    r.execution_generation = g_openxr_ready_execution_generation;
    r.status_generation = st.generation;
}

void openxr_ready_report_tick(uint64_t frame) {
    if (!s_rx.started) start();
    if (!s_rx.on || s_rx.published) return;
    PsxOpenXrStats xr;
    psx_openxr_stats(&xr);
    follow(xr);
    if (s_rx.retry_ms && psx_host_mono_ms() < s_rx.retry_ms) return;
    if (s_rx.load_expected && s_rx.decided && !s_rx.ready) {
        publish(0, s_rx.error ? s_rx.error : "state_load_failed", frame, xr);
        return;
    }
    if (s_rx.load_expected && !(s_rx.decided && s_rx.ready)) return;
    if (xr.session_generation && xr.session_generation == xr.submitted_session_generation && xr.running &&
        xr.tracking && xr.submitted > s_rx.submitted_floor)
        publish(1, "", frame, xr);
}

void openxr_ready_reset_for_test(void) {
    s_rx = Receipt{};
    g_openxr_ready_load_request = LoadRequest{};
    g_openxr_ready_execution_generation = 0;
}
