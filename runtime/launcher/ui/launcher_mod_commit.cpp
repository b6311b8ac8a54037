/*
 * Decides whether the game may start once the mod provider has committed its changes, and carries
 * that commit out either directly or on a worker thread. A background commit passes through
 * start_job, which fills the job and raises start_requested, then lui_commit_start_requested,
 * which creates the thread, then work, which ends by setting done, and lastly lui_commit_collect,
 * which joins and acts on the outcome. A start is signalled by setting the model's result to 1,
 * while failures go through mod_message. The same LauncherModPreparation also remembers which
 * provider, path and token were last looked at, so the background check does not repeat itself.
 */
#include "launcher_mod_commit.h"

#include <cstring>
#include <exception>

#include "launcher_bios.h"

namespace {

LauncherModPreparation *s_launch_commit;

const char kFailed[] = "The mod operation failed.";
const char kPrepareRaised[] = "The mod preparation callback raised an exception.";
const char kWorkerRaised[] = "The mod operation raised an exception.";
const char kCanceled[] = "Preparation canceled.";

// Copied with truncation to the field (the texts may be longer than it).
template <size_t N>
void put(char (&out)[N], const char *text) {
    // Reads at most N - 1 bytes, leaving room for the terminator: a 1024-byte field keeps up to
    // 1023. Null text gives an empty string.
    const size_t n = text ? strnlen(text, N - 1) : 0;
    std::memmove(out, text ? text : "", n);
    out[n] = 0;
}

// The exception's own text, or the default when it has none.
const char *what_or_default(const std::exception &e) {
    // The returned pointer may belong to the exception, so it has to be copied before the catch
    // block ends.
    const char *w = e.what();
    return w && w[0] ? w : kFailed;
}

// The provider's error text, or the default.
const char *provider_error(const char *(*error)(void *), void *user) {
    const char *text = error ? error(user) : nullptr;
    return text && text[0] ? text : kFailed;
}

void show_failure(LauncherModPreparation *prep, LauncherModel *m) {
    // message holds reasons found on the launcher thread and takes precedence over error_text,
    // which the worker and start_job fill. A stale message would hide a worker's error, so
    // requests clear it first.
    put(m->mod_message, prep->message[0] ? prep->message : prep->error_text);
    launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
}

// A system that chooses a BIOS, with a host that verifies it: the choice must still be usable.
bool bios_still_usable(LauncherModel *m) {
    if (!m->host.bios_choice_offered) return true;
    if (!m->host.bios_verify && !m->host.bios_verify_ex) return true;
    // The stored status may predate the commit, so it is refreshed before bios_usable is read.
    launcher_model_refresh_bios_status(m);
    return m->bios_usable != 0;
}

// Fills the job for a commit against path; false when the path cannot be copied.
bool start_job(LauncherModPreparation *prep, const ZorvekLauncherCModProvider *provider, const char *path) {
    try {
        // The worker reads this copy, so the job does not depend on how long the caller's path
        // stays valid. It is made first: if it throws, running and start_requested have not been
        // touched.
        prep->disc_path = path ? path : "";
    } catch (const std::exception &e) {
        put(prep->error_text, what_or_default(e));
        return false;
    }
    prep->commit = provider->commit;
    prep->commit_with_progress = provider->commit_with_progress;
    prep->error = provider->error;
    prep->user = provider->user;
    // A cancel left from the previous job would otherwise stop this one at its first progress
    // report.
    prep->cancel = false;
    {
        std::lock_guard<std::mutex> hold(prep->lock);
        prep->progress = 0.0f;
        prep->label[0] = 0;
        prep->progress = -1.0f;
    }
    prep->error_text[0] = 0;
    prep->succeeded = false;
    prep->done = false;
    prep->running = true;
    // No thread exists yet. running already blocks a second request, and the frame loop creates
    // the worker when it sees this flag.
    prep->start_requested = true;
    return true;
}

// prepare_token's answer; false with the reason in message when it raised an exception.
bool take_token(LauncherModPreparation *prep, const ZorvekLauncherCModProvider *p, void **token) {
    try {
        *token = p->prepare_token(p->user);
        return true;
    } catch (const std::exception &e) {
        put(prep->message, what_or_default(e));
    } catch (...) {
        put(prep->message, kPrepareRaised);
    }
    return false;
}

// What a request's answer means here: ready (the game starts when play asked for it), a failure
// shown, or a job that starts on the next frame.
void take_answer(LauncherModPreparation *prep, LauncherModel *m, int answer, bool play) {
    // Answer 2 matches neither branch: the job is pending and lui_commit_collect will deal with
    // its result. Answer 1 without play only clears the message, as the background check must not
    // launch the game.
    if (answer == 1) {
        m->mod_message[0] = 0;
        if (play) m->result = 1;
    } else if (answer == 3) {
        show_failure(prep, m);
    }
}

void work(LauncherModCommitJob *job) {
    // An exception leaving a thread function terminates the process, so both handlers turn it into
    // a failed job with a text.
    try {
        const char *disc = job->disc_path.c_str();
        const int r = job->commit_with_progress
                          ? job->commit_with_progress(job->user, disc, LauncherModCommitJob::report, job)
                          : job->commit(job->user, disc);
        job->succeeded = r != 0;
        if (!job->succeeded) put(job->error_text, provider_error(job->error, job->user));
    } catch (const std::exception &e) {
        job->succeeded = false;
        put(job->error_text, what_or_default(e));
    } catch (...) {
        job->succeeded = false;
        put(job->error_text, kWorkerRaised);
    }
    // Set last, after succeeded and error_text are written, because the launcher thread takes done
    // as leave to join and read them.
    job->done = true;
}

}  // namespace

