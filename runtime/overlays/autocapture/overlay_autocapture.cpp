// The autocapture's per-frame step, its write thread and its request to the code provider.
// Every slow step (JSON, hashing, files) runs on the write thread; a step that cannot go ahead
// now (a write running, a provider busy, a failed write) waits for a later frame.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "cdrom.h"
#include "dirty_ram.h"
#include "overlay_autocapture.h"
#include "overlay_capture.h"
#include "overlay_loader.h"
#include "psx_dirty_dispatch.h"
#include "psx_interp.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_thread_priority.h"

namespace {

// Frames and milliseconds work as alternatives: the tick holds back only while both counts are
// below their limit. At 30 frames a second the 2000 ms end the interval after 60 frames, well
// before the 120.
enum : uint64_t { kIntervalFrames = 120, kIntervalMs = 2000, kSpacingFrames = 300, kSpacingMs = 5000 };
// Compared with the growth since the last sample, not with a rate. Reaching either one is enough.
enum : uint64_t { kPressureDispatches = 128, kPressureInstructions = 100000 };
enum WriteState { WRITE_IDLE = 0, WRITE_RUNNING = 1, WRITE_DONE = 2 };

// One snapshot at a time moves through here: job while it is written or waits for a retry, then
// pending once its signature waits for the provider. The tick serves both before it samples again,
// so no second snapshot starts while one is held. The write thread touches only the job it was
// given and write_state.
struct Autocapture {
    int enabled = 0;
    // The write thread stores only WRITE_DONE; the other states are set by the code that starts
    // and joins it.
    std::atomic<int> write_state{WRITE_IDLE};
    OverlayCaptureSnapshot *job = nullptr;
    std::thread *writer = nullptr;
    int gate = AUTOCAPTURE_GATE_NONE;
    uint64_t last_check_frame = 0, last_check_ms = 0, last_sample_ms = 0;
    uint64_t last_dispatches = 0, dispatch_delta = 0, last_instructions = 0, instruction_delta = 0;
    uint64_t next_ok_frame = 0, next_ok_ms = 0;
    // A pending of 0 means that no signature waits for the provider.
    uint64_t pending = 0, provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    uint64_t signature_at_request = 0;
    uint32_t registered_at_request = 0xFFFFFFFFu;
    // backoff multiplies the spacing after a futile request. It doubles from 1 up to 64 and falls
    // back to 1 when the provider accepts a request.
    uint32_t backoff = 1, futile = 0, triggers = 0;
};

Autocapture s_ac;
// Each entry left null falls back to the real source, so a test may replace just some of them.
OverlayAutocaptureSources s_test{};

// The coarse clock: its tick (a few ms) is far below the 2000 ms interval, and it is read on
// every frame without a sample.
uint64_t real_now_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}
uint64_t real_instructions(void) { return g_dirty_ram_insns_run; }
int real_cd_loading(void) { return cdrom_load_in_progress() ? 1 : 0; }

uint64_t frame_now(void) { return s_test.frame ? s_test.frame() : psx_frame_count(); }
uint64_t ms_now(void) { return s_test.now_ms ? s_test.now_ms() : real_now_ms(); }
uint64_t dispatches_now(void) { return s_test.dispatches ? s_test.dispatches() : psx_dirty_window_dispatches(); }
uint64_t instructions_now(void) { return s_test.instructions ? s_test.instructions() : real_instructions(); }
int cd_loading(void) { return s_test.cd_loading ? s_test.cd_loading() : real_cd_loading(); }
const OverlayCodeProvider *provider(void) { return s_test.provider ? s_test.provider() : code_provider_active(); }
uint32_t registered_now(void) {
    return (uint32_t)(s_test.registered ? s_test.registered() : overlay_loader_registered_count());
}

// min(6 x n, 60) frames after the n-th failure in a row; 6 once the count has wrapped.
uint64_t retry_delay(uint32_t failures) { return failures == 0 ? 6 : (failures >= 10 ? 60 : 6u * failures); }

// No provider, or one without a busy callback, counts as not busy. A request then goes on and is
// counted as a failed attempt.
bool provider_busy(const OverlayCodeProvider *p) { return p && p->busy && p->busy(); }

