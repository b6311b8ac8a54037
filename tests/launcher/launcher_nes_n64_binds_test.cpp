// The NES key file, the N64 "input.cfg" and the N64 and SNES per-gamepad descriptions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "psx_test_tempdir.h"
#include "zui_n64_binds.h"
#include "zui_nes_binds.h"

namespace {

// Binary mode keeps line endings as they are on disk, so the whole-file comparisons hold byte for
// byte.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// code under test opens the path.
void put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST(NesBinds, MissingFileGetsTheWholeTemplate) {
    PsxTempDir dir;
    std::string path = (dir.path() / "keybinds.ini").string();
    zui_nes_binds_init(path.c_str());
    const std::string want =
        "# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n"
        "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
        "[player2]\na = K\nb = L\nselect = Right Shift\nstart = Keypad Enter\nup = W\ndown = S\nleft = A\nright = D\n\n"
        "[zapper]\n# Mouse as the Zapper light gun (default on for Zapper games):\n"
        "# left click = trigger, mouse position = aim.  Set false to disable.\nmouse = true\n"
        "# Show a crosshair at the aim point (and hide the OS cursor).\ncrosshair = true\n\n"
        "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
        "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
        "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
        "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n\n"
        "# Gamepad bindings (SDL game-controller button names).\n"
        "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
        "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
        "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
        "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
        "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n"
        "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
        "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
        "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
        "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    EXPECT_EQ(slurp(path), want);
    // Arguments are the path, a player counted from 0 and a button index; index 6 is start. The
    // template's "Keypad Enter" reads back as SDL scancode 88.
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 1, 6), 88) << "player 2 Start no longer shares Backslash";
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 4, 0), 0);
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 0, 8), 0);
}