void lui_commit_set_loop(LauncherModPreparation *prep) { s_launch_commit = prep; }

void LauncherModCommitJob::start() { thread = std::thread(work, this); }

int LauncherModCommitJob::report(void *job_word, float fraction, const char *text) {
    auto *job = static_cast<LauncherModCommitJob *>(job_word);
    if (job->cancel) return 0;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        // A fraction of 0.4 is stored as it is, while 1.5 becomes -1, meaning unknown.
        job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;  // NaN fails both
        put(job->label, text);
    }
    // Cancel is read again because it may have been set while the label was being copied.
    return job->cancel ? 0 : 1;
}

bool LauncherModPreparation::observe(const ZorvekLauncherCModProvider *p, const char *path, void *token) {
    try {
        // The only step that can throw comes first, so a failed copy leaves the earlier provider,
        // token and failed flag in place.
        observed_path = path ? path : "";
    } catch (const std::exception &e) {
        put(message, what_or_default(e));
        return false;
    }
    provider = p;
    observed_token = token;
    observed = true;
    failed = false;
    return true;
}

int LauncherModPreparation::request(const ZorvekLauncherCModProvider *p, const char *path, bool launch) {
    message[0] = 0;
    int status = 0;
    try {
        status = p->prepare_status(p->user, path);
    } catch (const std::exception &e) {
        put(message, what_or_default(e));
        failed = true;
        return 3;
    } catch (...) {
        put(message, kPrepareRaised);
        failed = true;
        return 3;
    }
    // Status 1 means nothing is left to commit, 0 means a commit is needed, and other values are
    // reported as the provider's error.
    if (status == 1) return 1;
    if (status != 0) {
        put(message, provider_error(p->error, p->user));
        return 3;
    }
    launch_after = launch;
    if (running || !p->commit) return 3;
    return start_job(this, p, path) ? 2 : 3;
}

LauncherModPreparation::~LauncherModPreparation() {
    // Destroying a joinable std::thread terminates the process, so the join is required. Only a
    // commit with progress reports can notice cancel; a plain one is waited for until it returns.
    if (!thread.joinable()) return;
    if (commit_with_progress) cancel = true;
    thread.join();
}

void mod_note_error(LauncherModel *m) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    put(m->mod_message, p ? provider_error(p->error, p->user) : kFailed);
}

bool mod_commit_launch(LauncherModel *m) {
    if (!m) return true;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (p && p->commit && !p->commit(p->user, launcher_model_effective_rom_path(m))) {
        mod_note_error(m);
        return false;
    }
    if (bios_still_usable(m)) return true;
    put(m->mod_message, m->bios_message);
    return false;
}