// Body of the write thread. Storing WRITE_DONE must stay its last step: after it the tick may join
// the thread and free the job. The release pairs with the tick's acquire load, which makes the
// result visible there.
void write_main(OverlayCaptureSnapshot *job) {
    pthread_setname_np(pthread_self(), "overlay-capture");   // "overlay-capture-write", cut to 15
    psx_thread_priority_below_normal();
    job->result = overlay_capture_commit_snapshot(job, "autocap");
    s_ac.write_state.store(WRITE_DONE, std::memory_order_release);
}

bool start_writer(void) {
    s_ac.job->result = 0;
    // Set before the thread exists. A quick writer could store WRITE_DONE before the constructor
    // returns, and a later store of WRITE_RUNNING would overwrite it, so the tick would never
    // finish the job.
    s_ac.write_state.store(WRITE_RUNNING);
    try {
        s_ac.writer = new std::thread(write_main, s_ac.job);
        return true;
    } catch (...) {
        // Creating the thread can throw. The state returns to idle so that a later try is not held
        // back.
        s_ac.writer = nullptr;
        s_ac.write_state.store(WRITE_IDLE);
        return false;
    }
}

void join_writer(void) {
    if (!s_ac.writer) return;
    s_ac.writer->join();
    delete s_ac.writer;
    s_ac.writer = nullptr;
}

// Keeps the snapshot, so the same evidence is written again later. The count goes up first: the
// first failure waits 6 frames, the second 12, the tenth 60.
void job_failed(uint64_t frame) {
    s_ac.job->attempts++;
    s_ac.job->next_attempt_frame = frame + retry_delay(s_ac.job->attempts);
}

// Leaves signature_at_request and registered_at_request alone, since the next capture is compared
// with them to see whether the last request brought anything.
void clear_request(void) {
    s_ac.pending = 0;
    s_ac.provider_retry_frame = 0;
    s_ac.provider_attempts = 0;
}

// Hands the pending signature to the provider, or keeps it for a later tick. A busy provider costs
// no attempt and sets no delay, so the next tick asks again.
void request(const OverlayCodeProvider *p, uint64_t frame) {
    if (!s_ac.pending || frame < s_ac.provider_retry_frame) return;
    if (provider_busy(p)) return;
    const uint32_t registered = registered_now();
    // The same signature as at the last accepted request, with the same registered count, means
    // that asking again would repeat a request that added nothing. The initial signature of 0
    // cannot match, because pending is not 0 here.
    if (s_ac.pending == s_ac.signature_at_request && registered == s_ac.registered_at_request) {
        s_ac.futile++;
        if (s_ac.backoff <= 63) s_ac.backoff *= 2;
        // Uses the doubled factor: the first futile request sets 2, so the next capture waits for
        // 600 frames or 10000 ms, whichever ends first. At 64 it is 19200 frames or 320000 ms.
        s_ac.next_ok_frame = frame + kSpacingFrames * s_ac.backoff;
        s_ac.next_ok_ms = ms_now() + kSpacingMs * s_ac.backoff;
        clear_request();
        return;
    }
    if (p && p->request && p->request()) {
        s_ac.triggers++;
        s_ac.backoff = 1;
        s_ac.signature_at_request = s_ac.pending;
        // The count read before the request was made, so anything registered during the call
        // already counts as progress.
        s_ac.registered_at_request = registered;
        clear_request();
        return;
    }
    // Refused, or there is no provider to ask. The signature stays pending, and no new sample is
    // taken until it is accepted or found futile.
    s_ac.provider_attempts++;
    s_ac.provider_retry_frame = frame + retry_delay(s_ac.provider_attempts);
}

// The write thread has finished: its signature becomes pending, or the job waits for a retry.
void finish_write(const OverlayCodeProvider *p, uint64_t frame) {
    s_ac.gate = AUTOCAPTURE_GATE_WRITE_JOIN;
    join_writer();
    s_ac.write_state.store(WRITE_IDLE);
    if (!s_ac.job) return;
    // A result of 0 is a failed write. The job stays set, which sends the following ticks to
    // retry_write.
    if (!s_ac.job->result) return job_failed(frame);
    // Opens the retry gate for this frame, so the request at the end goes out in the same tick,
    // without a delay left from before.
    s_ac.provider_retry_frame = frame;
    s_ac.pending = s_ac.job->result;
    s_ac.provider_attempts = 0;
    overlay_capture_snapshot_free(s_ac.job);
    s_ac.job = nullptr;
    request(p, frame);
}

