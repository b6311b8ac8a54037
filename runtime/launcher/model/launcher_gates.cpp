// The launch, setup and page gates.
#include "launcher_game_file.h"
#include "launcher_gates.h"
#include "launcher_model_internal.h"

namespace {

bool disc_system(const LauncherModel *m) { return m->profile && m->profile->disc_system; }

bool host_gives_fingerprints(const LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = m->host;
    return h.has_rom_crc32 || h.rom_sha256_count || h.rom_sha1_count;
}

bool has_accepted_dump(const LauncherModel *m) {
    for (int i = 0; i < m->host.known_dump_count; i++)
        if (m->host.known_dumps[i].accepted) return true;
    return false;
}

bool game_accepted(const LauncherModel *m) {
    if (disc_system(m)) return lm_disc_verdict_passes(m);
    if (host_gives_fingerprints(m) || has_accepted_dump(m)) return m->rom_status == LAUNCHER_ROM_VERIFIED;
    return true;
}

bool bios_ok(const LauncherModel *m) { return !m->host.bios_choice_offered || m->bios_usable; }

bool discs_located(const LauncherModel *m) {
    return m->disc_count <= 1 || launcher_model_discs_ready_count(m) == m->disc_count;
}

}  // namespace

// Kept for the launcher's pages, which ask every frame.
int launcher_model_can_launch(const LauncherModel *m) {
    if (!m || !lm_game_readable(m)) return 0;
    if (m->host.rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
    return game_accepted(m) && bios_ok(m) && !m->job_running;
}

// Kept for the launcher's pages, which ask every frame.
int launcher_model_netplay_disc_ok(const LauncherModel *m) {
    if (!m || !m->host.netplay_offered) return 0;
    if (!disc_system(m)) return 1;
    return m->rom_selected && m->disc_verdict.verdict == ZORVEK_DISC_ACCEPTED && m->disc_verdict.netplay_ok &&
           m->disc_verdict.fingerprint[0];
}

// Kept for the launcher's pages, which ask every frame.
int launcher_model_can_open_mods(const LauncherModel *m) {
    if (!m || m->mods_unavailable || m->job_running) return 0;
    return !disc_system(m) || (m->rom_selected && m->disc_verdict.verdict == ZORVEK_DISC_ACCEPTED);
}

// Kept for the launcher's pages, which ask every frame.
int launcher_model_setup_media_confirm_only(const LauncherModel *m) {
    return m && m->host.setup_host_present && !m->host.setup_media_confirm &&
           (m->host.generate || m->host.prepare_disc);
}

int launcher_model_can_finish_setup(const LauncherModel *m) {
    if (!m || m->job_running || !m->rom_selected || !bios_ok(m) || !discs_located(m)) return 0;
    if (m->host.setup_media_confirm && !m->disc_prepared) return 0;
    if (disc_system(m)) {
        if (!lm_disc_verdict_passes(m)) return 0;
        if (m->host.netplay_offered && !m->disc_verdict.netplay_ok) return 0;
    }
    return 1;
}

// Kept for the launcher's pages, which ask every frame.
void launcher_model_finish_setup(LauncherModel *m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_active = 0;
    m->job_status[0] = m->job_message[0] = 0;
}

// Kept for the launcher's pages, which ask every frame.
int launcher_model_can_advance_toolchain(const LauncherModel *m) {
    if (!m) return 0;
    if (!m->host.toolchain_step) return 1;
    if (m->job_running) return 0;
    if (m->toolchain_ready && (!m->toolchain_update_available || m->toolchain_keep_current)) return 1;
    return m->toolchain_auto_download || m->toolchain_archive_path[0];
}

// Kept for the launcher's pages, which ask every frame.
void launcher_model_skip_toolchain_update(LauncherModel *m) {
    if (!m || !m->host.toolchain_step || !m->toolchain_ready || !m->toolchain_update_available) return;
    m->toolchain_keep_current = 1;
    m->toolchain_step_done = 1;
    lm_copy(m->job_status, sizeof m->job_status, "Keeping current toolchain — continue with BIOS and disc.");
    m->job_message[0] = 0;
}
