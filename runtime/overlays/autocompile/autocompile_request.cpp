// Starting a run: the child is /bin/sh -c with the configured command (the user's own command,
// which is what running it means), in a process group of its own at lowered priority, reading
// /dev/null, its output and errors in one pipe, with an environment built for it alone: the
// runtime's own less the variables set here, plus the cache, the captures and a temporary
// folder inside the cache, sorted by name. Failed runs lengthen the wait before the next.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "autocompile_internal.h"
#include "host_span.h"

// Turns one call of autocompile_request into a running child with its two threads, or returns 0. A
// call refused because a run is unfinished, the retry delay has not passed or a module is still
// being prepared or committed changes no counter. Past those checks the figures of the last run
// are cleared, and a failure of the folder, the child or the threads goes through
// autocompile_fail_run, which sets the earliest time of the next try. The poll sends a run that
// ended badly through the same function, so both kinds of failure share one growing delay.
extern char **environ;

namespace {

// Doubling from 1000 gives 256000 at the ninth failure in a row; the tenth would give 512000 and
// gets this cap instead.
constexpr uint64_t kRetryMaxMs = 300000;

std::string name_of(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// Inherited values of these names are dropped even when child_environment sets no new one: with an
// empty cache root the child gets no TMPDIR at all, not the runtime's.
bool replaced(const std::string &name) {
    static const char *const kOwn[] = {"PSX_OVERLAY_CACHE_DIR", "PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_LIVE_AUTOCOMPILE",
                                       "PSX_OVERLAY_FLAVOR",    "PSX_OVERLAY_ARCH_ABI", "TMPDIR",
                                       "TEMP",                  "TMP"};
    for (const char *own : kOwn)
        if (name == own) return true;
    return false;
}

std::vector<std::string> child_environment(const std::string &tmp) {
    std::vector<std::string> env;
    for (char **e = environ; e && *e; e++) {
        std::string entry = *e;
        if (entry.find('=') == std::string::npos || replaced(name_of(entry))) continue;
        env.push_back(std::move(entry));
    }
    const AutocompileRun &r = autocompile_run();
    if (!r.cache_root.empty()) env.push_back("PSX_OVERLAY_CACHE_DIR=" + r.cache_root);
    if (!r.capture_path.empty()) env.push_back("PSX_OVERLAY_CAPTURES=" + r.capture_path);
    env.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    env.push_back("PSX_OVERLAY_FLAVOR=0");
    env.push_back("PSX_OVERLAY_ARCH_ABI=linux-x64");
    if (!tmp.empty())
        for (const char *name : {"TMPDIR", "TEMP", "TMP"}) env.push_back(std::string(name) + "=" + tmp);
    // Compared by name alone because '=' sorts after the digits: as whole strings A1=x would come
    // before A=x, by name A comes first. Inherited entries with the same name keep their order.
    std::stable_sort(env.begin(), env.end(),
                     [](const std::string &a, const std::string &b) { return name_of(a) < name_of(b); });
    return env;
}

// Has to run before the threads start: a stop left set would end prepare_loop at its first wait,
// and so would an input_done left set while nothing is queued. The totals over all runs and
// consecutive_fails are kept.
void reset_run() {
    std::lock_guard<std::mutex> hold(autocompile_run().lock);
    AutocompileRun &r = autocompile_run();
    r.drops = r.parse_failures = r.load_failures = 0;
    r.ready_highwater = 0;
    r.prepare_count = r.prepare_fail = r.prepare_retry = r.prepare_giveup = 0;
    r.prepare_total_us = r.prepare_max_us = r.prepare_last_us = 0;
    r.commit_active = 0;
    r.input_done = r.stop = false;
    r.line.clear();
    r.overflow = false;
    r.tail.clear();
    r.exit_code = -1;
    r.shard_ok = r.shard_fail = r.shard_skipped = 0;
    r.result_seen = 0;
}

// Takes the lock to copy the tail, so autocompile_fail_run must be called without holding it.
// reset_run leaves reported_broken alone, which keeps later failures from repeating the warning.
void report_broken() {
    AutocompileRun &r = autocompile_run();
    if (r.reported_broken || r.consecutive_fails < 3) return;
    r.reported_broken = 1;
    const int code = r.exit_code.load();
    autocompile_degrade("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to "
                        "native code, so overlay execution stays in the interpreter. Check [runtime] "
                        "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process working "
                        "directory.",
                        r.consecutive_fails, code);
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        tail = r.tail.last(8191);
    }
    if (tail.empty()) tail = "    (no output captured)\n";
    std::printf("psxzorvek: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n%s%s",
                r.consecutive_fails, code, tail.c_str(), tail.back() == '\n' ? "" : "\n");
    std::fflush(stdout);
}

}  // namespace