// Also reached on each tick while the writer is still running, because the job is set then too.
// The state check makes those ticks return.
void retry_write(uint64_t frame) {
    s_ac.gate = AUTOCAPTURE_GATE_WRITE_RETRY;
    if (s_ac.write_state.load() != WRITE_IDLE || frame < s_ac.job->next_attempt_frame) return;
    if (!start_writer()) job_failed(frame);
}

// A sample of the interpreted-work counters; true when they show enough new work.
bool sample(uint64_t frame, uint64_t now) {
    // The baselines move on each sample, even when the caller then stops for a disc load or a busy
    // provider. Growth is therefore measured from one sample to the next and does not add up over
    // several.
    s_ac.last_check_frame = frame;
    s_ac.last_check_ms = s_ac.last_sample_ms = now;
    s_ac.gate = AUTOCAPTURE_GATE_NONE;
    const uint64_t d = dispatches_now(), i = instructions_now();
    // A counter below its last value started again at a boot: the growth is all it holds.
    s_ac.dispatch_delta = d >= s_ac.last_dispatches ? d - s_ac.last_dispatches : d;
    s_ac.instruction_delta = i >= s_ac.last_instructions ? i - s_ac.last_instructions : i;
    s_ac.last_dispatches = d;
    s_ac.last_instructions = i;
    return s_ac.dispatch_delta >= kPressureDispatches || s_ac.instruction_delta >= kPressureInstructions;
}

// The job is set before start_writer, which reads it from there. Evidence is cleared only once the
// writer has started, so a failed start leaves it in place for a later snapshot.
void snapshot(void) {
    OverlayCaptureSnapshot *s = overlay_capture_snapshot_create(0, g_psx_ram_size);
    if (!s) return;
    s_ac.job = s;
    if (!start_writer()) {
        s_ac.job = nullptr;
        overlay_capture_snapshot_free(s);
        return;
    }
    const uint32_t pages = g_psx_ram_size / OVERLAY_CAPTURE_PAGE;
    // Without the test, zero pages would make pages - 1 wrap to 0xFFFFFFFF.
    if (pages) overlay_capture_clear_evidence(0, pages - 1);
}

}  // namespace

