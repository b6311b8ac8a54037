// The job record, the worker thread and the locked hand-over to the poll.
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher_jobs.h"
#include "launcher_model_internal.h"

namespace {

// One record serves every job in turn. lm_job_claim fills it from the request and the model, the
// worker thread runs one callback and writes output_path, error and ok, and lm_job_take copies the
// outcome out for the owner. job_running stays set after a successful take, and the next claim by
// that model is refused until it is cleared.
struct LauncherPrepJob {
    LauncherModel *owner;          // null once the result was taken
    char input_path[512];
    char output_path[512];
    char error[256];
    char progress_text[256];
    char archive_path[512];
    char package_id[96], feature_id[96], resource_id[96];
    char source_path[1024];
    float progress;                // 0..1, negative: indeterminate
    int32_t kind;
    int32_t mode;
    int32_t ok;
    int32_t done;
    int32_t progress_updated;
    // The host's callbacks, copied at the claim: the worker never reads the model.
    ZorvekLauncherJob generate, rebuild, pgo, fmv_timing;
    ZorvekLauncherPrepareDisc prepare_disc;
    ZorvekLauncherBiosPrepare bios_prepare;
    ZorvekLauncherEnsureToolchain ensure_toolchain;
    ZorvekLauncherCModProvider *mods;
};

// Has static storage, so the detached worker's pointer to it does not depend on the model's
// lifetime.
LauncherPrepJob g_prep_job;
// Guards owner, progress and done. The worker writes output_path and error without it, which works
// because lm_job_take reads them only after it has seen done under this lock.
std::mutex g_prep_lock;
std::atomic<bool> g_prep_busy{false};

// Adapts prep_progress_cb to the provider's callback form, which wants an int back; the answer is
// 1 on each call.
int mod_progress_cb(void *job, float fraction, const char *label) {
    prep_progress_cb(job, fraction, label);
    return 1;
}

int missing(LauncherPrepJob *j, const char *text) {
    lm_copy(j->error, sizeof j->error, text);
    return 0;
}

// Runs on the worker without g_prep_lock. The callbacks report through prep_progress_cb, which
// takes that non-recursive mutex, so holding it here would deadlock.
int run_job_callback(LauncherPrepJob *j) {
    char *out = j->output_path, *err = j->error;
    const size_t out_size = sizeof j->output_path, err_size = sizeof j->error;
    // Indexed by the job kind, so each entry's position must equal its enum value; the null
    // entries fill the places of kinds that are not looked up here.
    const ZorvekLauncherJob same_form[] = {nullptr, j->rebuild, nullptr, j->pgo, j->fmv_timing};
    switch (j->kind) {
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_PGO:
    case LAUNCHER_JOB_FMV_TIMING: {
        const ZorvekLauncherJob fn = same_form[j->kind];
        if (!fn)
            return missing(j, j->kind == LAUNCHER_JOB_REBUILD ? "No rebuild callback."
                              : j->kind == LAUNCHER_JOB_PGO   ? "No PGO optimize callback."
                                                              : "No FMV timing optimize callback.");
        return fn(j->input_path, out, out_size, err, err_size, prep_progress_cb, j);
    }
    case LAUNCHER_JOB_ENSURE_TOOLCHAIN:
        if (!j->ensure_toolchain) return missing(j, "No toolchain ensure callback.");
        // Only mode 0 hands over the chosen archive; any other mode passes null.
        return j->ensure_toolchain(j->mode, j->mode == 0 ? j->archive_path : nullptr, err, err_size,
                                   prep_progress_cb, j);
    case LAUNCHER_JOB_BIOS_PREPARE:
        if (!j->bios_prepare) return missing(j, "No BIOS prepare callback.");
        return j->bios_prepare(j->input_path, err, err_size, prep_progress_cb, j);
    case LAUNCHER_JOB_CONTENT_IMPORT:
        if (!j->mods || !j->mods->content_import) return missing(j, "Content import failed; previous selection retained.");
        return j->mods->content_import(j->mods->user, j->package_id, j->feature_id, j->resource_id, j->source_path,
                                       j->input_path, mod_progress_cb, j, err, err_size);
    // Any kind without its own case prepares the game. generate wins when both callbacks exist;
    // prepare_disc takes no progress callback, so its progress stays indeterminate.
    default:
        if (j->generate) return j->generate(j->input_path, out, out_size, err, err_size, prep_progress_cb, j);
        if (j->prepare_disc) return j->prepare_disc(j->input_path, out, out_size, err, err_size);
        return missing(j, "No prepare callback.");
    }
}

void prep_thread_main(LauncherPrepJob *j) {
    j->output_path[0] = j->error[0] = 0;
    j->ok = 0;
    const int ok = run_job_callback(j);
    {
        // ok and done change under one lock, so the poll cannot see a finished job with an old
        // result.
        std::lock_guard<std::mutex> lock(g_prep_lock);
        j->ok = ok != 0;
        j->done = 1;
    }
    g_prep_busy.store(false, std::memory_order_release);  // last act: the record is free
}

// Undoes a claim whose thread never started. No worker will clear the busy flag, so it is cleared
// here; without an owner lm_job_take returns 0, and the failure shows only in job_message.
void release_failed_launch(LauncherModel *m) {
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.owner == m) g_prep_job.owner = nullptr;
    }
    g_prep_busy.store(false, std::memory_order_release);
    m->job_running = 0;
    m->job_status[0] = 0;
    lm_copy(m->job_message, sizeof m->job_message, "Failed to start prepare thread.");
}

}  // namespace

