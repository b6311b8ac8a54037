// The Generate run: the launcher's generate job runs the SDK's "generate" command on the
// player's disc (and a retail BIOS when there is one), hands its progress lines to the
// launcher and writes the stamp the next start reads.
#include <strings.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "codegen_host.h"
#include "codegen_progress.h"
#include "psx_atomic_file.h"
#include "psx_log.h"
#include "psx_process.h"

using namespace codegen;

namespace {

// Takes the player's disc from the launcher's job to finished sources. The folder is checked
// first, then Python is secured, the disc set recorded and a BIOS chosen, and only then does the
// long child process start. Its output flows through a line reader that feeds both the progress
// callback and a short note used to explain a failure. The setup's choices and the tool paths come
// from the shared state record, so the host must have been made ready beforehand. The stamp is
// written only after a run that exits with 0.
constexpr uint32_t kGenerateMs = 6u * 3600u * 1000u;

// The reader is given this object's own address as its context, so a Reading must not be moved or
// copied once the reader is set up.
struct Reading {
    ZorvekLauncherProgress progress;
    void *user;
    CliTailNote note;
    CliLineReader reader;
};

// Each line goes two ways: to the launcher as progress, and into the tail note from which a
// failure message is built.
void take_line(void *ctx, const char *line, size_t len) {
    Reading *r = static_cast<Reading *>(ctx);
    handle_progress_line(line, r->progress, r->user);
    cli_tail_note_take(&r->note, line, len);
}

void take_chunk(void *ctx, const char *data, size_t size) {
    cli_reader_feed(&static_cast<Reading *>(ctx)->reader, data, size);
}

std::string temp_folder() {
    const std::string t = env("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

// Compares whole folder names, ignoring case and trailing slashes: "/tmp/game" lies in "/tmp/",
// "/tmpgame" does not.
bool begins_with_folder(const std::string &path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || path.size() < folder.size() || strncasecmp(path.c_str(), folder.c_str(), folder.size()) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// Python again after the toolchain step when none was found; 0 with the text otherwise.
int ensure_python(char *error, size_t error_size, ZorvekLauncherProgress progress, void *user) {
    HostState &h = state();
    // The toolchain is located afresh on each run, as it may have changed since the launcher
    // opened.
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) h.toolchain_bin.clear();
    activate_toolchain_path();
    if (find_python()) return 1;
    if (h.project_root.empty()) return job_fail(error, error_size, "Project root is not available.");
    // On failure the toolchain step's own result is passed on, so no second text is written over
    // its error.
    if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_size, progress, user)) return 0;
    // The step may have put a toolchain in place, so location and activation are repeated before
    // the last search for Python.
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) h.toolchain_bin.clear();
    activate_toolchain_path();
    if (find_python()) return 1;
    return job_fail(error, error_size, kNoPythonText);
}

// An optional step: it returns nothing, and no outcome here stops the generate run. With fewer
// than two discs there is no set to record.
void record_disc_set(ZorvekLauncherProgress progress, void *user) {
    const HostState &h = state();
    if (h.wizard_disc_count < 2 || h.python.empty() || h.cli_path.empty() || h.game_toml.empty()) return;
    const std::string script = path_join(path_parent(h.cli_path), "tools/new_project_layout/update_disc_set.py");
    if (!is_file(script)) return;
    std::vector<std::string> argv{h.python, script, "--game-toml", h.game_toml};
    size_t length = 0;
    for (int i = 0; i < h.wizard_disc_count; ++i) {
        // One empty slot abandons the whole step, so a set with a gap is never recorded.
        if (h.wizard_discs[(size_t)i].empty()) return;
        argv.push_back(h.wizard_discs[(size_t)i]);
    }
    // Each argument counts with its length plus 3, and a total above 4095 skips the step.
    for (const std::string &a : argv) length += a.size() + 3;
    if (length > 4095) return;
    report_progress(progress, user, 0.03f, "Recording the disc set…");
    ChildRun r;
    // A script that cannot start, times out or exits non-zero leads to the same message, and the
    // run goes on with the boot disc.
    if (!run_child(argv, kGenerateMs, &r, 0, {}, h.project_root.c_str()) || r.exit_code != 0)
        report_progress(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

// The BIOS the run is given; empty for the built-in one. 0 with the text when the setup's
// staged BIOS is gone.
int choose_bios(std::string *bios, char *error, size_t error_size) {
    // Sources are tried in a fixed order: the setup's staged file, an explicit choice of the
    // built-in BIOS, the bios.cfg files, then a search for a retail image. Only a staged file that
    // has gone missing is an error; the other ways out give a path or an empty string, with result
    // 1.
    HostState &h = state();
    bios->clear();
    if (!h.wizard_bios.empty()) {
        *bios = absolutize_existing_file(h.wizard_bios);
        if (bios->empty()) {
            std::snprintf(error, error_size, "Staged BIOS not found: %s", h.wizard_bios.c_str());
            return 0;
        }
        return 1;
    }
    // Nothing staged but the choice marked explicit means the built-in BIOS was picked, so no file
    // is searched for.
    if (h.wizard_bios_explicit) return 1;
    const std::vector<std::string> folders = sidecar_folders();
    bool any = false;
    for (const std::string &f : folders) {
        const std::string cfg = path_join(f, "bios.cfg");
        if (!is_file(cfg)) continue;
        // A bios.cfg counts as soon as it exists, even if its path no longer resolves. In that
        // case the built-in BIOS is used and the retail search is skipped.
        any = true;
        const std::string found = absolutize_existing_file(first_line(cfg));
        if (!found.empty()) {
            *bios = found;
            return 1;
        }
    }
    if (any) return 1;
    const std::string retail = find_retail_bios();
    if (retail.empty()) return 1;
    *bios = absolutize_existing_file(retail);
    // The find is stored as the staged BIOS and published to the folders, so a later run in this
    // process takes the first branch without searching.
    h.wizard_bios = *bios;
    for (const std::string &f : folders) publish_sidecar(f, "bios.cfg", *bios);
    psx_log_line(nullptr, "psxzorvek-codegen", "setup adopted retail BIOS %s", bios->c_str());
    return 1;
}

// The stamp holds the time in whole seconds and a line feed. A failed write is only logged, since
// the sources are already generated by then.
void write_generate_stamp() {
    const std::string path = path_join(state().project_root, ".psxzorvek_last_generate");
    const std::string text = std::to_string((long long)std::time(nullptr)) + "\n";
    char err[256];
    if (!psx_atomic_write_file(path.c_str(), text.data(), text.size(), err, sizeof err))
        psx_log_line(nullptr, "psxzorvek-codegen", "could not write %s: %s", path.c_str(), err);
}

}  // namespace

int host_preflight_project_root(char *error, size_t error_size) {
    const std::string &root = state().project_root;
    // Tested before the write probe because a temporary folder is normally writable and would pass
    // it.
    if (begins_with_folder(root, temp_folder())) {
        std::snprintf(error, error_size,
                      "This game is running from a temporary folder (%s), usually because the downloaded ZIP was "
                      "opened without extracting it. Extract the whole ZIP to a normal folder, then run the game "
                      "from there.",
                      root.c_str());
        return 0;
    }
    const std::string probe = path_join(root, ".psxzorvek_write_probe");
    // Creating a real file tests what the run will need, including limits that permission bits
    // alone do not show, such as a read-only mount.
    FILE *f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        std::snprintf(error, error_size,
                      "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your "
                      "user folder) or fix its permissions, then retry.",
                      root.c_str());
        return 0;
    }
    std::fclose(f);
    std::remove(probe.c_str());
    return 1;
}

