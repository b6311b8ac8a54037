// A PlayStation (or other system's) launcher model whose binds files live in a private folder.
#pragma once
#include <memory>
#include <string>

#include "launcher_binds.h"
#include "launcher_model.h"
#include "psx_test_tempdir.h"

// Gives a test a launcher model and the paths of three ini files in its own temporary folder; a
// test adjusts settings or info first and then calls load, which initialises the model from them
// and reads the binds.
struct BindsFixture {
    PsxTempDir dir;
    std::string config, keybinds, input;
    ZorvekLauncherCGameInfo info{};
    ZorvekLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();

    explicit BindsFixture(const char *system = "PLAYSTATION", int players = 8) {
        config = (dir.path() / "config.ini").string();
        keybinds = (dir.path() / "keybinds.ini").string();
        input = (dir.path() / "input.ini").string();
        info.system_name = system;
        info.player_count = players;
        info.pad_modes_offered = 1;
        info.analog_allowed = 1;
        info.mouse_offered = 1;
        // These pointers refer to the strings held by this struct, so config and keybinds must not
        // be reassigned afterwards.
        info.config_ini_path = config.c_str();
        info.keybinds_ini_path = keybinds.c_str();
        settings.multitap = 1;
    }
    LauncherModel *load() {
        launcher_model_init(m.get(), &settings, &info, nullptr);
        launcher_binds_load(m.get(), info.config_ini_path, info.keybinds_ini_path);
        return m.get();
    }
};
