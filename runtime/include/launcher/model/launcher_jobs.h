// The launcher's worker: one long job at a time (disc prepare or generate, rebuild, toolchain,
// FMV optimisation and timing, BIOS prepare, content import) on a detached thread of its own.
// The work is the host's callback for the kind; the worker writes only the job record, whose
// shared fields live under one lock, and the launcher thread takes the result in its poll.
//
// One record serves the whole process. A launcher opened again in the same process (a rematch)
// may find the worker of an earlier run still inside its callback: the record stays busy until
// that worker's last act, and every start refuses meanwhile, like a running job.
#pragma once
#include <cstdint>

#include "launcher_model.h"

// What a job works on; the texts are copied (each cut to its field) when the job is claimed.
struct LauncherJobRequest {
    int32_t kind;                  // LauncherJobKind
    int32_t mode;                  // ensure toolchain: 0 install from archive, 1 download, 2 update
    const char *input;             // game, disc or BIOS path
    const char *archive;           // ensure toolchain, mode 0
    const char *package_id, *feature_id, *resource_id, *source_path;  // content import
};

// The result the poll takes back to the model.
struct LauncherJobResult {
    int32_t kind;
    int32_t ok;
    char output_path[512];
    char error[256];
};

// The progress callback handed to every job callback (job: the record the worker passes on).
// A negative fraction keeps the previous one; a null or empty text keeps the previous text.
void prep_progress_cb(void *job, float fraction, const char *text);

// Fills the record for m (the host's callbacks for the kind copied with it), sets m's
// job_running, progress -1, clears its message and sets its title and status (null: unchanged).
// 0 while m's job runs or a worker is still busy with the record; nothing changes then.
int lm_job_claim(LauncherModel *m, const LauncherJobRequest &req, const char *title, const char *status);
// Starts the worker for the job m claimed. When the thread cannot be created the record is
// released, m's job_running and status cleared and its message becomes "Failed to start prepare
// thread."; 0 then.
int lm_job_launch(LauncherModel *m);
// Claim and launch in one.
int lm_job_start(LauncherModel *m, const LauncherJobRequest &req, const char *title, const char *status);
// The poll's part under the lock: new progress goes into m; when m's job has ended its result
// goes to out, the record forgets its owner and 1 is returned. A job of another model is left.
int lm_job_take(LauncherModel *m, LauncherJobResult *out);
// Tests: 1 from a claim until the worker's last act (or a launch that failed).
int lm_job_busy_for_test(void);

// The model's jobs. Every start does nothing while a job runs (this model's, or a worker an
// earlier launcher left busy).
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
int launcher_model_begin_rebuild_locked(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);
// The setup's toolchain step: ready at once, or kind 2 (install from the zip, download, update).
void launcher_model_start_ensure_toolchain(LauncherModel *m);
// Content import in two steps, so that the page shows the progress before the thread starts.
void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *source_path);
void launcher_model_start_pending_mod_import(LauncherModel *m);
// Every launcher frame: the pulse, new progress, and the result of an ended job with its texts
// and follow-up (a rebuild after a prepared disc, the tentative BIOS, a relaunch).
void launcher_model_poll_prepare_disc(LauncherModel *m);
