// The model's side of the worker: starting each kind of job with its texts, and the poll that
// takes the result back with its follow-up.
#include <cstring>

#include "launcher_bios.h"
#include "launcher_game_file.h"
#include "launcher_jobs.h"
#include "launcher_model_internal.h"

namespace {

LauncherModel *g_import_pending;  // the model whose content import waits for its thread

const char *or_text(const char *host_text, const char *fallback) { return host_text ? host_text : fallback; }

int start_on(LauncherModel *m, int kind, const char *input, const char *title, const char *status) {
    LauncherJobRequest req{};
    req.kind = kind;
    req.input = input;
    return lm_job_start(m, req, title, status);
}

int begin_rebuild(LauncherModel *m, const char *status) {
    char game[512];
    lm_copy(game, sizeof game, m->rom_path);
    return start_on(m, LAUNCHER_JOB_REBUILD, game, nullptr, status);
}

void accept_optimisation(LauncherModel *m, int kind, const char *title, const char *status, const char *no_game) {
    if (m->job_running || !(kind == LAUNCHER_JOB_PGO ? m->host.pgo : m->host.fmv_timing)) return;
    if (!m->rom_selected) {
        lm_copy(m->job_message, sizeof m->job_message, no_game);
        lm_copy(m->status_message, sizeof m->status_message, no_game);
        return;
    }
    char game[512];
    lm_copy(game, sizeof game, m->rom_path);
    start_on(m, kind, game, title, status);
    lm_copy(m->status_message, sizeof m->status_message, m->job_running ? m->job_status : m->job_message);
}

void resume_setup(LauncherModel *m) {
    if (m->bios_resume_setup || m->host.setup_media_confirm) {
        m->setup_active = 1;
        m->toolchain_step_done = 1;
    }
    m->bios_resume_setup = 0;
}

void failed(LauncherModel *m, const LauncherJobResult &r, const char *fallback) {
    m->job_status[0] = 0;
    lm_copy(m->job_message, sizeof m->job_message, r.error[0] ? r.error : fallback);
}

void prepared_disc(LauncherModel *m, const LauncherJobResult &r) {
    const ZorvekLauncherCGameInfo &h = m->host;
    if (!r.ok || !r.output_path[0]) {
        lm_bios_restore_tentative(m);
        failed(m, r, "Disc prepare failed.");
        resume_setup(m);
        return;
    }
    launcher_model_set_rom(m, r.output_path);
    m->job_message[0] = 0;
    if (h.rebuild_after_prepare && h.rebuild) {
        begin_rebuild(m, or_text(h.sources_ready_text, "Sources ready — starting build…"));
        return;
    }
    lm_bios_commit_tentative(m);
    m->disc_prepared = 1;
    lm_copy(m->job_status, sizeof m->job_status, or_text(h.sources_ready_text, "Disc ready."));
}

void ensured_toolchain(LauncherModel *m, const LauncherJobResult &r) {
    m->job_title[0] = 0;
    if (!r.ok) {
        failed(m, r, "Toolchain install failed.");
        return;
    }
    m->toolchain_ready = 1;
    m->toolchain_update_available = 0;
    m->toolchain_keep_current = 0;
    m->toolchain_step_done = 1;
    m->job_message[0] = 0;
    lm_copy(m->job_status, sizeof m->job_status, "Build tools ready — continue with BIOS and disc.");
}

void prepared_bios(LauncherModel *m, const LauncherJobResult &r) {
    m->job_title[0] = 0;
    if (r.ok) {
        lm_bios_commit_tentative(m);
        launcher_model_refresh_bios_status(m);
        m->job_message[0] = 0;
        lm_copy(m->job_status, sizeof m->job_status, or_text(m->host.bios_ready_text, "BIOS ready."));
    } else {
        lm_bios_restore_tentative(m);
        lm_copy(m->job_message, sizeof m->job_message, r.error[0] ? r.error : "BIOS prepare failed.");
    }
    resume_setup(m);
}

void imported_content(LauncherModel *m, const LauncherJobResult &r) {
    m->job_title[0] = m->job_status[0] = 0;
    lm_copy(m->mod_import_message, sizeof m->mod_import_message,
            r.ok ? "Content imported. Changes apply on PLAY."
                 : r.error[0] ? r.error : "Content import failed; previous selection retained.");
}

// Kinds 1, 3 and 4.
void built_outcome(LauncherModel *m, const LauncherJobResult &r) {
    const ZorvekLauncherCGameInfo &h = m->host;
    const int k = r.kind == LAUNCHER_JOB_PGO ? 1 : r.kind == LAUNCHER_JOB_FMV_TIMING ? 2 : 0;
    static const char *const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
    static const char *const kRestart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                           "FMV timing applied — restarting…"};
    if (!r.ok || !r.output_path[0]) {
        lm_bios_restore_tentative(m);
        failed(m, r, kFailed[k]);
        resume_setup(m);
        return;
    }
    lm_copy(m->rebuilt_exe_path, sizeof m->rebuilt_exe_path, r.output_path);
    lm_bios_commit_tentative(m);
    lm_persist_setup_sidecars(m);
    m->disc_prepared = 1;
    m->job_message[0] = 0;
    const char *done = k == 1 ? or_text(h.pgo_done_text, "FMV optimize complete.")
                     : k == 2 ? or_text(h.fmv_timing_done_text, "FMV timing applied.")
                              : or_text(h.rebuild_done_text, "Build complete.");
    lm_copy(m->job_status, sizeof m->job_status, done);
    if (h.restart_after_build) {
        lm_copy(m->job_status, sizeof m->job_status, kRestart[k]);
        m->result = 3;
    }
}

