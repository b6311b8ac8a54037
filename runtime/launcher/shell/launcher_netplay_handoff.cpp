/*
 * Takes over a match that another program has negotiated, using the record file named by an
 * environment variable. The entry point copies and clears the variable, take_over reads the record
 * and walks it through the game's callbacks, and write_status publishes the outcome next to the
 * record. A failing step gives a reason, which is logged and passed to write_status. The caller's
 * settings and output path are written only after the steps that can fail.
 */
#include "launcher_netplay_handoff.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_atomic_file.h"
#include "zorvek_launcher_mod_provider.h"

namespace {

constexpr const char *kVariable = "ZORVEK_NETPLAY_LAUNCH";
constexpr size_t kMaxRecordPath = 1023;
constexpr long long kMaxRecordSize = 4ll * 1024 * 1024;

// Text past 1399 characters is cut.
std::string format(const char *fmt, ...) {
    char buf[1400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// The record's text whole, or the reason it cannot be had.
bool read_record(const std::string &path, std::string *text, std::string *why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 0) {
        if (fd >= 0) close(fd);
        *why = format("cannot read the launch record %s", path.c_str());
        return false;
    }
    if (st.st_size == 0 || st.st_size > kMaxRecordSize) {
        close(fd);
        *why = format("the launch record %s is empty or too large", path.c_str());
        return false;
    }
    text->assign((size_t)st.st_size, '\0');
    size_t got = 0;
    while (got < text->size()) {
        const ssize_t n = read(fd, text->data() + got, text->size() - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    // A file that shrank since fstat, or a read error, leaves got short and fails the whole
    // record; bytes added after fstat are not read.
    if (got != text->size()) {
        *why = format("cannot read the launch record %s", path.c_str());
        return false;
    }
    return true;
}

void write_status(const std::string &record, const std::string *why) {
    std::string body;
    if (!why) {
        body = "{\"ok\":true}\n";
    } else {
        body = "{\"ok\":false,\"why\":\"";
        // Keeps the reason inside one JSON string on one line: control characters become spaces,
        // and quotes and backslashes get a backslash in front.
        for (const char c : *why) {
            if ((unsigned char)c < 32) body += ' ';
            else {
                if (c == '"' || c == '\\') body += '\\';
                body += c;
            }
        }
        body += "\"}\n";
    }
    const std::string path = record + ".status";
    char err[256];
    // The suffix takes seven characters, so a record path of up to 1092 characters gets its answer
    // written; the outcome for a longer one is only logged.
    if (path.size() <= 1099) psx_atomic_write_file(path.c_str(), body.data(), body.size(), err, sizeof err);
}

// The match taken over, or the reason it was not.
bool take_over(const std::string &record, ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
               const char *default_path, char *out_path, int out_size, ZorvekLauncherCNetplayLaunch *launch,
               std::string *why) {
    const ZorvekLauncherCNetplayCallbacks *np = info ? info->netplay : nullptr;
    if (!np || !np->ingest_launch || !np->fill_launch) {
        *why = "this build of the game cannot start a match it did not negotiate itself; update the game";
        return false;
    }
    std::string text;
    if (!read_record(record, &text, why)) return false;
    char err[512] = {};
    if (np->ingest_launch(np->user, text.c_str(), err, (int)sizeof err) != 0) {
        // Terminated by hand in case the callback filled the whole buffer.
        err[sizeof err - 1] = 0;
        *why = err[0] ? err : "the game refused the launch record";
        return false;
    }
    *launch = ZorvekLauncherCNetplayLaunch{};
    // The launch record was zeroed just before, so valid is set only if the callback set it; a
    // nonzero return alone is not enough.
    if (!np->fill_launch(np->user, launch) || !launch->valid) {
        const char *last = np->last_error ? np->last_error(np->user) : nullptr;
        const bool has = last && last[0];
        *why = format("the game could not settle the match%s%s", has ? ": " : "", has ? last : "");
        return false;
    }
    const char *disc = default_path ? default_path : "";
    // info cannot be null here, because np was taken from it.
    const ZorvekLauncherCModProvider *mods = info->mods;
    // The mods are committed before the pending mark is cleared and the settings are touched, so a
    // refusal here reaches neither of those steps.
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user, disc)) {
        *why = "the game's mods could not be cleared for the match";
        return false;
    }
    if (np->clear_launch_pending) np->clear_launch_pending(np->user);
    if (settings) settings->netplay_launch = *launch;
    if (out_path && out_size > 0) std::snprintf(out_path, (size_t)out_size, "%s", disc);
    return true;
}

}  // namespace

int launcher_netplay_handoff_requested(void) {
    const char *v = std::getenv(kVariable);
    return v && v[0];
}

int launcher_netplay_handoff(ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info,
                             const char *default_path, char *out_path, int out_size) {
    const char *v = std::getenv(kVariable);
    const std::string record = v ? v : "";
    // record already holds a copy, as the text from getenv may not outlive this call. With the
    // variable gone, a later request check or a child process does not see the same hand-off
    // again.
    unsetenv(kVariable);
    std::string why;
    ZorvekLauncherCNetplayLaunch launch{};
    const bool ok = record.size() > kMaxRecordPath
                        ? (why = format("cannot read the launch record %s", record.c_str()), false)
                        : take_over(record, settings, info, default_path, out_path, out_size, &launch, &why);
    if (!ok) {
        std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
        write_status(record, &why);
        return 1;
    }
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record.c_str(),
                 (unsigned)launch.session_id, (int)launch.local_seat);
    write_status(record, nullptr);
    return 0;
}
