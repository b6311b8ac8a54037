// Every test program keeps its files in the build's test home (cmake/PsxTesting.cmake), also
// when it runs outside ctest, by hand or in the CI's whole-program pass: before main, HOME, the
// XDG folders and the state folder point there, unless the run already names a state folder.
// The programs a test starts inherit them, so none writes into the user's folders.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestHome {
    TestHome() {
        if (std::getenv("PSX_STATE_DIR")) return;
        const std::string home = PSX_TEST_HOME_DIR;
        const std::pair<const char *, std::string> folders[] = {
            {"HOME", home},
            {"PSX_STATE_DIR", home + "/state"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
        };
        for (const auto &[name, folder] : folders) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            setenv(name, folder.c_str(), 1);
        }
    }
} s_test_home;

}  // namespace
