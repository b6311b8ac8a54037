// Stand-in for the regional front door until its catalogue exists: with no regional catalogue
// every disc belongs to this executable, so no hand-off is ever pending.
#include "regional_front_door.h"

namespace PSXZorvekV4::regional {

namespace {
int (*s_test_answer)(const char *) = nullptr;
int (*s_test_startup)(int, char **) = nullptr;
int (*s_test_handoff)(void) = nullptr;
}

std::string selected_disc;
std::filesystem::path self;
std::vector<std::string> profiles;

int startup(int argc, char **argv) { return s_test_startup ? s_test_startup(argc, argv) : -1; }

void startup_set_for_test(int (*fn)(int, char **)) { s_test_startup = fn; }

int picked(const char *disc_path_utf8) { return s_test_answer ? s_test_answer(disc_path_utf8) : 0; }

void picked_set_for_test(int (*fn)(const char *)) { s_test_answer = fn; }

int handoff() { return s_test_handoff ? s_test_handoff() : 1; }

void handoff_set_for_test(int (*fn)(void)) { s_test_handoff = fn; }

}  // namespace PSXZorvekV4::regional
