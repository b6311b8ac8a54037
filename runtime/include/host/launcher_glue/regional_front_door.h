// The regional front door: which back end (this executable or another regional build) plays
// a disc picked in the launcher.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4::regional {

// -1 no regional profile accepts the disc (or error); 0 this back end plays it, or there is no
// regional catalogue; 1 another back end must take over (a hand-off is pending).
int picked(const char *disc_path_utf8);

// Starts the back end picked chose; 1 when none is pending or starting it failed, else the
// status the process ends with. Called after the launcher closed and SDL shut down.
int handoff();

// The front door at process start: -1 when this executable goes on as the disc's back end (or
// there is no regional catalogue), else the status the process ends with at once.
int startup(int argc, char **argv);
// The disc the front door identified (empty when none); this executable's path and the
// regional profiles it serves (empty: not a regional back end).
extern std::string selected_disc;
extern std::filesystem::path self;
extern std::vector<std::string> profiles;

// Tests only: the answer of startup in place of the catalogue (null: the catalogue again).
void startup_set_for_test(int (*fn)(int argc, char **argv));

// Tests only: answers picked in place of the catalogue (null: the catalogue again).
void picked_set_for_test(int (*fn)(const char *disc_path_utf8));

// Tests only: answers handoff in place of the catalogue (null: the catalogue again).
void handoff_set_for_test(int (*fn)(void));

}  // namespace PSXZorvekV4::regional
