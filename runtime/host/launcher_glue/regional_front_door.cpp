// The regional front door at start-up, the launcher's pick and the hand-off to another back end.
#include "regional_front_door.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "psx_process.h"
#include "regional_front_door_internal.h"

namespace fs = std::filesystem;

namespace PSXZorvekV4::regional {

// Set only when the start-up disc belongs to this executable, just before startup() returns -1; it
// stays empty when another back end is started.
std::string selected_disc;

namespace {

// While non-null, each hook replaces its public function entirely, ahead of any catalogue check.
int (*s_test_answer)(const char *) = nullptr;
int (*s_test_startup)(int, char **) = nullptr;
int (*s_test_handoff)(void) = nullptr;

std::vector<std::string> s_launch_flags;  // the arguments a back end is started with
// The choice picked() leaves for handoff(). It points into profiles, so load() must not run
// between the two calls.
const Profile *s_pending = nullptr;
std::string s_pending_disc;

struct FrontDoorOptions {
    std::string disc;
    bool probe = false;
    bool select_only = false;
    bool exec_probe = false;
    bool route_probe = false;
};

bool is_self(const Profile &p) {
    if (p.backend == self) return true;
    std::error_code ec;
    return fs::equivalent(p.backend, self, ec) && !ec;
}

// Makes the path independent of the working directory, so that a later start or another process
// finds the same disc from the record or the argument.
std::string absolute_normal(const std::string &disc) {
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(disc), ec);
    return (ec ? fs::path(disc) : abs).lexically_normal().string();
}

// The front door's own options are taken out; the rest is kept, in order, for a back end.
FrontDoorOptions scan_arguments(int argc, char **argv) {
    FrontDoorOptions o;
    s_launch_flags.clear();
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--disc") == 0 && i + 1 < argc) {
            o.disc = argv[++i];
        } else if (std::strcmp(a, "--game") == 0 && i + 1 < argc) {
            ++i;  // a back end reads the game.toml beside its own executable
        } else if (std::strcmp(a, "--regional-probe") == 0) {
            o.probe = true;
        } else if (std::strcmp(a, "--regional-select-only") == 0) {
            o.select_only = true;
        } else if (std::strcmp(a, "--regional-exec-probe") == 0) {
            o.exec_probe = true;
            s_launch_flags.emplace_back(a);
        } else if (std::strcmp(a, "--regional-ui-route-probe") == 0) {
            // The route probe implies the exec probe here and hands that flag on, under its plain
            // name, to the back end it starts.
            o.route_probe = o.exec_probe = true;
            s_launch_flags.emplace_back("--regional-exec-probe");
        } else {
            s_launch_flags.emplace_back(a);
        }
    }
    return o;
}

// Returns -1 when start-up should go on in this process, otherwise an exit status: 0 for a
// finished probe or a started back end, 1 for failure.
int front_door(int argc, char **argv) {
    load(argc > 0 ? argv[0] : nullptr);
    if (profiles.empty()) return -1;
    FrontDoorOptions o = scan_arguments(argc, argv);
    const bool from_command_line = !o.disc.empty();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as a record and gets
    // the warning below. A record that cannot be read is treated as no selection.
    if (o.disc.empty() && fs::symlink_status(root() / "europe-selection.toml", ec).type() != fs::file_type::not_found &&
        !ec) {
        try {
            o.disc = recorded_disc();
        } catch (const std::exception &) {
            std::fprintf(stderr, "Ignoring unreadable European selection record\n");
            o.disc.clear();
        }
    }
    if (o.disc.empty()) return o.probe || o.select_only ? 1 : -1;
    const std::string disc = absolute_normal(o.disc);
    const Profile *match = identify(disc, true);
    if (!match) {
        std::fprintf(stderr, "Unsupported European disc or missing backend\n");
        // A disc named on the command line must work or the start fails; a remembered one that no
        // longer matches merely lets start-up continue without it.
        if (from_command_line || o.probe) return 1;
        return o.select_only ? 1 : -1;
    }
    if (o.probe || o.select_only) {
        // Select-only stores the choice and the plain probe writes nothing; neither starts a back
        // end.
        if (o.select_only) remember(*match, disc);
        std::printf("regional profile=%s backend=%s\n", match->id.c_str(), match->backend.filename().c_str());
        return 0;
    }
    if (is_self(*match)) {
        // Comes before remember(), so an exec probe leaves the stored selection alone.
        if (o.exec_probe) {
            std::printf("regional entered=%s\n", match->id.c_str());
            return 0;
        }
        selected_disc = disc;
        remember(*match, disc);
        return -1;
    }
    // Takes the same two steps as a launcher pick, and fails if the disc needs no hand-off, since
    // picked() then returns 0.
    if (o.route_probe) return picked(disc.c_str()) == 1 ? handoff() : 1;
    return spawn(*match, disc);
}

}  // namespace

// Errors thrown by load() or remember() end here as status 1.
int startup(int argc, char **argv) {
    if (s_test_startup) return s_test_startup(argc, argv);
    try {
        return front_door(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

void startup_set_for_test(int (*fn)(int, char **)) { s_test_startup = fn; }

// Returns 0 once the back end is started and 1 if it could not be, in which case the record is
// untouched. The strings behind argv must outlive the start call, hence the local copy of the
// backend path.
int spawn(const Profile &profile, const std::string &disc) {
    const std::string backend = profile.backend.string();
    std::vector<const char *> argv = {backend.c_str(), "--disc", disc.c_str()};
    for (const std::string &flag : s_launch_flags) argv.push_back(flag.c_str());
    argv.push_back(nullptr);
    char err[256];
    if (!psx_process_start_detached(argv.data(), nullptr, nullptr, err, sizeof err)) return 1;
    // The back end runs now: a failed record must not invite a second start beside it.
    try {
        remember(profile, disc);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional launcher: WARNING: %s\n", e.what());
    }
    return 0;
}

// Answers 0 when this executable can run the disc or there is no catalogue, 1 when handoff() must
// follow, and -1 when the disc is refused or recording it failed.
int picked(const char *disc_path_utf8) {
    if (s_test_answer) return s_test_answer(disc_path_utf8);
    if (profiles.empty()) return 0;
    try {
        const std::string disc = absolute_normal(disc_path_utf8 ? disc_path_utf8 : "");
        const Profile *match = identify(disc, true);
        if (!match) return -1;
        if (is_self(*match)) {
            remember(*match, disc);
            return 0;
        }
        // Nothing is recorded yet for another back end; spawn() does that after the process has
        // started.
        s_pending = match;
        s_pending_disc = disc;
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

void picked_set_for_test(int (*fn)(const char *)) { s_test_answer = fn; }

int handoff() {
    if (s_test_handoff) return s_test_handoff();
    // Without a prior picked() that returned 1 there is nothing to start, which is reported as
    // failure.
    if (!s_pending) return 1;
    try {
        return spawn(*s_pending, s_pending_disc);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

void handoff_set_for_test(int (*fn)(void)) { s_test_handoff = fn; }

}  // namespace PSXZorvekV4::regional
