// The bind layer reaching the N64, NES and Game Boy stores through a model of that console.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "launcher_binds.h"
#include "launcher_model.h"
#include "psx_test_tempdir.h"
#include "zorvekui_keybinds.h"
#include "gb_binds.h"

namespace {

// Binary mode keeps line ends exactly as written, which the searches for "\n" rely on. A file that
// cannot be opened yields an empty string.
std::string slurp(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The system name is the one host field filled in, so it alone distinguishes the models these
// cases build.
std::unique_ptr<LauncherModel> console(const char *system_name) {
    ZorvekLauncherCGameInfo info{};
    info.system_name = system_name;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
}

TEST(ConsoleBindLayer, N64PadAxisReachesBothFiles) {
    PsxTempDir dir;
    auto m = console("NINTENDO 64");
    // Set before the bind is changed, because the section written to input.ini is named after this
    // id.
    std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "03000000abcd");
    const std::string cfg = (dir.path() / "input.cfg").string();
    launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(), cfg.c_str());
    // One call has to reach two files in different notations: the same axis and direction appear
    // as axis-:1 in input.cfg and as lefty- in the mapping section of input.ini.
    launcher_binds_set_pad_button(m.get(), 1, 14, 2, 1, -1);  // stick up: axis 1 negative
    EXPECT_NE(slurp(cfg).find("pad.STICK_UP.0=axis-:1\n"), std::string::npos) << slurp(cfg);
    std::string ini = slurp(dir.path() / "input.ini");
    EXPECT_NE(ini.find("[mapping.03000000abcd]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("lefty-"), std::string::npos) << ini;
}

TEST(ConsoleBindLayer, NesCameraGapsFilledAtLoad) {
    PsxTempDir dir;
    auto m = console("NINTENDO ENTERTAINMENT SYSTEM");
    const std::string keys = (dir.path() / "keybinds.ini").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load reads it. The camera section holds one of its keys, which leaves gaps to fill.
    std::ofstream(keys) << "[player1]\nup = W\n[camera]\nlook_up = Z\n";
    launcher_binds_load(m.get(), nullptr, keys.c_str());
    std::string text = slurp(keys);
    // The given look_up stays, and the missing keys are written right after it with their
    // defaults. The load itself changes the file; no bind is set in this case.
    EXPECT_NE(text.find("[camera]\nlook_up = Z\nlook_down = Keypad 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    EXPECT_STREQ(m->camera_labels[0], "Z");
    EXPECT_STREQ(m->key_labels[0][0], "W");
}

TEST(ConsoleBindLayer, GameBoySlotTakesTheKeyFromAnotherButton) {
    PsxTempDir dir;
    auto m = console("GAME BOY");
    const std::string prefs = (dir.path() / "runtime_prefs.ini").string();
    launcher_binds_load(m.get(), nullptr, prefs.c_str());
    launcher_binds_set_button_slot(m.get(), 1, 2, 1, 82);  // left, slot 1: the up arrow
    std::string text = slurp(prefs);
    // Key 82 was the default of up's slot 0. Giving it to left's slot 1 must write that slot as
    // none, and the store read directly must report 0, its value for unbound.
    EXPECT_NE(text.find("keyboard.up.0=none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("keyboard.left.1=key:82\n"), std::string::npos);
    EXPECT_EQ(zui_gb_binds_get_slot(prefs.c_str(), 0, 0), 0);
}

TEST(ConsoleBindLayer, TwoPlayerFileGoesBesideTheGivenBindsPath) {
    PsxTempDir dir;
    auto m = console("SUPER NINTENDO");
    const std::string keys = (dir.path() / "keybinds.ini").string();
    for (int p : {1, 2}) zorvekui_keybinds_reset_player(p);  // the table lives for the process
    launcher_binds_load(m.get(), nullptr, keys.c_str());
    // A search backwards from position 0 can match nowhere else, so this checks that the file
    // begins with the header. The file did not exist before, so the load wrote it.
    EXPECT_EQ(slurp(keys).rfind("# Controller Keybinds\n", 0), 0u);
    // The launcher's button 0 is Up, while the file lists up ninth, so the index has to be
    // translated. The change must be in the file at once, with the other rows still at their
    // defaults.
    launcher_binds_set_button(m.get(), 2, 0, 44);  // player 2, Up
    EXPECT_NE(slurp(keys).find("[player2]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\n"
                               "r       = V\nstart   = Return\nselect  = Right Shift\nup      = Space\n"),
              std::string::npos)
        << slurp(keys);
}

}  // namespace
