// The toolchain probe and the external builder of BIOS modules, with its progress lines.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "overlay_module_services.h"
#include "psx_bios_module.h"
#include "psx_bios_module_internal.h"
#include "psx_env.h"
#include "psx_process.h"

namespace {

// Bytes of one output line kept as progress text; the rest is cut.
constexpr size_t kProgressLineMax = 199;
// Limits the quoted, space-joined form of the command, which is longer than the arguments
// themselves.
constexpr size_t kCommandMax = 6143;

// A symbolic link to a regular file passes because stat follows links; an empty path, a missing
// file or a directory does not.
bool is_regular_file(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// First line of compiler.txt without trailing CR, LF and blanks; empty when it names no file.
std::string compiler_from_file(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    if (line.size() > 1024) return "";
    // getline removes only the LF, so a file with CRLF endings would leave a CR in the path and
    // the check below would fail.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    // A path that no longer names a file counts as no entry, which lets the probe go on to the
    // other compilers.
    return is_regular_file(line) ? line : "";
}

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// One builder output line turned into progress.
void report_line(void *, const char *line) {
    while (*line == ' ' || *line == '\t') line++;
    // Blank lines and lines containing this opcode text never reach the progress callback.
    if (!*line || std::strstr(line, "opcode 0x2F")) return;
    // Two bytes beyond the limit leave room for a CR LF: a 199-byte line ending in both is read as
    // 201 bytes, trimmed to 199 and kept whole.
    std::string text(line, strnlen(line, kProgressLineMax + 2));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text.size() > kProgressLineMax) text.resize(kProgressLineMax);
    if (text.empty()) return;
    struct Stage {
        const char *prefix;
        float fraction;
        const char *shown;   // null: the line itself
    };
    // The first matching prefix wins. The fractions rise in the order of the stages, so the bar
    // moves forward as the build does.
    static const Stage kStages[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check:", 0.90f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    for (const Stage &s : kStages) {
        if (starts_with(text.c_str(), s.prefix)) {
            psx_bios_module_progress(s.fraction, s.shown ? s.shown : text.c_str());
            return;
        }
    }
    // A line outside the known stages changes the text but leaves the bar where it is.
    psx_bios_module_progress(-1.0f, text.c_str());
}

// Chunks need not end at a line or with a NUL, so they are written by size; the flush makes the
// log follow the build live.
void echo_chunk(void *, const char *data, size_t size) {
    fwrite(data, 1, size, stdout);
    fflush(stdout);
}

}  // namespace

// Returns true when the bundled files and at least one compiler are present; *out is written only
// then.
bool psx_bios_toolchain_probe(const char *base, PsxBiosToolchain *out) {
    PsxBiosToolchain tc;
    tc.dir = std::string(base) + "/overlay_toolchain";
    tc.python = tc.dir + "/python/bin/python3";
    tc.script = tc.dir + "/bios_module_build.py";
    tc.translator = tc.dir + "/psxzorvek-bios";
    tc.tcc = tc.dir + "/tcc/tcc";
    if (!is_regular_file(tc.python) || !is_regular_file(tc.script)) return false;
    if (!is_regular_file(tc.translator)) return false;
    tc.have_tcc = is_regular_file(tc.tcc);
    tc.gcc = compiler_from_file(tc.dir + "/compiler.txt");
    // A path from compiler.txt settles the choice; otherwise the autocompile check decides. In
    // that second case gcc stays empty while use_gcc is true.
    tc.use_gcc = !tc.gcc.empty() || autocompile_toolchain_available();
    // The bundled tcc is only the fallback, so its absence matters just when gcc is not usable.
    if (!tc.use_gcc && !tc.have_tcc) return false;
    *out = tc;
    return true;
}

// Blocks until the builder exits or its time limit passes, echoing its output and turning its
// lines into progress on the way.
int psx_bios_module_run_builder(const PsxBiosToolchain &tc, const char *bios_path, const char *id,
                                const char *module_path, char *err, size_t err_size) {
    const char *compiler = tc.use_gcc ? "gcc" : "tcc";
    // Each argument, and whether it is a path (shown in double quotes; the others bare).
    std::vector<std::pair<std::string, bool>> args = {
        {tc.python, true},     {tc.script, true},
        {"--dump", false},     {bios_path, true},
        {"--toolchain", false}, {tc.dir, true},
        {"--stem", false},     {id, false},
        {"--out", false},      {module_path, true},
        {"--flavor", false},   {"0", false},
        {"--arch-abi", false}, {overlay_loader_arch_abi(), false},
        {"--compiler", false}, {compiler, false},
    };
    if (!tc.use_gcc) {
        args.push_back({"--tcc", false});
        args.push_back({tc.tcc, true});
    } else if (!tc.gcc.empty()) {
        // With gcc chosen but no path known, no --gcc is passed and the script gets only the
        // compiler's name.
        args.push_back({"--gcc", false});
        args.push_back({tc.gcc, true});
    }
    std::string shown;
    // The quotes are for the log alone; the process receives the bare strings through argv, so a
    // path with blanks stays one argument.
    for (const auto &a : args) {
        if (!shown.empty()) shown += ' ';
        shown += a.second ? "\"" + a.first + "\"" : a.first;
    }
    if (shown.size() > kCommandMax) return psx_fail(err, err_size, "build command too long");
    std::vector<const char *> argv;
    // argv borrows the strings held in args, so args must not change or go away until the process
    // has finished.
    for (const auto &a : args) argv.push_back(a.first.c_str());
    argv.push_back(nullptr);

    psx_bios_module_note("building %s backend from %s with %s (one-time; this can take a while)", id, bios_path,
                         compiler);
    psx_bios_module_progress(0.02f, "Starting the BIOS build\xE2\x80\xA6");
    printf("psx_bios_module: %s\n", shown.c_str());
    fflush(stdout);

    // Seconds, one hour by default. The upper bound of 86400 gives 86400000 ms, which still fits
    // the 32-bit argument below.
    int64_t limit_s = psx_env_int("PSX_BIOS_BUILD_TIMEOUT", 3600, 1, 86400);
    PsxProcessOutput output{echo_chunk, report_line, nullptr};
    // The exit code starts at -1 so that a run that never sets it cannot pass for success.
    PsxProcessResult r{-1, 0, 0};
    char run_err[256];
    if (!psx_process_run(argv.data(), (uint32_t)(limit_s * 1000), &output, &r, run_err, sizeof run_err)) {
        psx_bios_module_note("%s", run_err);
        r.exit_code = -1;
    }
    // Tested before the exit code, so a stopped build is reported as a timeout and not as an
    // ordinary failure.
    if (r.timed_out)
        return psx_fail(err, err_size, "bios_module_build.py did not finish within %lld s and was stopped (see log above)",
                        (long long)limit_s);
    if (r.exit_code != 0) return psx_fail(err, err_size, "bios_module_build.py exited %d (see log above)", r.exit_code);
    return 1;
}
