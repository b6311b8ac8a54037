// The mod commit before launch: what PLAY and RESUME do when mods are involved. The commit runs at
// once on the launcher thread, or as one background job with progress and cancel for a provider
// that offers preparation; every failure becomes one line on the Mods page (mod_message) and the
// game does not start. Launcher thread, except the worker body and report.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "launcher_model.h"

// One commit on a worker thread. progress and label are under lock; done and cancel are the
// flags the two threads share; the rest is read by the launcher thread only after done is seen
// and the worker joined.
struct LauncherModCommitJob {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::mutex lock;
    float progress = -1.0f;  // 0..1, or -1 unknown
    char label[1024] = {};
    bool running = false;
    bool start_requested = false;
    bool succeeded = false;
    int (*commit)(void *user, const char *disc) = nullptr;
    int (*commit_with_progress)(void *user, const char *disc, ZorvekLauncherModProgress report, void *job) = nullptr;
    const char *(*error)(void *user) = nullptr;
    void *user = nullptr;
    std::string disc_path;
    char error_text[1024] = {};

    // Creates the worker (the frame loop calls it for start_requested).
    void start();
    // The progress callback handed to commit_with_progress: 0 once cancel is set.
    static int report(void *job, float fraction, const char *label);
};

struct LauncherModPreparation : LauncherModCommitJob {
    const ZorvekLauncherCModProvider *provider = nullptr;
    std::string observed_path;
    void *observed_token = nullptr;
    bool observed = false;
    bool launch_after = false;
    bool failed = false;
    char message[1024] = {};

    bool observe(const ZorvekLauncherCModProvider *provider, const char *path, void *token);
    // 1 ready, 2 job started, 3 failed.
    int request(const ZorvekLauncherCModProvider *provider, const char *path, bool launch_after);
    // A worker still running is asked to stop (when it can be) and joined.
    ~LauncherModPreparation();
};

// The frame loop's preparation (s_launch_commit), set on entry and cleared on every way out; null
// while no frame loop runs.
void lui_commit_set_loop(LauncherModPreparation *prep);

// mod_message = the provider's error text, or "The mod operation failed.".
void mod_note_error(LauncherModel *m);
// The synchronous commit followed by the BIOS re-check; false leaves the reason in mod_message.
bool mod_commit_launch(LauncherModel *m);
// PLAY and RESUME.
void request_mod_commit_launch(LauncherModel *m);

// The frame loop's part of the protocol. Start the requested worker (a thread that cannot be
// made fails the job). Collect a finished job: 1 when the launcher is to quit (closed meanwhile),
// else 0 with the result word set to play, or the failure shown. The background preparation check
// after drawing (ui_busy: a widget is active or a popup open).
void lui_commit_start_requested(LauncherModPreparation *prep);
int lui_commit_collect(LauncherModPreparation *prep, LauncherModel *m, bool close_requested);
void lui_commit_background_check(LauncherModPreparation *prep, LauncherModel *m, bool quit_pending, bool ui_busy);
