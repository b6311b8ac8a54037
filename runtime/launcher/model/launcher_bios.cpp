// The BIOS verdict, the player's choice with its confirmation, and the chain that prepares a
// BIOS the build does not hold yet.
#include <cstring>
#include <filesystem>

#include "launcher_bios.h"
#include "launcher_game_file.h"
#include "launcher_jobs.h"
#include "launcher_model_internal.h"

namespace {

// Judges the chosen BIOS, switches it on request and starts the work for one that still needs
// preparing. evaluate turns the host's answer into the model's flags and message, and take settles
// a choice. A BIOS awaiting preparation is only tentative: save_previous keeps the old path until
// lm_bios_commit_tentative drops it or lm_bios_restore_tentative brings it back. run_chain picks
// the next step, and bios_resume_setup records that setup was paused for it.
const char kNeedsPrepare[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// The absolute form of a non-empty path when it fits 511 characters, else the path as given.
void full_path(const char *path, char *out, size_t size) {
    lm_copy(out, size, path);
    if (!path || !*path) return;
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    // A longer absolute path is not used, since cut to size it could name another file.
    if (!ec && abs.native().size() < size) lm_copy(out, size, abs.c_str());
}

// The host's verdict on path: -1 without a verify callback, else what the callback answered.
int ask_host(const LauncherModel *m, const char *path, ZorvekLauncherCBiosVerify *v) {
    const ZorvekLauncherCGameInfo &h = m->host;
    *v = ZorvekLauncherCBiosVerify{};
    int answered = -1;
    // The extended callback wins when both are set, and only it is given the game's path.
    if (h.bios_verify_ex) answered = h.bios_verify_ex(h.bios_verify_user, path, m->rom_path, v) != 0;
    else if (h.bios_verify) answered = h.bios_verify(path, v) != 0;
    // The callback fills this buffer, so its end is forced before the text is read as a string.
    v->message[sizeof v->message - 1] = 0;
    return answered;
}

void evaluate(LauncherModel *m) {
    // Everything is cleared first so that no flag outlives the path it was for. This wipes the
    // message too, so a caller with its own text must set it after this call.
    m->bios_usable = m->bios_crc_mismatch = m->bios_needs_prepare = 0;
    m->bios_builtin = m->bios_error_shown = 0;
    m->bios_message[0] = 0;
    if (!m->host.bios_choice_offered) {
        m->bios_usable = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    ZorvekLauncherCBiosVerify v;
    const int answered = ask_host(m, path, &v);
    // Without a callback the contents can't be judged: an empty path means the built-in BIOS, and
    // a file counts as usable when it opens.
    if (answered < 0) {
        if (!path[0]) {
            m->bios_usable = 1;
            lm_copy(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
        } else if (lm_file_opens(path)) {
            m->bios_usable = 1;
        } else {
            lm_copy(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        }
        return;
    }
    if (!answered) {
        lm_copy(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
        return;
    }
    m->bios_builtin = v.builtin != 0;
    m->bios_usable = v.usable || v.builtin;
    m->bios_crc_mismatch = v.crc_mismatch != 0;
    // The empty path stands for the built-in BIOS, so it never needs preparing, whatever the host
    // says.
    m->bios_needs_prepare = v.needs_prepare && path[0];
    lm_copy(m->bios_message, sizeof m->bios_message, v.message);
    if (!path[0] && !m->bios_message[0] && m->bios_usable && !m->host.bios_optional_marker)
        lm_copy(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
}

// Takes path (already in full form; "" = built-in) as the current choice.
void take(LauncherModel *m, const char *path) {
    lm_copy(m->settings.bios_path, sizeof m->settings.bios_path, path);
    // A settled choice leaves nothing pending and nothing to go back to, so a later restore does
    // nothing.
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = 0;
    m->bios_previous_path[0] = 0;
    evaluate(m);
    lm_persist_setup_sidecars(m);
}

void pause_setup(LauncherModel *m) {
    // The resume mark is set only when setup was really open, so a player who came from elsewhere
    // is not sent into it afterwards.
    if (!m->setup_active) return;
    m->setup_active = 0;
    m->bios_resume_setup = 1;
}

void save_previous(LauncherModel *m) {
    // Only the first path is kept: going from A to B and then C while tentative still restores A,
    // not the unprepared B.
    if (m->bios_previous_saved) return;
    lm_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    m->bios_previous_saved = 1;
}

// Steps 2 to 5 of the chain, after the prompt and the confirmation closed and setup paused.
void run_chain(LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = m->host;
    // The host's own BIOS preparation comes first, as it needs neither the toolchain check nor a
    // disc.
    if (h.bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (h.toolchain_step) {
        // The ready mark is only ever set here, so once it is 1 the host is not asked again.
        if (h.toolchain_ready && h.toolchain_ready()) m->toolchain_ready = 1;
        if (!m->toolchain_ready) {
            // With the toolchain missing, the tentative choice is kept if setup can show the
            // toolchain step; with no setup to return to, it is undone.
            if (m->bios_resume_setup || h.setup_media_confirm) {
                m->setup_active = 1;
                m->toolchain_step_done = 0;
            } else if (!m->setup_active) {
                lm_bios_restore_tentative(m);
            }
            return;
        }
    }
    if (m->rom_selected && (h.generate || h.prepare_disc)) {
        // The local copy keeps the argument apart from m->rom_path, which the called function can
        // reach through m.
        char game[512];
        lm_copy(game, sizeof game, m->rom_path);
        launcher_model_start_prepare_disc(m, game);
        return;
    }
    // No job can start without a game or a host generator, so the old BIOS returns and setup opens
    // with its toolchain step marked done.
    lm_bios_restore_tentative(m);
    m->setup_active = 1;
    m->toolchain_step_done = 1;
}

void close_prompts(LauncherModel *m) {
    m->bios_play_prompt_open = 0;
    m->bios_confirm_open = 0;
}

}  // namespace

void lm_bios_commit_tentative(LauncherModel *m) {
    // Without a saved path there is no tentative choice, so calling this after any job changes
    // nothing.
    if (!m->bios_previous_saved) return;
    m->bios_previous_saved = 0;
    m->bios_previous_path[0] = 0;
    m->bios_pending_path[0] = 0;
    lm_persist_setup_sidecars(m);
}

void lm_bios_restore_tentative(LauncherModel *m) {
    if (!m->bios_previous_saved) return;
    char previous[512];
    lm_copy(previous, sizeof previous, m->bios_previous_path);
    take(m, previous);
}

void launcher_model_refresh_bios_status(LauncherModel *m) {
    if (m) evaluate(m);
}

// Kept for the launcher's BIOS page.
void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
    if (!m) return;
    char full[512];
    full_path(path, full, sizeof full);
    take(m, full);
}

void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
    if (!m) return;
    char full[512];
    full_path(path, full, sizeof full);
    if (std::strcmp(full, m->settings.bios_path) == 0) return;
    ZorvekLauncherCBiosVerify v;
    const int answered = ask_host(m, full, &v);
    // Without a verdict there is nothing to confirm, and the built-in BIOS needs no question, so
    // both are taken at once.
    if (answered < 0 || !full[0]) {
        take(m, full);
        return;
    }
    if (!answered) {
        // A failed verification is treated as a BIOS to prepare, so the player is asked instead of
        // refused. The reset drops whatever the callback had partly filled in.
        v = ZorvekLauncherCBiosVerify{};
        lm_copy(v.message, sizeof v.message, "BIOS verification failed.");
        v.needs_prepare = 1;
    }
    const bool usable = v.usable || v.builtin;
    if (!v.needs_prepare) {
        if (usable) {
            take(m, full);
            return;
        }
        // A refused file changes only the message and the error mark; the current choice and its
        // verdict stay.
        lm_copy(m->bios_message, sizeof m->bios_message, v.message[0] ? v.message : "That file is not a usable BIOS.");
        m->bios_error_shown = 1;
        return;
    }
    lm_copy(m->bios_pending_path, sizeof m->bios_pending_path, full);
    char kept[256];
    lm_copy(kept, sizeof kept, v.message[0] ? v.message : kNeedsPrepare);
    lm_copy(m->bios_message, sizeof m->bios_message, kept);
    // Outside setup the settings stay untouched until the player accepts. Inside setup the choice
    // becomes tentative straight away.
    if (!m->setup_active) {
        m->bios_confirm_open = 1;
        return;
    }
    save_previous(m);
    lm_copy(m->settings.bios_path, sizeof m->settings.bios_path, full);
    evaluate(m);
    // evaluate cleared the message and may have left it empty, so the reason for preparing is put
    // back.
    if (!m->bios_message[0]) lm_copy(m->bios_message, sizeof m->bios_message, kept);
}

// Kept for the launcher's BIOS page.
void launcher_model_bios_confirm_accept(LauncherModel *m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    // This must come before the next line overwrites the path, or there would be nothing to
    // restore.
    save_previous(m);
    lm_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending_path);
    evaluate(m);
    // Without a setup host the preparation can't run, so the choice is undone at once.
    if (!m->host.setup_host_present) {
        lm_bios_restore_tentative(m);
        m->bios_resume_setup = 0;
        return;
    }
    // The pause comes before the chain, which reads bios_resume_setup to decide where to go when
    // the toolchain is missing.
    pause_setup(m);
    m->bios_play_prompt_open = 0;
    run_chain(m);
}

// Kept for the launcher's BIOS page.
void launcher_model_bios_confirm_cancel(LauncherModel *m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = 0;
    if (m->bios_resume_setup) {
        m->setup_active = 1;
        m->bios_resume_setup = 0;
    }
    // Replaces the pending file's message with the verdict on the path now in the settings.
    evaluate(m);
}

int launcher_model_bios_applies(const LauncherModel *m) {
    return m && m->host.bios_choice_offered && m->settings.bios_path[0] && !m->bios_builtin;
}

// Kept for the launcher's BIOS page.
int launcher_model_bios_missing(const LauncherModel *m) { return launcher_model_bios_applies(m) && !m->bios_usable; }

// Kept for the launcher's BIOS page.
int launcher_model_bios_blocks_play(const LauncherModel *m) {
    // Trouble with the game or disc, a running job or the built-in BIOS answers 0: the BIOS is
    // then not what holds up play.
    if (!m || m->job_running || !lm_game_readable(m) || !lm_disc_verdict_passes(m) || !m->settings.bios_path[0])
        return 0;
    // The optional marker excuses an unusable BIOS but not one that needs preparing.
    return m->bios_needs_prepare || (!m->host.bios_optional_marker && !m->bios_usable);
}

// Kept for the launcher's BIOS page.
void launcher_model_bios_play_prompt(LauncherModel *m) {
    if (m) m->bios_play_prompt_open = 1;
}

// Kept for the launcher's BIOS page.
void launcher_model_bios_play_use_openbios(LauncherModel *m) {
    if (!m) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

// Kept for the launcher's BIOS page.
void launcher_model_bios_play_cancel(LauncherModel *m) {
    if (m) m->bios_play_prompt_open = 0;
}

// Kept for the launcher's BIOS page.
void launcher_model_bios_play_generate(LauncherModel *m) {
    if (!m || m->job_running) return;
    close_prompts(m);
    pause_setup(m);
    run_chain(m);
}

// Kept for the launcher's BIOS page.
int launcher_model_bios_prepare_available(const LauncherModel *m) {
    return m && m->host.setup_host_present && m->host.bios_prepare;
}

// Kept for the launcher's BIOS page.
const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
    return m && m->host.bios_prepare_title ? m->host.bios_prepare_title : "Prepare this BIOS";
}

// Kept for the launcher's BIOS page.
const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
    return m && m->host.bios_prepare_note
               ? m->host.bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
                 "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

// Kept for the launcher's BIOS page.
const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
    return m && m->host.bios_prepare_button ? m->host.bios_prepare_button : "Prepare BIOS";
}

int launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
    return m && m->host.setup_host_present && m->host.bios_choice_offered && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
    // Null means either that no preparation is needed or that nothing blocks it, so
    // launcher_model_can_start_bios_regen asks about the need first.
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (m->job_running) return "Wait for the current job to finish";
    // run_chain starts this callback before it looks at any disc, so the disc checks below don't
    // apply.
    if (h.bios_prepare) return nullptr;
    if (!h.generate && !h.prepare_disc) return "Generate is unavailable (project/SDK not found)";
    if (!lm_game_readable(m)) return "Select a disc image first";
    // A set of 3 discs with 2 ready is blocked here; a single disc skips this test.
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count) return "Locate every disc of the set first";
    if (!lm_disc_verdict_passes(m)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel *m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

// Kept for the launcher's BIOS page.
void launcher_model_setup_start_bios_regen(LauncherModel *m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    close_prompts(m);
    // By now the blocker check has ruled out a running job, so setup is not paused for a chain
    // that can't start.
    pause_setup(m);
    run_chain(m);
}
