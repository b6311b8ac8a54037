// The configured command and paths, the degraded reason, and the start-up checks: the command's
// interpreter must be an executable file on PATH (or at the path it names), its --recompiler and
// --runtime-include paths must exist, and the toolchain must name this runtime's codegen hash.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "autocompile_internal.h"

// Never destroyed: a run's threads may still wait on its condition when the process exits.
AutocompileRun &autocompile_run(void) {
    // Built on the first call, and the language makes that first call safe between threads.
    static AutocompileRun &s_run = *new AutocompileRun;
    return s_run;
}

namespace {

// A test's clock; null means the real one.
uint64_t (*s_clock)(void) = nullptr;
// Written once under the lock, then published by the flag: readers (the crash handler among
// them) take no lock.
std::mutex s_reason_lock;
// A fixed buffer, so reading the reason needs no allocation. A longer message is cut to 599
// characters.
char s_reason[600];
// Stays set once a reason is recorded, and only the test reset clears it. While it is set the text
// does not change.
std::atomic<bool> s_recorded{false};

// The first token of text: between quotes when it begins with one (a single-quoted one with
// each '\'' inside it as one quote, as the start-up writes paths), else up to a space.
std::string token(const char *text) {
    std::string out;
    if (*text == '\'') {
        const char *p = text + 1;
        for (;;) {
            const char *end = std::strchr(p, '\'');
            if (!end) {
                out.append(p);
                break;
            }
            out.append(p, (size_t)(end - p));
            // A closing quote ends the token unless it begins the four characters that stand for a
            // quote inside it. For 'it'\''s' the loop appends it, then a quote, then s, and gives
            // it's.
            if (std::strncmp(end, "'\\''", 4) != 0) break;
            out += '\'';
            p = end + 4;
        }
    } else if (*text == '"') {
        // No escapes are read between double quotes. A missing closing quote takes the rest of the
        // text.
        const char *end = std::strchr(text + 1, '"');
        out.assign(text + 1, end ? (size_t)(end - text - 1) : std::strlen(text + 1));
    } else {
        const char *end = std::strchr(text, ' ');
        out.assign(text, end ? (size_t)(end - text) : std::strlen(text));
    }
    // At most 259 characters are kept, whichever form the token had.
    if (out.size() > 259) out.resize(259);
    return out;
}

// stat follows links, so a link to an executable counts. The regular-file test is needed because a
// directory can also pass the X_OK check.
bool executable_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The interpreter's full path: a name with a slash as it stands (from the working folder), else
// the first executable file of that name in a PATH entry.
std::string find_interpreter(const std::string &name) {
    if (name.find('/') != std::string::npos) {
        // A relative path is joined to the configured folder: tools/py under /opt/run becomes
        // /opt/run/tools/py. A name with a slash never falls back to PATH.
        std::string path = name[0] == '/' || autocompile_run().working_dir.empty() ? name : autocompile_run().working_dir + "/" + name;
        return executable_file(path) ? path : "";
    }
    const char *path = std::getenv("PATH");
    for (const char *p = path ? path : ""; *p;) {
        const char *end = std::strchr(p, ':');
        const size_t n = end ? (size_t)(end - p) : std::strlen(p);
        // Empty PATH entries are skipped and do not stand for the current folder.
        if (n) {
            std::string candidate = std::string(p, n) + "/" + name;
            if (executable_file(candidate)) return candidate;
        }
        // Steps over the colon only when there is one, so that after the last entry p rests on the
        // terminator and the loop ends.
        p += n + (end ? 1 : 0);
    }
    return "";
}

// Only reports. A command whose interpreter is not found stays configured, and the reason is
// recorded for the status as well as printed.
void check_interpreter() {
    const std::string name = token(autocompile_run().command.c_str());
    if (name.empty()) return;
    const std::string full = find_interpreter(name);
    if (full.empty()) {
        autocompile_degrade("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail "
                            "and overlay execution will stay in the interpreter.",
                            name.c_str());
        std::printf("psxzorvek: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will "
                    "fail.\n",
                    name.c_str());
    } else {
        std::printf("psxzorvek: overlay autocompile interpreter: %s\n", full.c_str());
    }
    std::fflush(stdout);
}

// Checks the value after the first place where flag occurs in the command. A missing flag or an
// empty value means there is nothing to check. The value may follow a space or an equals sign.
void check_path_argument(const char *flag) {
    const char *at = std::strstr(autocompile_run().command.c_str(), flag);
    if (!at) return;
    at += std::strlen(flag);
    while (*at == ' ' || *at == '=') at++;
    const std::string value = token(at);
    if (value.empty()) return;
    const std::string resolved = value[0] == '/' || autocompile_run().working_dir.empty() ? value : autocompile_run().working_dir + "/" + value;
    struct stat st;
    // Existence is enough: a file and a folder both pass, and neither the type nor the access
    // rights are looked at.
    if (stat(resolved.c_str(), &st) == 0) return;
    autocompile_degrade("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile "
                        "will fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
                        "overlay_autocompile_cmd, or build the recompiler where it points.",
                        flag, value.c_str(), resolved.c_str());
    std::printf("psxzorvek: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
                flag, value.c_str(), resolved.c_str());
    std::fflush(stdout);
}

// The order matters for the recorded reason, since the first one stands: a missing interpreter
// wins over a missing path. The later checks still run and print their own warnings.
void check_command() {
    check_interpreter();
    check_path_argument("--recompiler");
    check_path_argument("--runtime-include");
}

// Null becomes an empty string, and text over max is cut without a message.
std::string bounded(const char *text, size_t max) {
    std::string s = text ? text : "";
    if (s.size() > max) s.resize(max);
    return s;
}

}  // namespace