// The FMV optimisations are asked for outside the setup pages: their outcome is also the model's
// status message, in place of the line that said they started.
void built(LauncherModel *m, const LauncherJobResult &r) {
    built_outcome(m, r);
    if (r.kind == LAUNCHER_JOB_PGO || r.kind == LAUNCHER_JOB_FMV_TIMING)
        lm_copy(m->status_message, sizeof m->status_message, m->job_message[0] ? m->job_message : m->job_status);
}

}  // namespace

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
    if (!m || m->job_running || (!m->host.generate && !m->host.prepare_disc) || !path || !*path) return;
    if (std::strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    char input[512];
    lm_copy(input, sizeof input, path);
    start_on(m, LAUNCHER_JOB_PREPARE_DISC, input, "", or_text(m->host.generate_progress, "Preparing disc image…"));
}

// Kept for the launcher's job and setup pages.
void launcher_model_start_rebuild(LauncherModel *m) {
    if (!m || m->job_running || !m->host.rebuild) return;
    if (!m->rom_selected) {
        lm_copy(m->job_message, sizeof m->job_message, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = 0;
    launcher_model_begin_rebuild_locked(m);
}

int launcher_model_begin_rebuild_locked(LauncherModel *m) {
    if (!m) return 0;
    return begin_rebuild(m, or_text(m->host.rebuild_status, "Building game…"));
}

// Kept for the launcher's job and setup pages.
void launcher_model_request_pgo_optimize(LauncherModel *m) {
    if (m && !m->job_running && m->host.pgo) m->pgo_confirm_pending = 1;
}

// Kept for the launcher's job and setup pages.
void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
    if (m) m->pgo_confirm_pending = 0;
}

// Kept for the launcher's job and setup pages.
void launcher_model_pgo_confirm_accept(LauncherModel *m) {
    if (!m) return;
    m->pgo_confirm_pending = 0;
    accept_optimisation(m, LAUNCHER_JOB_PGO, "Optimize FMV Playback",
                        or_text(m->host.pgo_status, "Optimizing FMV (instrument → train → rebuild)…"),
                        "Select a disc image before optimizing FMV.");
}

// Kept for the launcher's job and setup pages.
void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
    if (m && !m->job_running && m->host.fmv_timing) m->fmv_timing_confirm_pending = 1;
}

// Kept for the launcher's job and setup pages.
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
    if (m) m->fmv_timing_confirm_pending = 0;
}

// Kept for the launcher's job and setup pages.
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
    if (!m) return;
    m->fmv_timing_confirm_pending = 0;
    accept_optimisation(m, LAUNCHER_JOB_FMV_TIMING, "Apply FMV Timing Opt",
                        or_text(m->host.fmv_timing_status, "Regenerating sources and rebuilding…"),
                        "Select a disc image before applying FMV timing.");
}

