// The relaunch after a rebuild job: keeps the setup's disc and BIOS for the next start, then
// starts the deferred rebuild script (or the program itself for a plain restart) detached from
// this process, and ends this process.
#include <cstdio>
#include <cstdlib>

#include "codegen_host.h"
#include "launcher_relaunch.h"
#include "psx_process.h"
#include "psx_traps.h"

using namespace codegen;

namespace {

[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void keep_bios(const std::string &q) {
    HostState &h = state();
    const std::string cwd = current_folder();
    std::string bios = absolutize_existing_file(h.wizard_bios);
    if (bios.empty() && h.wizard_bios_explicit) {
        // The built-in BIOS is an empty line: a missing file would let a retail dump be adopted.
        for (const std::string &f : unique_folders({path_parent(q), cwd, h.project_root, build_folder()}))
            publish_sidecar(f, "bios.cfg", "");
        return;
    }
    if (bios.empty()) bios = absolutize_existing_file(first_line(path_join(cwd, "bios.cfg")));
    if (bios.empty() && !h.project_root.empty())
        bios = absolutize_existing_file(first_line(path_join(h.project_root, "bios.cfg")));
    if (bios.empty()) return;
    h.wizard_bios = bios;
    for (const std::string &f : unique_folders({path_parent(q), cwd, h.project_root}))
        publish_sidecar(f, "bios.cfg", bios);
}

}  // namespace

void psxzorvek_codegen_host_relaunch_or_exit(const char *game_path) {
    HostState &h = state();
    char r[512] = "";
    if (!zorvek_launcher_relaunch_exe(r, sizeof r) || !r[0]) {
        std::fprintf(stderr, "psxzorvek-codegen: relaunch requested but no path\n");
        end_process(1);
    }
    const std::string q = h.exe_path.empty() ? r : h.exe_path;
    if (game_path && game_path[0])
        for (const std::string &f : unique_folders({path_parent(q), current_folder(), h.project_root}))
            publish_sidecar(f, "disc.cfg", game_path);
    keep_bios(q);

    const std::string log = path_join(psx_state_dir(), "zorvek_deferred_rebuild.log");
    std::vector<const char *> argv;
    PsxDetachedStart how{nullptr, h.project_root.c_str(), nullptr, nullptr};
    if (h.relaunch_is_helper) {
        std::fprintf(stderr, "psxzorvek-codegen: starting deferred rebuild helper\n");
        argv = {"/bin/sh", r, nullptr};
        how.stdin_path = "/dev/null";
        how.output_path = log.c_str();
    } else {
        std::fprintf(stderr, "psxzorvek-codegen: relaunching %s\n", r);
        argv = {r, "--launcher", nullptr};
    }
    const std::vector<std::string> env_texts = child_environment();
    const std::vector<const char *> envp = psx_process_envp(env_texts);
    how.envp = envp.data();
    char err[256] = "";
    if (!psx_process_start_detached(argv.data(), &how, nullptr, err, sizeof err)) {
        std::fprintf(stderr, "psxzorvek-codegen: could not start %s: %s\n", r, err);
        end_process(1);
    }
    end_process(0);
}
