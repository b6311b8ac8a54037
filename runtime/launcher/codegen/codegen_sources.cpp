// Whether the project's generated sources are there: the game dispatch file, the BIOS backends,
// and the note that stops a Generate loop.
#include <dirent.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "codegen_host.h"

namespace codegen {

namespace {

constexpr const char *kGeneratedExt = ".cpp";
// Stems of file names: each backend needs NAME_full.cpp and NAME_dispatch.cpp, and one complete
// pair is enough.
constexpr const char *kBiosBackends[] = {"OpenBIOS", "SCPH1001"};
const std::string kDefaultDispatch = std::string("generated/ZKRN_418.05_dispatch") + kGeneratedExt;

// A file that cannot be opened yields no lines, so it gives the same false as a file without the
// text.
bool file_has_line_with(const std::string &path, const std::string &needle) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Text that starts within the first 4095 bytes but runs past them is not found either.
        if (line.size() > 4095) line.resize(4095);
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}

std::string dispatch_listing(const std::string &dir) {
    const std::string tail = std::string("_dispatch") + kGeneratedExt;
    std::string list;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The size test comes first because the subtraction would wrap for a short name. The
            // tail "_dispatch.cpp" has 13 characters, so "_dispatch.cpp" itself is skipped, while
            // "a_dispatch.cpp" (14) is compared from position 1 and kept.
            if (n.size() <= tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0) continue;
            const std::string next = list.empty() ? n : list + ", " + n;
            // A name that would take the list past 511 characters is left out whole and ends the
            // scan, which keeps the list well within the 2048-byte message built from it.
            if (next.size() > 511) break;
            list = next;
        }
        ::closedir(d);
    }
    return list.empty() ? "no *" + tail + " at all" : list;
}

}  // namespace

// A null config, a null path and an empty path all fall back to the default. The caller does not
// own the returned text.
const char *dispatch_relpath() {
    const CodegenHostConfig *cfg = state().cfg;
    return cfg && cfg->game_dispatch_relpath && cfg->game_dispatch_relpath[0] ? cfg->game_dispatch_relpath
                                                                              : kDefaultDispatch.c_str();
}

bool game_dispatch_present() { return is_file(path_join(state().project_root, dispatch_relpath())); }

// Returns 0 at the first backend whose full file exists and whose dispatch file mentions its own
// NAME_psx_bios_backend symbol. A dispatch file without that symbol does not count.
int bios_backends_missing() {
    const std::string g = path_join(path_join(state().project_root, "psxzorvek"), "generated");
    for (const char *name : kBiosBackends) {
        const std::string full = path_join(g, std::string(name) + "_full" + kGeneratedExt);
        const std::string dispatch = path_join(g, std::string(name) + "_dispatch" + kGeneratedExt);
        if (is_file(full) && file_has_line_with(dispatch, std::string(name) + "_psx_bios_backend")) return 0;
    }
    return 1;
}

int sources_missing() { return !game_dispatch_present() || bios_backends_missing() ? 1 : 0; }

const char *host_loop_breaker_note() {
    HostState &h = state();
    const std::string stamp = first_line(path_join(h.project_root, ".psxzorvek_last_generate"));
    char *end = nullptr;
    // Text without leading digits converts to 0, which the t <= 0 test below refuses.
    const long long t = std::strtoll(stamp.c_str(), &end, 10);
    const long long now = (long long)std::time(nullptr);
    // The stamp counts for 21600 seconds, six hours: an age of 21600 still passes and 21601 does
    // not. A time in the future, as after the clock was set back, is refused.
    if (stamp.empty() || t <= 0 || t > now || now - t > 21600) return nullptr;
    const bool a = !game_dispatch_present();
    const bool b = bios_backends_missing() != 0;
    if (!a && !b) return nullptr;
    const std::string list = dispatch_listing(path_join(h.project_root, "generated"));
    char buf[2048];
    // When both kinds of source are missing, the first half names both, but the closing advice is
    // the one for the game dispatch file.
    std::snprintf(buf, sizeof buf,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ contains: "
                  "%s. Running Generate again will very likely loop — %s.",
                  a ? dispatch_relpath() : "", a && b ? " and " : "",
                  b ? "the BIOS backends under psxzorvek/generated/" : "", list.c_str(),
                  a ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                    : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                      "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
                      "it must be exactly 512 KB) in the launcher, then run Generate again");
    // Kept in the shared state because buf ends with this call; the returned pointer lasts until
    // the stored note changes.
    h.loop_breaker_note = buf;
    std::fprintf(stderr, "psxzorvek-codegen: %s\n", buf);
    return h.loop_breaker_note.c_str();
}

void host_clear_generate_stamp() { std::remove(path_join(state().project_root, ".psxzorvek_last_generate").c_str()); }

}  // namespace codegen
