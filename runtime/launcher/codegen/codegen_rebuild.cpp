// The deferred rebuild: the launcher's rebuild and FMV optimisation jobs never build while the
// program runs. They write a shell script into the build folder; the relaunch starts it, it
// waits until this process has gone, builds with the SDK and starts the rebuilt program.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "codegen_host.h"
#include "psx_atomic_file.h"
#include "psx_traps.h"

using namespace codegen;

namespace {


// The toolchain ensured (download allowed), then activated, then Python.
int toolchain_and_python(char *error, size_t error_size, ZorvekLauncherProgress progress, void *user) {
    HostState &h = state();
    if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_size, progress, user)) return 0;
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) h.toolchain_bin.clear();
    activate_toolchain_path();
    if (!find_python()) return job_fail(error, error_size, kNoPythonText);
    return 1;
}

int schedule(bool pgo, const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
             ZorvekLauncherProgress progress, void *user) {
    HostState &h = state();
    if (!toolchain_and_python(error, error_size, progress, user)) return 0;
    report_progress(progress, user, 0.40f,
                    pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
    if (!write_deferred_rebuild_script(pgo, disc, error, error_size)) return 0;
    h.relaunch_is_helper = 1;
    std::snprintf(out_path, out_size, "%s", h.helper_path.c_str());
    report_progress(progress, user, 1.0f,
                    pgo ? "Exiting to run PGO train + rebuild…" : "Exiting so the program can be rebuilt safely…");
    return 1;
}

}  // namespace

