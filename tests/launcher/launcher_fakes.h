// Doubles of the launcher's neighbours: a netplay table that records which slots were called
// (a few answers settable), and a mod provider serving a fixed feature catalogue.
#pragma once
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher_model.h"
#include "psx_test_tempdir.h"

struct RecordingNetplay {
    ZorvekLauncherCNetplayCallbacks table{};
    std::set<int> calls;                  // slot numbers called
    std::vector<int> service;             // netplay_service arguments, in order
    int in_lobby = 0, rollback = 1, input_delay = 0;
    int room_max = -1, rollback_allowed = -1;  // answered by slots 116 and 117 when filled
    const char *player_name = "Nyla", *default_url = "lobby.example:7000";

    RecordingNetplay();
    // Fills slots 116 and 117 (empty in this system).
    void offer_room_slots();
};

// The recording table of the running test (one at a time), for the host's service switch.
void fake_netplay_service(int on);

struct FakeModFeature {
    std::string package, id, name;
    int hidden = 0, enabled = 0, forces_vsync_off = 0, option_count = 0;
    // Served by the option slot (16) as id and current value; option_count follows them when set.
    std::vector<std::pair<std::string, std::string>> options = {};
};

// A package of the catalogue: version is the selected one; versions, when given, are the
// installed ones the version list offers.
struct FakeModPackage {
    std::string id, version, name;
    int enabled = 0, image_mismatch = 0;
    std::string mismatch_reason;
    std::vector<std::string> versions;
};

struct FakeModProvider {
    ZorvekLauncherCModProvider table{};
    std::vector<FakeModFeature> features;
    std::vector<FakeModPackage> packages;

    explicit FakeModProvider(std::vector<FakeModFeature> catalogue, int hide_hidden = 0);
    // Serves the packages (slots 1 and 2) and, with_versions, their version lists (5 and 6).
    void serve_packages(std::vector<FakeModPackage> list, bool with_versions);
};

// A private working folder and executable folder for a test that writes sidecar files: the
// working directory moves into "work" and the executable answers from "exe", until destruction.
struct LauncherSandbox {
    LauncherSandbox();
    ~LauncherSandbox();
    std::filesystem::path work() const;
    std::filesystem::path exe_dir() const;
    PsxTempDir dir;
    std::filesystem::path cwd;
    std::string exe;
};

// A model initialised from info with bios as its BIOS path, the code-set warning swallowed.
std::unique_ptr<LauncherModel> launcher_test_model(const ZorvekLauncherCGameInfo &info, const char *bios = "");
// The lower-case hexadecimal SHA-1 of bytes.
std::string launcher_test_sha1(const std::string &bytes);