// Called from the worker. Null or empty text keeps the previous text, so a callback can move the
// fraction alone.
void prep_progress_cb(void *job, float fraction, const char *text) {
    if (!job) return;
    LauncherPrepJob *j = static_cast<LauncherPrepJob *>(job);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    j->progress = fraction;
    if (text && *text) lm_copy(j->progress_text, sizeof j->progress_text, text);
    j->progress_updated = 1;
}

// Reserves the record and marks the model as running, but starts no thread. A successful claim
// must be followed by lm_job_launch, or the busy flag stays set and later claims fail.
int lm_job_claim(LauncherModel *m, const LauncherJobRequest &req, const char *title, const char *status) {
    if (!m || m->job_running) return 0;
    bool idle = false;
    // The acquire pairs with the worker's release store, so its last writes to the record are
    // visible before the memset below.
    if (!g_prep_busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) return 0;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        LauncherPrepJob &j = g_prep_job;
        std::memset(&j, 0, sizeof j);
        j.owner = m;
        j.kind = req.kind;
        j.mode = req.mode;
        j.progress = -1.0f;
        lm_copy(j.input_path, sizeof j.input_path, req.input);
        lm_copy(j.archive_path, sizeof j.archive_path, req.archive);
        lm_copy(j.package_id, sizeof j.package_id, req.package_id);
        lm_copy(j.feature_id, sizeof j.feature_id, req.feature_id);
        lm_copy(j.resource_id, sizeof j.resource_id, req.resource_id);
        lm_copy(j.source_path, sizeof j.source_path, req.source_path);
        const ZorvekLauncherCGameInfo &h = m->host;
        j.generate = h.generate;
        j.rebuild = h.rebuild;
        j.pgo = h.pgo;
        j.fmv_timing = h.fmv_timing;
        j.prepare_disc = h.prepare_disc;
        j.bios_prepare = h.bios_prepare;
        j.ensure_toolchain = h.ensure_toolchain;
        j.mods = m->mod_provider;
    }
    m->job_running = 1;
    m->job_progress = -1.0f;
    m->job_message[0] = 0;
    if (title) lm_copy(m->job_title, sizeof m->job_title, title);
    if (status) lm_copy(m->job_status, sizeof m->job_status, status);
    return 1;
}

int lm_job_launch(LauncherModel *m) {
    if (!m || !m->job_running) return 0;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.owner != m || g_prep_job.done) return 0;
    }
    try {
        // Nobody joins this thread; its end is seen through done and g_prep_busy.
        std::thread(prep_thread_main, &g_prep_job).detach();
    } catch (const std::system_error &) {
        release_failed_launch(m);
        return 0;
    }
    return 1;
}

int lm_job_start(LauncherModel *m, const LauncherJobRequest &req, const char *title, const char *status) {
    return lm_job_claim(m, req, title, status) && lm_job_launch(m);
}

// Polled by the owner: it moves pending progress into the model and returns 1 once, when the job
// is done.
int lm_job_take(LauncherModel *m, LauncherJobResult *out) {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    LauncherPrepJob &j = g_prep_job;
    if (!m || j.owner != m) return 0;
    if (j.progress_updated) {
        // A negative fraction leaves the shown value alone: after 0.4, a report of -1 still shows
        // 0.4.
        if (j.progress >= 0.0f) m->job_progress = j.progress;
        if (j.progress_text[0]) lm_copy(m->job_status, sizeof m->job_status, j.progress_text);
        j.progress_updated = 0;
    }
    if (!j.done) return 0;
    out->kind = j.kind;
    out->ok = j.ok;
    lm_copy(out->output_path, sizeof out->output_path, j.output_path);
    lm_copy(out->error, sizeof out->error, j.error);
    // Makes the result a one-time hand-over; the next call finds no owner and returns 0.
    j.owner = nullptr;
    return 1;
}

// Can still be 1 just after lm_job_take has returned 1, because the worker clears the flag after
// setting done.
int lm_job_busy(void) { return g_prep_busy.load(std::memory_order_acquire) ? 1 : 0; }
