// The regional front door: a package of several region back ends (copies of this program built
// for one release each) with a catalogue, "regional-launch.toml", saying which disc belongs to
// which executable. At start-up it identifies the chosen disc by its boot serial, data-file size
// and SHA-256 and either lets this process go on as the disc's back end, starts the right one and
// ends, or answers a probe; in the launcher it says which back end plays a picked disc. Without a
// catalogue it does nothing. The last choice is kept in "europe-selection.toml" beside the
// catalogue. Main thread only; the calls come one after another.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4::regional {

// One catalogue entry.
struct Profile {
    std::string id;                 // the boot serial as identify_disc reports it, case-sensitive
    std::string sha256;             // of the data file, 64 lower-case hex digits to ever match
    int64_t size = 0;               // of the data file in bytes
    std::filesystem::path backend;  // absolute and canonical, inside the package root
};

// This executable (absolute, canonical) and the catalogue in file order; fixed once load has run.
extern std::filesystem::path self;
extern std::vector<Profile> profiles;
// The package root, the folder of the catalogue (empty: none), and its "disc_selection_locked".
const std::filesystem::path &root();
bool disc_selection_locked();
// The disc the front door identified for this back end (empty when none).
extern std::string selected_disc;

// The front door at process start: -1 when this process goes on as an ordinary runtime (or as
// the disc's back end), else the status the process ends with at once.
int startup(int argc, char **argv);
// Fills self, root, profiles and disc_selection_locked; throws std::runtime_error (or the TOML
// reader's error) for a bad catalogue.
void load(const char *argv0);
// The first profile the disc matches (null: none); with need_backend its backend must be an
// existing regular file.
const Profile *identify(const std::filesystem::path &disc, bool need_backend);
// Starts the back end with the disc and the forwarded flags, not waiting for it: 0 started,
// 1 starting failed.
int spawn(const Profile &profile, const std::string &disc);
// Publishes the selection record; throws std::runtime_error "Cannot save regional selection" or
// "Cannot commit regional selection".
void remember(const Profile &profile, const std::string &disc);

// -1 no regional profile accepts the disc (or error); 0 this back end plays it, or there is no
// regional catalogue; 1 another back end must take over (a hand-off is pending).
int picked(const char *disc_path_utf8);

// Starts the back end picked chose; 1 when none is pending or starting it failed, else the
// status the process ends with. Called after the launcher closed and SDL shut down.
int handoff();

// Tests only: the package root and lock a catalogue would have given.
void catalogue_set_for_test(const std::filesystem::path &root, bool disc_selection_locked);

// Tests only: the answer of startup in place of the catalogue (null: the catalogue again).
void startup_set_for_test(int (*fn)(int argc, char **argv));

// Tests only: answers picked in place of the catalogue (null: the catalogue again).
void picked_set_for_test(int (*fn)(const char *disc_path_utf8));

// Tests only: answers handoff in place of the catalogue (null: the catalogue again).
void handoff_set_for_test(int (*fn)(void));

}  // namespace PSXZorvekV4::regional
