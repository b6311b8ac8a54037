// The SNES hosts' settings file: what loads, what is ignored, and what a run writes back.
#include <gtest/gtest.h>

#include <string>

#include "launcher_settings_file.h"
#include "psx_test_tempdir.h"

namespace {

// A temp settings file together with the game info that points to it. VSync and shader are
// offered, while aspect and rewind are not, so their keys are ignored until a test offers them.
struct SettingsFile {
    PsxTempDir dir;
    std::string path = (dir.path() / "config.ini").string();
    ZorvekLauncherCGameInfo info{};
    SettingsFile() {
        // Written in lower case on purpose: the host name is matched without regard to case.
        info.system_name = "super nintendo";
        info.config_ini_path = path.c_str();
        info.vsync_offered = info.shader_offered = 1;
    }
    // Replaces the file and loads it over fixed start values. They tell "ignored" from "read": a
    // row that expects scale 2, vsync 1 or video mode 2 expects its line to have had no effect.
    ZorvekLauncherCSettings load(const std::string &text) {
        dir.write("config.ini", text);
        ZorvekLauncherCSettings s{};
        s.scale = 2;
        s.vsync = 1;
        s.video_mode = 2;
        s.display_aspect = 0;
        launcher_settings_load(&s, &info);
        return s;
    }
};

TEST(LauncherSettingsFile, LoadTable) {
    struct Case {
        const char *what, *text;
        // A pointer to a member, so one table can check a different field in each row.
        int ZorvekLauncherCSettings::*field;
        int want;
    };
    // The values in the file are not the stored numbers: "false" is stored as vsync 2 and
    // "ADAPTIVE" as 3, while the text "2" is not accepted at all.
    const Case cases[] = {
        {"lower-case section, capital value", "[graphics]\nVSync = ADAPTIVE\n", &ZorvekLauncherCSettings::vsync, 3},
        {"vsync 2 is no value", "[Graphics]\nVSync = 2\n", &ZorvekLauncherCSettings::vsync, 1},
        {"vsync false is off", "[Graphics]\nvsync = false\n", &ZorvekLauncherCSettings::vsync, 2},
        {"output method by name", "[Graphics]\nOutputMethod = sdl-software\n", &ZorvekLauncherCSettings::video_mode, 1},
        {"output method number ignored", "[Graphics]\nOutputMethod = 0\n", &ZorvekLauncherCSettings::video_mode, 2},
        {"scale 9 ignored", "[Graphics]\nWindowScale = 9\n", &ZorvekLauncherCSettings::scale, 2},
        {"scale with letters ignored", "[Graphics]\nWindowScale = 3x\n", &ZorvekLauncherCSettings::scale, 2},
        {"empty scale ignored", "[Graphics]\nWindowScale =\n", &ZorvekLauncherCSettings::scale, 2},
        {"scale with a comment", "[Graphics]\nWindowScale = 3 ; big\n", &ZorvekLauncherCSettings::scale, 3},
        {"scale 7 not read", "[Graphics]\nWindowScale = 7\n", &ZorvekLauncherCSettings::scale, 2},
        {"key above every section", "Fullscreen = 2\n[Graphics]\n", &ZorvekLauncherCSettings::fullscreen, 0},
        {"aspect by its other name", "[Graphics]\nDisplayAspect = SquarePixels\n",
         &ZorvekLauncherCSettings::display_aspect, 0},
        {"later line wins", "[Sound]\nVolume = 20\nVolume = 30\n", &ZorvekLauncherCSettings::volume, 30},
        {"overflow rejected", "[Sound]\nAudioFreq = 99999999999999999999\n", &ZorvekLauncherCSettings::audio_rate, 0},
        {"boolean true", "[General]\nSkipLauncher = TRUE\n", &ZorvekLauncherCSettings::skip_launcher, 1},
        {"header without ] drops the section", "[Sound\nVolume = 40\n", &ZorvekLauncherCSettings::volume, 0},
        {"rewind not offered", "[Rewind]\nEnabled = 1\n", &ZorvekLauncherCSettings::rewind, 0},
    };
    for (const Case &c : cases) {
        // A new folder and info for each row, so no row sees the file of another.
        SettingsFile f;
        EXPECT_EQ(f.load(c.text).*c.field, c.want) << c.what;
    }
    SettingsFile f;
    // The same line that the table expects to be ignored now takes effect, because the host offers
    // the setting.
    f.info.display_aspect_offered = 1;
    EXPECT_EQ(f.load("[Graphics]\nDisplayAspect = SquarePixels\n").display_aspect, 1);
    EXPECT_EQ(f.load("[Graphics]\nDisplayAspect = 8\n").display_aspect, 0);
    // A text value keeps everything after the equals sign, including "; mine", while the number in
    // the table has its comment cut off.
    EXPECT_STREQ(f.load("[Graphics]\nShader = crt.glsl ; mine\n").shader_path, "crt.glsl ; mine");
    // 511 characters is the longest path accepted. One more and the value is dropped whole, so the
    // setting cannot name a different, shortened file.
    EXPECT_STREQ(f.load("[Graphics]\nShader = " + std::string(512, 's') + "\n").shader_path, "");
    EXPECT_EQ(std::string(f.load("[Graphics]\nShader = " + std::string(511, 's') + "\n").shader_path).size(), 511u);
}

TEST(LauncherSettingsFile, SaveWritesOnlyWhatChanged) {
    SettingsFile f;
    // The scale of 7 is not read, so the setting stays at 2. As it equals the snapshot, saving
    // leaves the 7 in the file.
    const std::string text = "# mine\n[Graphics]\nWindowScale = 7\nVSync = 1\n\n[Controller]\nSourceP1 = 1\n";
    ZorvekLauncherCSettings s = f.load(text);
    const ZorvekLauncherCSettings snapshot = s;
    launcher_settings_save(&s, &snapshot, &f.info);
    EXPECT_EQ(psx_test_read_file(f.path), text) << "an unchanged run leaves the file byte for byte";

    // A save compares with the snapshot, so these three fields are the ones that reach the file.
    s.input_source[0] = 2;
    s.linear_filter = 1;
    s.scale = 3;
    launcher_settings_save(&s, &snapshot, &f.info);
    // Existing lines are changed in place, which now replaces the 7. The new key goes after the
    // last line of its section, before the blank one, and the missing section is added at the end.
    // Source 2 also writes EnableGamepad1 = true.
    EXPECT_EQ(psx_test_read_file(f.path),
              "# mine\n[Graphics]\nWindowScale = 3\nVSync = 1\nLinearFiltering = 1\n\n[Controller]\nSourceP1 = 2\n\n"
              "[GamepadMap]\nEnableGamepad1 = true\n");
    ZorvekLauncherCSettings back{};
    launcher_settings_load(&back, &f.info);
    EXPECT_EQ(back.linear_filter, 1);
    EXPECT_EQ(back.input_source[0], 2);

    // The state just saved is the new base, so the next save has to find the two changes below and
    // nothing else.
    const ZorvekLauncherCSettings before = s;
    s.input_source[0] = 1;
    // Written out as it is, the line break would start a new line in the file that a later load
    // would read by itself.
    std::snprintf(s.shader_path, sizeof s.shader_path, "bad\nline");
    launcher_settings_save(&s, &before, &f.info);
    const std::string after = psx_test_read_file(f.path);
    EXPECT_NE(after.find("SourceP1 = 1\n"), std::string::npos);
    EXPECT_NE(after.find("EnableGamepad1 = false\n"), std::string::npos);
    EXPECT_EQ(after.find("Shader"), std::string::npos) << "a text with a line break is not written";
}

TEST(LauncherSettingsFile, PlayStationTouchesNothing) {
    SettingsFile f;
    f.info.system_name = "PLAYSTATION";
    const std::string text = "[Graphics]\nWindowScale = 3\n";
    ZorvekLauncherCSettings s = f.load(text);
    // The file says 3, but the start value of 2 stays: for this host the file is not read.
    EXPECT_EQ(s.scale, 2);
    ZorvekLauncherCSettings changed = s;
    changed.scale = 5;
    // The scale differs from the base, so a supported host would have written it.
    launcher_settings_save(&changed, &s, &f.info);
    EXPECT_EQ(psx_test_read_file(f.path), text);
    SettingsFile snes;
    // The support check goes by the host name in the info, and without an info the answer is no.
    EXPECT_TRUE(launcher_settings_supported(&snes.info));
    EXPECT_FALSE(launcher_settings_supported(&f.info));
    EXPECT_FALSE(launcher_settings_supported(nullptr));
}

}  // namespace
