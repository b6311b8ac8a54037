// Accessories: password saves and text files, the cartridge save's import and clear (with a
// process killed mid-import), the Transfer Pak ports, the solar sensor, stylus and light gun.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "accessories.h"
#include "launcher_choices.h"
#include "launcher_model.h"
#include "psx_test_tempdir.h"

namespace {

// A file that cannot be opened reads as an empty string, so tests that care about the difference
// ask the file system as well.
std::string slurp(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces what the file held; binary mode keeps the bytes as given.
void put(const std::filesystem::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The info holds plain pointers to strings of the calling test. The tests declare it, and those
// strings, before the model, so they outlive it.
std::unique_ptr<LauncherModel> model(const ZorvekLauncherCGameInfo &info) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
}

TEST(Accessories, PasswordRecordInAMissingSave) {
    PsxTempDir dir;
    const std::string save = (dir.path() / "game.sav").string();
    ZorvekLauncherCGameInfo info{};
    info.password_save_path = save.c_str();
    // No save size is given in this test, and the file then comes out at 2048 bytes.
    info.password_record_offset = 100;
    auto m = model(info);
    launcher_model_password_commit(m.get(), "1111-1111-1111");
    std::string bytes = slurp(save);
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(bytes.substr(0, 100), std::string(100, '\0'));
    // The record starts at the offset: nine header bytes at 100 to 108, twelve digits at 109 to
    // 120, a check byte at 121, and zeros from 122 on. The length 9 is passed because the header
    // contains a zero byte, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(100, 9), std::string("JZRPASS\0\1", 9));
    // Digits are stored as their values, so a typed 1 is the byte 1 and not the character.
    EXPECT_EQ(bytes.substr(109, 12), std::string(12, '\1'));
    EXPECT_EQ(bytes.substr(122), std::string(2048 - 122, '\0'));
    EXPECT_STREQ(m->password_text, "1111-1111-1111");

    // A second commit rewrites the record in place and the file keeps its size.
    launcher_model_password_commit(m.get(), " 1234 5678\t8765\r\n");
    EXPECT_STREQ(m->password_text, "1234-5678-8765") << "blanks, tabs and line ends between digits";
    EXPECT_EQ(slurp(save).size(), 2048u);
}

TEST(Accessories, PasswordRefusalsAndBrokenRecords) {
    PsxTempDir dir;
    const std::string save = (dir.path() / "game.sav").string();
    ZorvekLauncherCGameInfo info{};
    info.password_save_path = save.c_str();
    info.password_save_size = 64;
    auto m = model(info);
    // In turn: the digit 9, dots as separators, eleven digits, thirteen digits, the digit 0, and
    // nothing. Digits run from 1 to 8 and there must be exactly twelve.
    for (const char *bad : {"1111-1111-1119", "1111.1111.1111", "11111111111", "1111111111111", "0111-1111-1111", ""}) {
        launcher_model_password_commit(m.get(), bad);
        // A refusal comes before any writing, so not even an empty save appears.
        EXPECT_FALSE(std::filesystem::exists(save)) << bad;
    }
    // Twelve digits without separators are accepted and shown in groups of four.
    launcher_model_password_commit(m.get(), "123456781234");
    EXPECT_STREQ(m->password_text, "1234-5678-1234");
    EXPECT_EQ(slurp(save).size(), 64u);
    std::string bytes = slurp(save);
    // The offset is 0 here, so the header takes bytes 0 to 8, the digits 9 to 20, and byte 21 is
    // the check. Flipping one bit is certain to change it.
    bytes[21] ^= 1;
    put(save, bytes);
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "") << "a changed check byte reads as no password";
}

TEST(Accessories, PasswordTextFile) {
    PsxTempDir dir;
    const std::string text = (dir.path() / "password.txt").string();
    ZorvekLauncherCGameInfo info{};
    info.password_text_path = text.c_str();
    auto m = model(info);
    // A text password is not held to the digit rules. The file gets a line end that the shown text
    // does not have.
    launcher_model_password_commit(m.get(), "ABCD EFGH");
    EXPECT_EQ(slurp(text), "ABCD EFGH\n");
    EXPECT_STREQ(m->password_text, "ABCD EFGH");
}

TEST(Accessories, SramImportKeepsABackupAndClearOfNothingMakesNothing) {
    PsxTempDir dir;
    const std::string save = (dir.path() / "cart.srm").string();
    ZorvekLauncherCGameInfo info{};
    info.save_path = save.c_str();
    auto m = model(info);
    // There is no save yet, so clearing has nothing to keep and must not make an empty backup.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));
    put(save, "old save");
    put(dir.path() / "new.srm", "new save");
    launcher_model_import_sram(m.get(), (dir.path() / "new.srm").string().c_str());
    EXPECT_EQ(slurp(save), "new save");
    EXPECT_EQ(slurp(save + ".bak"), "old save");
    launcher_model_import_sram(m.get(), (dir.path() / "missing.srm").string().c_str());
    EXPECT_EQ(slurp(save), "new save") << "an unreadable source changes nothing";
    // Clearing turns the save into the backup. There is one backup, so the older one is replaced.
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(std::filesystem::exists(save));
    EXPECT_EQ(slurp(save + ".bak"), "new save");
}

// A process importing two 2 MiB saves in turn is killed at a random moment: the save on disk
// is always one of them whole.
TEST(Accessories, SramImportSurvivesAKill) {
    PsxTempDir dir;
    const std::string save = (dir.path() / "cart.srm").string();
    // Both saves have the same size but no byte in common, so a cut or mixed file equals neither
    // of them.
    const std::string a(2 << 20, 'a'), b(2 << 20, 'b');
    put(dir.path() / "a.srm", a);
    put(dir.path() / "b.srm", b);
    // A whole save is in place before the first round, so a kill that comes before any import
    // finds one too.
    put(save, a);
    for (int round = 0; round < 5; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZorvekLauncherCGameInfo info{};
            info.save_path = save.c_str();
            LauncherModel m{};
            launcher_model_init(&m, nullptr, &info, nullptr);
            // The loop has no end and the child leaves it by the kill alone. Round 0 of the loop
            // takes b, so its first import already changes the file.
            for (int i = 0;; i++)
                launcher_model_import_sram(&m, (dir.path() / (i % 2 ? "a.srm" : "b.srm")).string().c_str());
        }
        // The delays are 20, 37, 54, 71 and 88 ms, which spreads the kills over different points
        // of an import.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 17 * round));
        kill(child, SIGKILL);
        int status;
        // Once the child is reaped nothing writes to the save any more, so the read below sees its
        // final state.
        waitpid(child, &status, 0);
        std::string now = slurp(save);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

// Leaves a 2 when it was given a save path and a 1 when it was not, so the test can tell which
// inspection came last.
int inspect_ok(const char *, const char *save, void *out, const ZorvekLauncherCGameInfo *) {
    static_cast<uint8_t *>(out)[0] = save ? 2 : 1;
    return 1;
}

TEST(Accessories, TransferPakPorts) {
    ZorvekLauncherCGameInfo info{};
    info.system_name = "NINTENDO 64";
    info.tpak_inspect = inspect_ok;
    auto m = model(info);
    m->player_count = 2;
    // Ports count from 0, so the count itself is the first number past the end. The two asserts
    // keep it between 1 and 3 before it is used as an index.
    int ports = launcher_model_pak_ports(m.get());
    ASSERT_GT(ports, 0);
    ASSERT_LT(ports, 4);
    launcher_model_set_tpak_rom(m.get(), ports, "beyond.gb");
    launcher_model_set_tpak_rom(m.get(), -1, "negative.gb");
    EXPECT_STREQ(m->settings.tpak_rom[ports], "");
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), ports), 0);

    launcher_model_set_tpak_rom(m.get(), 0, "cart.gb");
    EXPECT_EQ(m->tpak_inspected[0], 1);
    EXPECT_EQ(m->tpak_info[0][0], 1) << "no save path yet: inspected with null";
    // Setting the save inspects the cartridge again, now with a path.
    launcher_model_set_tpak_save(m.get(), 0, "cart.sav");
    EXPECT_EQ(m->tpak_info[0][0], 2);
    // The switch has a default, 0, which follows the cartridge, and -1 for turned off. Toggling
    // starts from what is in effect: the default counts as on here, so the result is -1.
    m->settings.tpak_enabled[0] = 0;
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1) << "a cartridge with the default switch is on";
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.tpak_enabled[0], -1);
    // Clearing goes back to the default and not to off, so a cartridge chosen later is on again.
    launcher_model_clear_tpak(m.get(), 0);
    EXPECT_EQ(m->tpak_inspected[0], 0);
    EXPECT_EQ(m->settings.tpak_enabled[0], 0);
    EXPECT_STREQ(m->settings.tpak_save[0], "");
}