extern "C" {

// The order decides what goes first: a finished write, a job waiting for its retry, a pending
// request, and only then a new sample. Turning the capture off stops new snapshots, while work
// already begun is still carried through.
void overlay_autocapture_tick(void) {
    const OverlayCodeProvider *p = provider();
    const int state = s_ac.write_state.load(std::memory_order_acquire);
    const uint64_t frame = frame_now();
    if (state == WRITE_DONE) return finish_write(p, frame);
    if (s_ac.job) return retry_write(frame);
    if (s_ac.pending) {
        s_ac.gate = AUTOCAPTURE_GATE_PROVIDER_PENDING;
        return request(p, frame);
    }
    if (!s_ac.enabled || !overlay_capture_active()) {
        s_ac.gate = AUTOCAPTURE_GATE_DISABLED;
        return;
    }
    if (state != WRITE_IDLE) {
        s_ac.gate = AUTOCAPTURE_GATE_WRITE_BUSY;
        return;
    }
    const uint64_t now = ms_now();
    // The differences are unsigned, so a frame count that has gone back below the last check wraps
    // to a huge value and does not hold the sample back.
    if (frame - s_ac.last_check_frame < kIntervalFrames && now - s_ac.last_check_ms < kIntervalMs) {
        s_ac.gate = AUTOCAPTURE_GATE_INTERVAL;
        return;
    }
    // sample comes first so that it runs even during a disc load and its baselines stay current.
    if (!sample(frame, now) || cd_loading() || provider_busy(p)) return;
    if (frame < s_ac.next_ok_frame && now < s_ac.next_ok_ms) return;
    // Set before the snapshot is tried, so a snapshot that cannot be made also waits out the
    // spacing.
    s_ac.next_ok_frame = frame + kSpacingFrames;
    s_ac.next_ok_ms = now + kSpacingMs;
    snapshot();
}

void overlay_autocapture_set_enabled(int on) { s_ac.enabled = on ? 1 : 0; }

// With a write under way this blocks until the commit has returned, since the thread still uses
// the job that is freed next.
void overlay_autocapture_shutdown(void) {
    if (s_ac.write_state.load() != WRITE_IDLE) {
        join_writer();
        overlay_capture_snapshot_free(s_ac.job);
        s_ac.job = nullptr;
        s_ac.write_state.store(WRITE_IDLE);
        return;
    }
    // A job waiting for its retry: the preserve writer writes it before the capture stops.
    if (s_ac.job && !(overlay_capture_preserve_start() && overlay_capture_preserve_queue(s_ac.job))) {
        std::fprintf(stderr, "psxzorvek: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
        // Freed here only when it could not be queued. After a successful queue just the pointer
        // is dropped.
        overlay_capture_snapshot_free(s_ac.job);
    }
    s_ac.job = nullptr;
}

// Null outputs are skipped. last_pressure is the growth in dispatches at the latest sample; the
// instruction growth has its own getter.
void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_pressure) {
    if (enabled) *enabled = s_ac.enabled;
    if (triggers) *triggers = s_ac.triggers;
    if (last_pressure) *last_pressure = s_ac.dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_ac.instruction_delta; }

void overlay_autocapture_get_futility(uint32_t *backoff_mult, uint32_t *futile_skips) {
    if (backoff_mult) *backoff_mult = s_ac.backoff;
    if (futile_skips) *futile_skips = s_ac.futile;
}

const char *overlay_autocapture_gate_name(void) {
    // Indexed by the gate's value, so the order must follow the gate constants. A value outside 1
    // to 6 reads as "none".
    static const char *const kNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                         "disabled", "write-busy", "interval"};
    return s_ac.gate >= 1 && s_ac.gate <= 6 ? kNames[s_ac.gate] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t now = ms_now();
    // Gives 0 before the first sample, and also when the clock stands below the sample's time,
    // where the subtraction would wrap.
    return s_ac.last_sample_ms && now >= s_ac.last_sample_ms ? now - s_ac.last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job_pending,
                                   uint32_t *write_job_attempts, int *provider_pending, uint32_t *provider_attempts) {
    if (capture_active) *capture_active = overlay_capture_active();
    if (write_state) *write_state = s_ac.write_state.load();
    if (write_job_pending) *write_job_pending = s_ac.job ? 1 : 0;
    if (write_job_attempts) *write_job_attempts = s_ac.job ? s_ac.job->attempts : 0;
    if (provider_pending) *provider_pending = s_ac.pending ? 1 : 0;
    if (provider_attempts) *provider_attempts = s_ac.provider_attempts;
}

void overlay_autocapture_set_sources_for_test(const OverlayAutocaptureSources *sources) {
    // The table is copied, so the caller's record need not outlive the call. Null brings back the
    // real sources.
    s_test = sources ? *sources : OverlayAutocaptureSources{};
}

void overlay_autocapture_reset_for_test(void) {
    // The writer is joined before its job is freed, because it may still be reading it.
    if (s_ac.writer) join_writer();
    overlay_capture_snapshot_free(s_ac.job);
    s_ac.job = nullptr;
    s_ac.write_state.store(WRITE_IDLE);
    s_ac.enabled = 0;
    s_ac.gate = AUTOCAPTURE_GATE_NONE;
    s_ac.last_check_frame = s_ac.last_check_ms = s_ac.last_sample_ms = 0;
    s_ac.last_dispatches = s_ac.dispatch_delta = s_ac.last_instructions = s_ac.instruction_delta = 0;
    s_ac.next_ok_frame = s_ac.next_ok_ms = 0;
    clear_request();
    s_ac.signature_at_request = 0;
    s_ac.registered_at_request = 0xFFFFFFFFu;
    s_ac.backoff = 1;
    s_ac.futile = s_ac.triggers = 0;
}

}  // extern "C"