TEST(NesBinds, ReadsSectionsNamesZapperAndFillsTheCamera) {
    PsxTempDir dir;
    std::string path = (dir.path() / "keybinds.ini").string();
    // The input mixes what is accepted with what is not. "UP" counts as up, and "enter" and "esc"
    // work as key names, but section names are case-sensitive, so the "up = W" under [Player1]
    // must not replace Q. "nonsense" leaves b unbound, and of the two switches "TRUE" counts as on
    // while "on" does not.
    put(path, "[player1]\nUP = Q\nstart = enter\nselect = Backslash\na = esc\nb = nonsense\n[Player1]\nup = W\n"
              "[player2]\nstart = \\\n[zapper]\nmouse = TRUE\ncrosshair = on\n[camera]\nlook_up = Z\n");
    zui_nes_binds_init(path.c_str());
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 0, 0), 20) << "UP binds up; \"Player1\" is no player";
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 0, 6), 40);
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 0, 4), 41);
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 0, 5), 0);
    EXPECT_EQ(zui_nes_binds_get(path.c_str(), 1, 6), 49) << "a file holding Backslash keeps it";
    int mouse = -1, cross = -1;
    zui_nes_zapper_get(path.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(cross, 0);
    EXPECT_EQ(zui_nes_camera_bind_get(path.c_str(), 0), 29);
    EXPECT_EQ(zui_nes_camera_bind_get(path.c_str(), 11), 98);
    std::string text = slurp(path);
    // Init also completes the file on disk: look_up keeps its Z and the missing camera keys are
    // written after it with their defaults.
    EXPECT_NE(text.find("[camera]\nlook_up = Z\nlook_down = Keypad 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);

    zui_nes_binds_set(path.c_str(), 2, 7, 44);
    EXPECT_NE(slurp(path).find("[player3]\nselect = Space\n"), std::string::npos);
    zui_nes_binds_reset(path.c_str(), 0);
    // The reset works on the lines in place: keys already there keep their order and take the
    // default, and the missing down, left and right are added at the section's end, ahead of
    // [Player1], which stays untouched. The rfind from position 0 equalling 0 tests for a prefix.
    EXPECT_EQ(slurp(path).rfind("[player1]\nup = Up\nstart = Return\nselect = \\\na = Z\nb = X\ndown = Down\n"
                                "left = Left\nright = Right\n[Player1]\nup = W\n", 0), 0u)
        << slurp(path);
}

TEST(N64Binds, MissingFileStaysAbsentUntilTheFirstChange) {
    PsxTempDir dir;
    std::string path = (dir.path() / "input.cfg").string();
    zui_n64_binds_init(path.c_str());
    int kind, code;
    // The defaults are served without a file: the second keyboard slot of Z answers key 44, SDL's
    // scancode for Space, and the path still does not exist afterwards.
    zui_n64_binds_get(path.c_str(), 0, 2, 1, &kind, &code);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, 44);
    EXPECT_FALSE(std::ifstream(path).good());
    // The first change writes the full set of bindings, not just the changed one. Here slot 1 of
    // the gamepad's A is unbound, and the file shows that by having no line for it.
    zui_n64_binds_set(path.c_str(), 1, 0, 1, 0, -1);
    std::string text = slurp(path);
    EXPECT_EQ(text.substr(0, text.find("kb.A.0")),
              "# MarrowdeepZorvek input bindings - managed by the launcher's\n"
              "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
              "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
              "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n");
    EXPECT_NE(text.find("kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\n"), std::string::npos);
    EXPECT_NE(text.find("kb.STICK_RIGHT.0=key:7\npad.A.0=button:0\n"), std::string::npos) << "kb before pad";
    EXPECT_NE(text.find("pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"), std::string::npos);
    EXPECT_NE(text.find("pad.STICK_UP.0=axis-:1\n"), std::string::npos);
    EXPECT_EQ(text.find("pad.A.1"), std::string::npos) << "kind 0 is not written";
    EXPECT_EQ(text.back(), '\n');
    // Device 2 does not exist; both outputs are still written, as kind 0 and code -1, so the
    // caller does not read them unset.
    zui_n64_binds_get(path.c_str(), 2, 0, 0, &kind, &code);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(code, -1);
}

TEST(N64Binds, ParseTable) {
    PsxTempDir dir;
    std::string path = (dir.path() / "input.cfg").string();
    // Line order matters for index 0: it clears index 1 of the same input, so A keeps both keys
    // because its index 1 comes second, while B, listed the other way round, ends with key 7
    // alone. The malformed lines are skipped one by one and leave the defaults: wrong case, index
    // 2, a missing "=" or ":", an unknown field word, and a code that is no number. "none" is a
    // valid value and does unbind START.
    put(path,
        "# c\nkb.A.0=key:4\nkb.A.1=key:5\n"    // both bound
        "kb.B.1=key:6\nkb.B.0=key:7\n"         // index 0 clears index 1 when it comes after
        "KB.L.0=key:9\nkb.a.0=key:9\nkb.R.2=key:9\nkb.C_UP.0key:9\nkb.C_DOWN.0=key9\nkb.C_LEFT.0=axis:9\n"
        "kb.C_RIGHT.0=keys:9\nkb.Z.0=key:x\nkb.START.0=none\npad.DPAD_UP.0=joyaxis-:3\n");
    zui_n64_binds_init(path.c_str());
    struct {
        int dev, input, idx, kind, code;
    } rows[] = {
        {0, 0, 0, 1, 4},  {0, 0, 1, 1, 5},   {0, 1, 0, 1, 7},   {0, 1, 1, 0, -1}, {0, 8, 0, 1, 20},
        {0, 9, 0, 1, 8},  {0, 10, 0, 1, 12}, {0, 11, 0, 1, 14}, {0, 12, 0, 1, 13}, {0, 13, 0, 1, 15},
        {0, 2, 0, 1, 225}, {0, 3, 0, 0, -1}, {0, 3, 1, 0, -1},  {1, 4, 0, 7, 3},
    };
    for (auto r : rows) {
        int kind, code;
        zui_n64_binds_get(path.c_str(), r.dev, r.input, r.idx, &kind, &code);
        EXPECT_EQ(kind, r.kind) << r.dev << "." << r.input << "." << r.idx;
        EXPECT_EQ(code, r.code) << r.dev << "." << r.input << "." << r.idx;
    }
}

TEST(N64Binds, Labels) {
    // The named kinds have a fallback where no name exists: scancode 0 gives "Key 0", button 15
    // "Button" and axis 6 "Axis-". On the left stick, axis 1 positive is down, as SDL counts it.
    // Kinds 0 and 9 both show the dash.
    struct {
        int kind, code;
        const char *text;
    } rows[] = {{1, 4, "A"},           {1, 0, "Key 0"},         {2, 13, "D-Pad Left"}, {2, 15, "Button"},
                {3, 1, "L-Stick Down"}, {4, 1, "L-Stick Up"},   {4, 6, "Axis-"},       {5, 3, "Btn 3"},
                {6, 2, "Axis 2+"},      {7, 2, "Axis 2-"},      {0, 0, "\u2014"},      {9, 0, "\u2014"}};
    for (auto r : rows) {
        char buf[32] = "x";
        zui_n64_binds_label(r.kind, r.code, buf, sizeof buf);
        EXPECT_STREQ(buf, r.text) << r.kind << "/" << r.code;
    }
    zui_n64_binds_label(1, 4, nullptr, 8);
}

TEST(SnesPadBinds, LegacyTokensAndUiOrder) {
    EXPECT_STREQ(zui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    EXPECT_STREQ(zui_snes_pad_binds_legacy_token("L2"), "lefttrigger");
    EXPECT_STREQ(zui_snes_pad_binds_legacy_token("DpadUp"), "dpup");
    // Tokens are matched as written: "DpadUp" is known but "dpad_up" is not, and the answer for an
    // unknown, empty or null token is null rather than the token itself.
    EXPECT_EQ(zui_snes_pad_binds_legacy_token("dpad_up"), nullptr);
    EXPECT_EQ(zui_snes_pad_binds_legacy_token(""), nullptr);
    EXPECT_EQ(zui_snes_pad_binds_legacy_token(nullptr), nullptr);
    EXPECT_EQ(zui_snes_pad_binds_legacy_token("aaaaaaaaaaaaaaaaaaaaaaaaaaaa"), nullptr);
    // The UI lists the inputs in another order than the store, so the index is mapped: row 10 is
    // store index 5 and row 11 is 4. Rows outside 0 to 11 give -1.
    EXPECT_EQ(zui_snes_pad_binds_index_from_ui(10), 5);
    EXPECT_EQ(zui_snes_pad_binds_index_from_ui(11), 4);
    EXPECT_EQ(zui_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_EQ(zui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(zui_snes_pad_binds_index_from_ui(-1), -1);
}

TEST(N64PadBinds, StoreSeedsAndPath) {
    PsxTempDir dir;
    char path[1024];
    zui_n64_pad_binds_path((dir.path() / "input.cfg").string().c_str(), path, sizeof path);
    // The gamepad store sits beside the key file and swaps its extension, so "input.cfg" leads to
    // "input.ini" in the same folder.
    EXPECT_EQ(std::string(path), (dir.path() / "input.ini").string());
    zui_n64_pad_binds_set(path, nullptr, 14, 2, 1, -1);
    std::string text = slurp(path);
    EXPECT_EQ(text.rfind("; quellmor input mapping.", 0), 0u) << text;
    char label[64];
    zui_n64_pad_binds_source(path, nullptr, 14, label, sizeof label);
    EXPECT_STRNE(label, "");
    // The two stores seed different dead zones, 15 for N64 here and 10 for SNES below.
    EXPECT_EQ(zui_n64_pad_binds_deadzone(path, nullptr), 15);

    std::string snes = (dir.path() / "snes.ini").string();
    zui_snes_pad_binds_set(snes.c_str(), nullptr, 0, 1, 11, 0);
    EXPECT_EQ(slurp(snes).rfind("; sneszorvek input mapping.", 0), 0u);
    EXPECT_EQ(zui_snes_pad_binds_deadzone(snes.c_str(), nullptr), 10);
}

}  // namespace