namespace codegen {

std::string shell_quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string deferred_rebuild_script(bool pgo, const std::string &disc, long parent_pid, const std::string &log) {
    const HostState &h = state();
    const std::string marker = path_join(h.project_root, dispatch_relpath());
    std::string s = "#!/bin/sh\nset -u\n";
    s += "exec >>" + shell_quote(log) + " 2>&1 </dev/null\n";
    s += "echo " + shell_quote(h.display + (pgo ? " - PGO optimize" : " - rebuilding")) + "\n";
    const auto set = [&s](const char *name, const std::string &value) {
        s += std::string(name) + "=" + shell_quote(value) + "\n";
    };
    set("PARENT_PID", std::to_string(parent_pid));
    set("PYTHON", h.python);
    set("CLI", h.cli_path);
    set("ROOT", h.project_root);
    set("CONFIG", h.game_toml);
    set("BUILD_DIR", h.build_dir);
    set("TARGET", h.cmake_target);
    set("EXE_BASE", h.exe_basename);
    set("EXE", h.exe_path);
    set("DISPLAY_NAME", h.display);
    if (marker.size() <= 1199) set("GEN_MARKER", marker);
    if (pgo && !disc.empty()) set("DISC", disc);
    if (!h.toolchain_bin.empty()) set("TC_BIN", h.toolchain_bin);
    s += "echo \"Waiting for $DISPLAY_NAME to exit...\"\n"
         "while kill -0 \"$PARENT_PID\" 2>/dev/null; do\n"
         "  sleep 1\n"
         "done\n"
         "echo \"Ensuring toolchain...\"\n"
         "cd \"$ROOT\" || exit 1\n"
         "if [ -n \"${TC_BIN:-}\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n"
         "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then\n"
         "  echo\n"
         "  echo \"Toolchain missing. Download cmake-clang-v1 or set\"\n"
         "  echo \"TOVRANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\"\n"
         "  exit 1\n"
         "fi\n";
    if (pgo)
        s += "echo \"PGO optimize (instrument + train + rebuild)...\"\n"
             "if ! \"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
             "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"${DISC:-}\" --force-pgo --pgo-video; then\n";
    else
        s += "echo \"Building...\"\n"
             "if ! \"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
             "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates; then\n";
    s += "  echo\n"
         "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
         "  exit 1\n"
         "fi\n"
         "EXE_FINAL=\"$EXE\"\n"
         "PUBLISHED=\n"
         "if [ -f \"$BUILD_DIR/psxzorvek_exe_name-$TARGET.txt\" ]; then\n"
         "  IFS= read -r PUBLISHED <\"$BUILD_DIR/psxzorvek_exe_name-$TARGET.txt\" || true\n"
         "fi\n"
         "if [ -n \"$PUBLISHED\" ] && [ -e \"$BUILD_DIR/$PUBLISHED\" ]; then EXE_FINAL=\"$BUILD_DIR/$PUBLISHED\"; fi\n"
         "if [ -n \"${GEN_MARKER:-}\" ] && [ ! -e \"$GEN_MARKER\" ]; then\n"
         "  echo\n"
         "  echo \"Build finished but the generated game code is missing:\"\n"
         "  echo \"  $GEN_MARKER\"\n"
         "  echo \"Launching now would reopen setup in a loop. Please report\"\n"
         "  echo \"this to the port maintainer: the boot-EXE name in\"\n"
         "  echo \"game.toml disagrees with GEN_MARKER in CMakeLists.txt.\"\n"
         "  exit 1\n"
         "fi\n"
         "if [ ! -e \"$EXE_FINAL\" ]; then\n"
         "  echo\n"
         "  echo \"Build finished but the game executable is missing:\"\n"
         "  echo \"  $EXE_FINAL\"\n"
         "  exit 1\n"
         "fi\n"
         "echo \"Starting $DISPLAY_NAME...\"\n"
         "cd \"$ROOT\" && exec \"$EXE_FINAL\" --launcher\n";
    return s;
}

int write_deferred_rebuild_script(bool pgo, const char *disc, char *error, size_t error_size) {
    HostState &h = state();
    h.helper_path = path_join(h.build_dir, "zorvek_deferred_rebuild.sh");
    if (h.helper_path.size() > 1099) {
        h.helper_path.clear();
        return job_fail(error, error_size, "Failed to form helper path.");
    }
    std::error_code ec;
    std::filesystem::create_directories(h.build_dir, ec);
    if (!is_dir(h.build_dir)) {
        std::snprintf(error, error_size, "Failed to create build dir: %s", h.build_dir.c_str());
        return 0;
    }
    const std::string log = path_join(psx_state_dir(), "zorvek_deferred_rebuild.log");
    const std::string text = deferred_rebuild_script(pgo, disc ? disc : "", (long)::getpid(), log);
    const PsxFileChunk chunk{text.data(), text.size()};
    char err[256];
    if (!psx_atomic_write_chunks(h.helper_path.c_str(), &chunk, 1, 0755, err, sizeof err)) {
        std::snprintf(error, error_size, "Failed to write rebuild helper: %s", h.helper_path.c_str());
        return 0;
    }
    return 1;
}

}  // namespace codegen

int host_rebuild_game(const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
                      ZorvekLauncherProgress progress, void *user) {
    HostState &h = state();
    if (error_size) error[0] = '\0';
    h.relaunch_is_helper = 0;
    if (!h.ready || h.build_dir.empty()) return job_fail(error, error_size, "CMake build environment is not available.");
    if (h.project_root.empty()) return job_fail(error, error_size, "Project root is not available.");
    return schedule(false, disc, out_path, out_size, error, error_size, progress, user);
}

int host_pgo_optimize(const char *disc, char *out_path, size_t out_size, char *error, size_t error_size,
                      ZorvekLauncherProgress progress, void *user) {
    HostState &h = state();
    if (error_size) error[0] = '\0';
    h.relaunch_is_helper = 0;
    if (!h.ready || h.build_dir.empty()) return job_fail(error, error_size, "CMake build environment is not available.");
    if (!h.project_root.empty() && sources_missing())
        return job_fail(error, error_size,
                    "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
    if (!disc || !disc[0] || !is_file(disc))
        return job_fail(error, error_size, "Select a playable disc image before optimizing FMV.");
    if (h.project_root.empty()) return job_fail(error, error_size, "Project root is not available.");
    return schedule(true, disc, out_path, out_size, error, error_size, progress, user);
}