// The monotonic clock, so setting the system time does not shift delays measured with it. The
// values are only good for differences.
uint64_t autocompile_now_ms(void) {
    if (s_clock) return s_clock();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Records the first reason and ignores later ones. The lock keeps two writers from filling the
// buffer together, and the test of the flag has to be made under it.
void autocompile_degrade(const char *fmt, ...) {
    std::lock_guard<std::mutex> hold(s_reason_lock);
    if (s_recorded.load()) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_reason, sizeof s_reason, fmt, ap);
    va_end(ap);
    // Stored after the text is complete. It pairs with the acquire load in
    // autocompile_degraded_reason, so a reader that sees the flag also sees the whole message.
    s_recorded.store(true, std::memory_order_release);
}


extern "C" {

// Kept for the start-up worker, which configures the command it chose.
void autocompile_configure(const char *command, const char *working_dir) {
    const size_t n = command ? std::strlen(command) : 0;
    // An over-long command is refused as a whole, because a cut one could run with other arguments
    // than were meant. Clearing it makes autocompile_configured return 0.
    if (n > AUTOCOMPILE_COMMAND_MAX) {
        std::fprintf(stderr,
                     "psxzorvek: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
                     "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     n, (size_t)AUTOCOMPILE_COMMAND_MAX);
        autocompile_run().command.clear();
        return;
    }
    autocompile_run().command = command ? command : "";
    // Must be set before check_command, which resolves relative paths against it.
    autocompile_run().working_dir = bounded(working_dir, AUTOCOMPILE_DIR_MAX);
    autocompile_run().lock_ready = true;
    if (!autocompile_run().command.empty()) check_command();
}

// Kept for the start-up worker.
void autocompile_set_cache_paths(const char *cache_root, const char *capture_path) {
    autocompile_run().cache_root = bounded(cache_root, AUTOCOMPILE_DIR_MAX);
    autocompile_run().capture_path = bounded(capture_path, AUTOCOMPILE_DIR_MAX);
}

// Tells only that a command is set. It stays 1 when the start-up checks have recorded a degraded
// reason.
int autocompile_configured(void) { return autocompile_run().command.empty() ? 0 : 1; }
int autocompile_busy(void) { return autocompile_run().state.load() != AUTOCOMPILE_IDLE; }

const char *autocompile_degraded_reason(void) {
    // Null until a reason is recorded. The pointer leads to the static buffer, so the caller must
    // not free it.
    return s_recorded.load(std::memory_order_acquire) ? s_reason : nullptr;
}

// Kept for the start-up worker, which checks the toolchain folder's include directory.
int autocompile_check_toolchain_hash(const char *include_dir, uint32_t expected) {
    // Returns 0 only when a hash was read and differs from the expected one. Whatever prevents the
    // comparison gives 1: no folder, an expected hash of 0, a file that does not open, or no
    // number after the name.
    if (!include_dir || !*include_dir || !expected) return 1;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/overlay_codegen_hash.h", include_dir);
    FILE *f = std::fopen(path, "rb");
    if (!f) return 1;
    char head[1024];
    // Only the first 1023 bytes are searched, which leaves room for the terminator that strstr
    // needs.
    const size_t n = std::fread(head, 1, sizeof head - 1, f);
    std::fclose(f);
    head[n] = 0;
    const char *at = std::strstr(head, "PSX_OVERLAY_CODEGEN_HASH");
    if (!at) return 1;
    at += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char *end = nullptr;
    // Base 0 takes both hexadecimal with 0x and decimal, and reading stops at the first character
    // that does not fit: 0x10u gives 16. When no number follows, end stays equal to at.
    const unsigned long found = std::strtoul(at, &end, 0);
    if (end == at || found == expected) return 1;
    autocompile_degrade("stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, "
                        "so compiled shards would land in a cache directory the runtime never reads and every overlay "
                        "would stay interpreted. Restage overlay_toolchain/ from the framework this runtime was built "
                        "against (psxzorvek_cli.py rebuild, or tools/release_stage.py).",
                        path, found, expected);
    return 0;
}

// Null brings back the monotonic clock.
void autocompile_set_clock_for_test(uint64_t (*now_ms)(void)) { s_clock = now_ms; }

void autocompile_reset_for_test(void) {
    // The run is shut down before its fields are cleared below.
    autocompile_shutdown();
    {
        // The inner block lets go of this lock before the run's own lock is taken further down, so
        // the two are never held together here.
        std::lock_guard<std::mutex> hold(s_reason_lock);
        // The flag is cleared before the text, so a reader that comes in between gets null and not
        // an emptied message.
        s_recorded = false;
        s_reason[0] = 0;
    }
    autocompile_run().command.clear();
    autocompile_run().working_dir.clear();
    autocompile_run().cache_root.clear();
    autocompile_run().capture_path.clear();
    autocompile_run().runs = autocompile_run().fails = autocompile_run().consecutive_fails = autocompile_run().rescans = 0;
    autocompile_run().retry_not_before = 0;
    autocompile_run().result_seen = 0;
    autocompile_run().shard_ok = autocompile_run().shard_fail = autocompile_run().shard_skipped = autocompile_run().shard_fail_total = 0;
    autocompile_run().reported_broken = 0;
    autocompile_run().exit_code = -1;
    // Held to the end of the function: the output text and the prepare and load counters below are
    // reset under the run's lock, the fields above without it.
    std::lock_guard<std::mutex> hold(autocompile_run().lock);
    autocompile_run().tail.clear();
    autocompile_run().line.clear();
    autocompile_run().overflow = false;
    autocompile_run().ready_count = autocompile_run().ready_highwater = autocompile_run().preparing = autocompile_run().commit_active = 0;
    autocompile_run().prepare_count = autocompile_run().prepare_fail = autocompile_run().prepare_retry = autocompile_run().prepare_giveup = 0;
    autocompile_run().prepare_total_us = autocompile_run().prepare_max_us = autocompile_run().prepare_last_us = 0;
    autocompile_run().parse_failures = autocompile_run().drops = autocompile_run().load_failures = 0;
}

}  // extern "C"