TEST(Accessories, SolarStylusMsuAndLightGun) {
    ZorvekLauncherCGameInfo info{};
    info.solar_offered = info.virtual_stylus_offered = info.msu1_offered = info.zapper_offered = 1;
    info.binds_in_settings = 1;
    auto m = model(info);
    launcher_model_set_solar_zip(m.get(), "  12345\t");
    EXPECT_STREQ(m->settings.solar_zip, "12345");
    // Blanks at the ends go first, then the text is cut to seven characters.
    launcher_model_set_solar_country(m.get(), " GBR-LONG-NAME ");
    EXPECT_STREQ(m->settings.solar_country, "GBR-LON");
    // Values outside 300 to 1200 are moved to the nearer limit and not refused.
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_EQ(m->settings.solar_full_sun, 1200);
    launcher_model_set_solar_full_sun(m.get(), 10);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    launcher_model_set_solar_manual_step(m.get(), 9);
    EXPECT_EQ(m->settings.solar_manual_step, 8);
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_EQ(m->settings.solar_source, 1);

    // Again 0 is a default, here read as on. The first toggle therefore gives -1 and the second an
    // explicit 1, not the default again.
    m->settings.virtual_stylus = 0;
    EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 1);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, -1);
    EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 0);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, 1);
    launcher_model_set_msu1_dir(m.get(), "/music/msu");
    EXPECT_STREQ(m->settings.msu1_dir, "/music/msu");
    int msu = m->settings.msu1;
    launcher_model_toggle_msu1(m.get());
    EXPECT_EQ(m->settings.msu1, !msu);

    m->zapper_mouse_on = 1;
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_EQ(m->settings.zapper_mouse, -1);
    launcher_model_toggle_zapper_crosshair(m.get());
    // The expected value is taken from the model after the toggle, so the test does not depend on
    // how the crosshair starts out.
    EXPECT_EQ(m->settings.zapper_crosshair, m->zapper_crosshair_on ? 1 : -1);

    // A second model with nothing offered: the same calls must leave its settings alone.
    ZorvekLauncherCGameInfo psx{};
    auto p = model(psx);
    launcher_model_set_solar_zip(p.get(), "999");
    EXPECT_STREQ(p->settings.solar_zip, "") << "nothing without the offer";
    int before = p->settings.virtual_stylus;
    launcher_model_toggle_virtual_stylus(p.get());
    EXPECT_EQ(p->settings.virtual_stylus, before);
    // A null model is ignored by the toggle and answers 0 to the question.
    launcher_model_toggle_zapper_mouse(nullptr);
    EXPECT_EQ(launcher_model_tpak_enabled(nullptr, 0), 0);
}

}  // namespace