void request_mod_commit_launch(LauncherModel *m) {
    if (!m) return;
    LauncherModPreparation *prep = s_launch_commit;
    // Without a frame loop nobody would start or collect a job, so the commit runs synchronously.
    if (!prep) {
        if (mod_commit_launch(m)) m->result = 1;
        return;
    }
    const char *path = launcher_model_effective_rom_path(m);
    // A second PLAY during a job is ignored before failed and message are reset, leaving the
    // running job's state alone.
    if (prep->running) return;
    prep->failed = false;
    prep->message[0] = 0;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    // With nothing to commit the game starts at once.
    if (!p || !p->commit) {
        m->mod_message[0] = 0;
        m->result = 1;
        return;
    }
    // Resuming commits on this thread even when the provider supports background preparation.
    if (m->resume_mode || !p->prepare_in_background) {
        if (!p->commit(p->user, path ? path : "")) {
            put(prep->message, provider_error(p->error, p->user));
            show_failure(prep, m);
            return;
        }
        // The commit may have replaced what the BIOS check saw; the game starts only on a BIOS
        // that is still usable.
        if (!bios_still_usable(m)) {
            put(prep->message, m->bios_message);
            show_failure(prep, m);
            return;
        }
        m->mod_message[0] = 0;
        m->result = 1;
        return;
    }
    // Without a status and a token there is nothing to compare, so each PLAY starts a job.
    // launch_after is set here because start_job leaves it alone.
    if (!p->prepare_status || !p->prepare_token) {
        prep->launch_after = true;
        if (!start_job(prep, p, path)) show_failure(prep, m);
        return;
    }
    void *token = nullptr;
    if (!take_token(prep, p, &token)) {
        prep->failed = true;
        show_failure(prep, m);
        return;
    }
    // Recording the token before the request keeps the background check from asking again for the
    // state PLAY has just handled.
    if (!prep->observe(p, path, token)) {
        show_failure(prep, m);
        return;
    }
    take_answer(prep, m, prep->request(p, path, true), true);
}

void lui_commit_start_requested(LauncherModPreparation *prep) {
    if (!prep->start_requested) return;
    prep->start_requested = false;
    try {
        prep->start();
    } catch (const std::exception &e) {
        put(prep->error_text, what_or_default(e));
        // With no thread to set done, it is set here so that lui_commit_collect reports the
        // failure. succeeded is still false from start_job.
        prep->done = true;
    } catch (...) {
        put(prep->error_text, kFailed);
        prep->done = true;
    }
}

int lui_commit_collect(LauncherModPreparation *prep, LauncherModel *m, bool close_requested) {
    if (!prep->running || !prep->done) return 0;
    // The thread is not joinable when its creation failed. Otherwise the join comes before the
    // result fields are read and before a later job assigns a new thread.
    if (prep->thread.joinable()) prep->thread.join();
    prep->running = false;
    if (close_requested) return 1;
    // Tested before succeeded, so a commit that finished despite the cancel still does not start
    // the game.
    if (prep->cancel) {
        put(prep->message, kCanceled);
        show_failure(prep, m);
    } else if (prep->succeeded) {
        m->mod_message[0] = 0;
        if (prep->launch_after) m->result = 1;
    } else {
        show_failure(prep, m);
    }
    return 0;
}

void lui_commit_background_check(LauncherModPreparation *prep, LauncherModel *m, bool quit_pending, bool ui_busy) {
    if (prep->running || m->result || quit_pending || !m->rom_selected || m->setup_active || ui_busy ||
        m->resume_mode)
        return;
    const int v = m->view;
    if (v == LAUNCHER_VIEW_NETPLAY || v == LAUNCHER_VIEW_LOBBY || v == LAUNCHER_VIEW_NETPLAY_MODE ||
        v == LAUNCHER_VIEW_SIGN_IN)
        return;
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p || !p->prepare_in_background || !p->commit || !p->prepare_status || !p->prepare_token) return;
    const char *path = launcher_model_effective_rom_path(m);
    if (!path || !path[0]) return;
    const bool same_place = prep->observed && prep->provider == p && prep->observed_path == path;
    if (prep->failed && same_place) return;  // not retried until the disc or the provider changes
    void *token = nullptr;
    if (!take_token(prep, p, &token)) {
        // Remembers the place without a token so that same_place holds on the next frame. failed
        // has to be set afterwards, because observe clears it.
        prep->observe(p, path, nullptr);
        prep->failed = true;
        show_failure(prep, m);
        return;
    }
    // An unchanged token for the same provider and path means this state was already requested,
    // whatever the answer was, so nothing is asked again.
    if (same_place && prep->observed_token == token) return;
    if (!prep->observe(p, path, token)) {
        show_failure(prep, m);
        return;
    }
    take_answer(prep, m, prep->request(p, path, false), false);
}