void launcher_model_begin_bios_prepare(LauncherModel *m) {
    if (!m || m->job_running || !m->host.bios_prepare || !m->settings.bios_path[0]) return;
    char title[128], bios[512];
    lm_copy(title, sizeof title, or_text(m->host.bios_prepare_title, "Prepare this BIOS"));
    lm_copy(bios, sizeof bios, m->settings.bios_path);
    start_on(m, LAUNCHER_JOB_BIOS_PREPARE, bios, title,
             or_text(m->host.bios_prepare_progress, "Compiling your BIOS for this build…"));
}

// Kept for the launcher's setup pages.
void launcher_model_start_ensure_toolchain(LauncherModel *m) {
    if (!m || m->job_running) return;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (!h.toolchain_step) {
        m->toolchain_ready = 1;
        m->toolchain_step_done = 1;
        return;
    }
    const bool update = m->toolchain_update_available && !m->toolchain_keep_current;
    if (!update && (m->toolchain_ready || (h.toolchain_ready && h.toolchain_ready()))) {
        m->toolchain_ready = 1;
        m->toolchain_step_done = 1;
        lm_copy(m->job_status, sizeof m->job_status, "Using existing portable toolchain.");
        m->job_message[0] = 0;
        return;
    }
    if (!h.ensure_toolchain) {
        lm_copy(m->job_message, sizeof m->job_message, "Toolchain install is not available in this build.");
        return;
    }
    const char *title = update ? "Updating build tools…" : "Installing build tools…";
    LauncherJobRequest req{};
    req.kind = LAUNCHER_JOB_ENSURE_TOOLCHAIN;
    if (m->toolchain_auto_download) {
        req.mode = update ? 2 : 1;
        lm_job_start(m, req, title, update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…");
    } else if (m->toolchain_archive_path[0]) {
        req.mode = 0;
        req.archive = m->toolchain_archive_path;
        lm_job_start(m, req, title, "Installing toolchain from zip…");
    } else {
        lm_copy(m->job_message, sizeof m->job_message,
                "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    }
}

// Kept for the launcher's job and setup pages.
void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *source_path) {
    if (!m || m->job_running || !m->mod_provider || !m->mod_provider->content_import) return;
    const char *game = launcher_model_effective_rom_path(m);
    if (!game[0]) {
        lm_copy(m->mod_import_message, sizeof m->mod_import_message, "Select your game image before importing content.");
        return;
    }
    auto fits = [](const char *s, size_t limit) { return s && std::strlen(s) < limit; };
    if (!fits(package_id, 96) || !fits(feature_id, 96) || !fits(resource_id, 96) || !fits(source_path, 1024) ||
        !fits(game, 512)) {
        lm_copy(m->mod_import_message, sizeof m->mod_import_message, "The selected resource path is too long or invalid.");
        return;
    }
    LauncherJobRequest req{};
    req.kind = LAUNCHER_JOB_CONTENT_IMPORT;
    req.input = game;
    req.package_id = package_id;
    req.feature_id = feature_id;
    req.resource_id = resource_id;
    req.source_path = source_path;
    if (lm_job_claim(m, req, "Importing game content", "Checking your files and preparing content..."))
        g_import_pending = m;
}

// Kept for the launcher's job and setup pages.
void launcher_model_start_pending_mod_import(LauncherModel *m) {
    if (!m || !m->job_running || g_import_pending != m) return;
    g_import_pending = nullptr;
    if (!lm_job_launch(m)) lm_copy(m->mod_import_message, sizeof m->mod_import_message, "Failed to start prepare thread.");
}

// Kept for the launcher's job and setup pages.
void launcher_model_poll_prepare_disc(LauncherModel *m) {
    if (!m || !m->job_running) return;
    m->job_pulse += 0.02f;
    if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
    LauncherJobResult r;
    if (!lm_job_take(m, &r)) return;
    m->job_running = 0;
    m->job_progress = -1.0f;
    switch (r.kind) {
    case LAUNCHER_JOB_ENSURE_TOOLCHAIN: ensured_toolchain(m, r); break;
    case LAUNCHER_JOB_BIOS_PREPARE: prepared_bios(m, r); break;
    case LAUNCHER_JOB_CONTENT_IMPORT: imported_content(m, r); break;
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_PGO:
    case LAUNCHER_JOB_FMV_TIMING: built(m, r); break;
    default: prepared_disc(m, r); break;
    }
}