int host_prepare_generate(const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
                          ZorvekLauncherProgress progress, void *user) {
    HostState &h = state();
    if (error_size) error[0] = '\0';
    if (!h.ready) return job_fail(error, error_size, "Local codegen tools are not available.");
    if (!disc || !disc[0]) return job_fail(error, error_size, "No disc selected.");
    // The folder check comes before ensure_python, so no toolchain is fetched for a folder that
    // will be turned down.
    if (!host_preflight_project_root(error, error_size)) return 0;
    if (!ensure_python(error, error_size, progress, user)) return 0;
    report_progress(progress, user, 0.02f, "Starting psxzorvek generate…");
    record_disc_set(progress, user);
    std::string bios;
    if (!choose_bios(&bios, error, error_size)) return 0;
    // Called ahead of the run, so it takes place even when generating then fails.
    host_persist_setup(nullptr, disc, bios.c_str());
    psx_log_line(nullptr, "psxzorvek-codegen", "generate disc=%s bios=%s", disc,
                 bios.empty() ? "(OpenBIOS)" : bios.c_str());
    // Only the file name is passed as the marker. Without a slash, rfind gives npos, adding 1
    // wraps to 0, and the whole string is used.
    const std::string rel = dispatch_relpath(), marker = rel.substr(rel.rfind('/') + 1);
    std::vector<std::string> args{h.python, h.cli_path, "generate", "--project-root", h.project_root,
                                  "--config", h.game_toml, "--disc", disc};
    // The option is left out for the built-in BIOS, so an empty path is never passed on.
    if (!bios.empty()) args.insert(args.end(), {"--bios", bios});
    args.insert(args.end(), {"--gen-marker", marker, "--json-progress"});
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The pointer arrays borrow from args and env_texts; both must stay alive and unchanged until
    // the process call returns.
    const std::vector<std::string> env_texts = child_environment();
    const std::vector<const char *> envp = psx_process_envp(env_texts);
    const PsxProcessStart how{envp.data(), h.project_root.c_str(), 0};
    auto reading = std::make_unique<Reading>();
    Reading &r = *reading;
    r.progress = progress;
    r.user = user;
    cli_tail_note_reset(&r.note);
    cli_reader_init(&r.reader, take_line, &r);
    const PsxProcessOutput output{take_chunk, nullptr, &r};
    PsxProcessResult res{};
    char err[256] = "";
    if (!psx_process_run_with(argv.data(), &how, kGenerateMs, &output, &res, err, sizeof err)) {
        psx_log_line(nullptr, "psxzorvek-codegen", "%s", err);
        return job_fail(error, error_size, "Failed to spawn psxzorvek generate.");
    }
    // The reader is finished before the note is read, since the note is filled by the lines the
    // reader delivers.
    cli_reader_finish(&r.reader);
    const long code = res.exit_code;
    if (code != 0) {
        const char *t = cli_tail_note_text(&r.note);
        // Exit code 3 is reported as a disc that failed verification; any other non-zero code as a
        // general failure. Both add the tail note when there is one.
        if (code == 3) {
            if (t[0]) std::snprintf(error, error_size, "Disc verification failed: %s", t);
            else std::snprintf(error, error_size, "Disc verification failed (wrong dump).");
        } else if (t[0]) {
            std::snprintf(error, error_size, "psxzorvek generate failed (exit %ld): %s", code, t);
        } else {
            std::snprintf(error, error_size, "psxzorvek generate failed (exit %ld).", code);
        }
        return 0;
    }
    write_generate_stamp();
    // The launcher gets back the disc path it passed in, cut to out_size if needed.
    std::snprintf(out_path, out_size, "%s", disc);
    report_progress(progress, user, 1.0f, "Generate complete");
    return 1;
}