void autocompile_fail_run(void) {
    AutocompileRun &r = autocompile_run();
    r.fails++;
    uint64_t delay;
    // The delay comes from the count before this failure: 1000 ms after the first, 2000 after the
    // second, 4000 after the third. The count stops at 31, so the shift is at most 30 and the
    // product fits 64 bits.
    if (r.consecutive_fails <= 30) {
        delay = r.consecutive_fails == 0 ? 1000 : std::min<uint64_t>(1000ull << r.consecutive_fails, kRetryMaxMs);
        r.consecutive_fails++;
    } else {
        delay = kRetryMaxMs;
    }
    r.retry_not_before = autocompile_now_ms() + delay;
    report_broken();
}

extern "C" int autocompile_request(void) {
    AutocompileRun &r = autocompile_run();
    // A run that is DONE refuses too: its threads are not joined until finish_run, and a new start
    // would overwrite their pointers.
    if (r.command.empty() || r.state.load() != AUTOCOMPILE_IDLE) return 0;
    if (autocompile_now_ms() < r.retry_not_before) return 0;
    if (!autocompile_discard_queues()) return 0;
    const uint64_t span = host_span_begin();
    reset_run();

    std::string tmp;
    if (!r.cache_root.empty()) {
        tmp = r.cache_root + "/tmp";
        struct stat st;
        // EEXIST is expected once an earlier run has made the folder; stat then tells a folder
        // from a plain file of that name.
        if ((mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) || stat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "psxzorvek: overlay autocompile cannot create its temporary folder %s\n", tmp.c_str());
            autocompile_fail_run();
            return 0;
        }
    }
    const std::vector<std::string> env = child_environment(tmp);
    std::vector<const char *> envp;
    // envp only points into the strings of env, which must stay alive and unchanged until the
    // child has been started.
    for (const std::string &e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const char *argv[] = {"/bin/sh", "-c", r.command.c_str(), nullptr};
    const PsxProcessStart how{envp.data(), r.working_dir.c_str(), 1};
    char err[256];
    if (!psx_process_start(argv, &how, &r.child, err, sizeof err)) {
        std::fprintf(stderr, "psxzorvek: overlay autocompile: %s\n", err);
        autocompile_fail_run();
        return 0;
    }
    r.child_pid = r.child.pid;
    // Set before the threads start, because prepare_loop sets DONE when it ends. Set afterwards,
    // it could overwrite the DONE of a very short run, and the poll would never finish it.
    r.state = AUTOCOMPILE_RUNNING;
    r.runs++;
    // On failure no thread of the run is left, so the child can be released here. Such a run
    // counts in both runs and fails, whereas one whose child never started counts in fails alone.
    if (!autocompile_start_threads()) {
        psx_process_release(&r.child);
        r.child_pid = 0;
        r.state = AUTOCOMPILE_IDLE;
        autocompile_fail_run();
        return 0;
    }
    host_span_end(HOST_SPAN_AC_REQUEST, span, 1);
    return 1;
}
