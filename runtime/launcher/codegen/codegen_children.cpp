// The Generate host's outside programs: an argument vector, a time limit, the host's
// environment, the joined output kept up to a size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "codegen_host.h"
#include "psx_log.h"
#include "psx_process.h"

namespace codegen {

namespace {

// Runs outside programs for the host and reports how they ended. A name is first resolved against
// the host's own view of PATH, then the child is started with the host's environment, and its
// output passes chunk by chunk through a size-limited collector. Launch failures and time-outs are
// logged here, so callers need only look at the result and the ChildRun.
struct Keep {
    std::string *out;
    size_t limit;
};

// Output past the limit is dropped without an error. With a limit of 10 and 8 bytes held, a 5-byte
// chunk adds 2 bytes; with a limit of 0 nothing is kept.
void keep_chunk(void *ctx, const char *data, size_t size) {
    Keep *k = static_cast<Keep *>(ctx);
    if (k->out->size() >= k->limit) return;
    k->out->append(data, std::min(size, k->limit - k->out->size()));
}

bool executable(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_program(const std::string &name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return executable(name) ? name : "";
    const std::string path = env("PATH");
    size_t start = 0;
    // The comparison includes path.size() so that a trailing empty entry is still visited: "/bin:"
    // yields "/bin" and then ".". An unset PATH likewise gives one pass over ".".
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        const std::string candidate = path_join(dir.empty() ? "." : dir, name);
        if (executable(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

int run_child(const std::vector<std::string> &argv, uint32_t timeout_ms, ChildRun *out, size_t keep,
              const std::vector<std::pair<std::string, std::string>> &extra_env, const char *cwd) {
    ChildRun r;
    if (argv.empty()) return 0;
    std::vector<std::string> args = argv;
    args[0] = find_program(argv[0]);
    if (args[0].empty()) {
        if (out) *out = r;
        return 0;
    }
    // These pointers refer to the strings in args, which must not change until the run has
    // returned.
    std::vector<const char *> p;
    for (const std::string &a : args) p.push_back(a.c_str());
    p.push_back(nullptr);
    const std::vector<std::string> env_texts = child_environment(extra_env);
    const std::vector<const char *> envp = psx_process_envp(env_texts);
    const PsxProcessStart how{envp.data(), cwd, 1};
    Keep k{&r.output, keep};
    PsxProcessOutput output{keep_chunk, nullptr, &k};
    PsxProcessResult res;
    char err[256] = "";
    if (!psx_process_run_with(p.data(), &how, timeout_ms, &output, &res, err, sizeof err)) {
        psx_log_line(nullptr, "psxzorvek-codegen", "%s", err);
        if (out) *out = r;
        return 0;
    }
    // The result is 1 even for a child that failed or ran out of time; a time-out shows as exit
    // code -1 with timed_out set.
    r.exit_code = res.timed_out ? -1 : res.exit_code;
    r.timed_out = res.timed_out;
    if (res.timed_out) psx_log_line(nullptr, "psxzorvek-codegen", "%s did not finish within %u ms", args[0].c_str(), timeout_ms);
    if (out) *out = r;
    return 1;
}

// No output is kept, since only the exit code matters. A program that cannot be started, exits
// non-zero or takes longer than 20 seconds fails the probe.
bool version_probe(const std::string &program) {
    ChildRun r;
    return run_child({program, "--version"}, kProbeMs, &r) && r.exit_code == 0;
}

}  // namespace codegen
