// Mods as a player's start runs them: a mods root of packages (a main_exe patch, a disc
// overlay checked against the stock bytes, the VBlank plug-in module, and a broken manifest)
// beside the mods_run guest program and an ISO image made by genisoimage, run by psxrun with
// --mods-root and by a copy of psxzorvek with its "mods" folder. The program sees the patched
// word, the overlaid bytes and the plug-in's VBlank count, and the plan's fingerprint is the one
// the package store resolves for the same root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "kit_abi.h"
#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "mod_plugin_registry.h"
#include "mods_game.h"
#include "mods_run.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;
using namespace PSXZorvekV4;

namespace {

const std::string kGuest = PSX_GUEST_DIR;
const std::string kVblankPlugins = std::string(PSX_TEST_PLUGINS) + "/vblank";
// A 12-byte header, with the magic at 0 and the status at 4, then one 32-bit word per result:
// result i starts at byte 12 + 4 * i.
constexpr size_t kResultBytes = 12 + 4 * MODS_RUN_RESULTS;

// Lowest byte first, the order in which the little-endian guest holds a word in RAM: 0xC0DE0042
// becomes "42 00 de c0".
std::string hex_le(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x %02x %02x %02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

// The address comes from the guest's own toml, so the patch follows the program when it is
// rebuilt. 0 means that the key was not found, and SetUp stops on it.
uint32_t word_address() {
    std::smatch m;
    // Kept in a named string because the match holds iterators into it, which m[1].str() reads
    // after the search.
    const std::string toml = psx_test_read_file(kGuest + "/mods_run.toml");
    if (!std::regex_search(toml, m, std::regex("word = \"(0x[0-9A-Fa-f]+)\""))) return 0;
    return (uint32_t)std::stoul(m[1].str(), nullptr, 16);
}

// Gives 0 when fewer than four bytes are left at the position, so the empty or short dump of a
// failed run is not read past its end. The casts come before the shifts to keep the top byte out
// of a signed int.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b.size() < at + 4 ? 0 : (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Gives a test its own temporary directory with a newly made disc image and the mods root written
// for it. The image has to come first: the overlay's manifest holds its hash and an offset found
// in it.
class ModsRun : public ::testing::Test {
protected:
    PsxTempDir dir;
    fs::path disc;
    uint64_t a_offset = 0;  // DATA/A.BIN's first byte in user-data space

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // usable word address, disc and offset.
        ASSERT_NE(word_address(), 0u);
        // The mark counts as nine bytes here, which fills the file up to one 2048-byte sector; the
        // overlay starts right behind the mark, on the first 'a'.
        const std::string a = std::string(MODS_RUN_FILE_MARK) + std::string(2048 - 9, 'a');
        disc = disc_make_iso_files(dir.path(), "game.iso", {{"DATA/A.BIN", a}, {"SYSTEM.CNF", disc_system_cnf()}});
        ASSERT_FALSE(disc.empty()) << "genisoimage missing";
        const std::string image = psx_test_read_file(disc);
        // The image has plain 2048-byte sectors, so a position in the file is also an offset in
        // user data. The first hit is taken, so the mark must not occur earlier in the image.
        a_offset = image.find(MODS_RUN_FILE_MARK);
        ASSERT_NE(a_offset, std::string::npos);
        write_packages("mods");
    }

    // `stock`: the bytes the overlay expects to replace (A.BIN holds "aaa" there).
    void write_packages(const std::string &root, const std::string &stock_bytes = "aaa") {
        // The patch names both the bytes it expects and the ones it writes, each through hex_le,
        // so that they compare with guest RAM in memory order.
        const std::string body_exe = mod_test_feature("word", true) + "\n[[patch]]\nfeature = \"word\"\ntarget = "
                                     "\"main_exe\"\naddress = " + std::to_string(word_address()) + "\nexpected = \"" +
                                     hex_le(MODS_RUN_STOCK) + "\"\nreplace = \"" + hex_le(0xC0DE0042) + "\"\n";
        write_package_body(dir, root + "/installed/exe-patch/1.0.0", "exe-patch", "1.0.0", body_exe);
        // The overlay's bytes and the stock range are written before the manifest, because the
        // manifest carries the hashes of both files. The stock file lies outside the package and
        // serves only to be hashed.
        dir.write(root + "/installed/disc-overlay/1.0.0/ovl.bin", "OVL");
        const fs::path stock = dir.write("stock-range.bin", stock_bytes);
        // The target accepts any game id but only the disc with this hash. With a_offset at 51200,
        // for example, the overlay would start at 51209 and replace three bytes.
        const std::string ovl = "format_version = 11\nid = \"disc-overlay\"\nversion = \"1.0.0\"\nname = \"Overlay\"\n"
                                "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + mod_test_sha256_of_file(disc) + "\"\n" +
                                mod_test_feature("ovl", true) + "\n[[overlay]]\nfeature = \"ovl\"\ntarget = \"disc_user\"\n"
                                "offset = " + std::to_string(a_offset + 9) + "\nfile = \"ovl.bin\"\nsha256 = \"" +
                                mod_test_sha256_of_file(dir.path() / root / "installed/disc-overlay/1.0.0/ovl.bin") +
                                "\"\nexpected_sha256 = \"" + mod_test_sha256_of_file(stock) + "\"\n";
        dir.write(root + "/installed/disc-overlay/1.0.0/manifest.toml", ovl);
        write_package_body(dir, root + "/installed/vblank-probe/1.0.0", "vblank-probe", "1.0.0",
                           mod_test_feature("probe", true) + "\n[[plugin]]\nfeature = \"probe\"\nid = \"zorvek-vblank\"\n");
        // Cut off after the equals sign, so it is not valid TOML. The other packages must still
        // load beside it: expected_fingerprint wants scan to succeed, and expect_lines looks for
        // the message that names this file.
        dir.write(root + "/installed/broken/1.0.0/manifest.toml", "format_version = 11\nid = \"broken\"\nversion = ");
    }

    // What the store resolves for the root, as the runtime's commit does.
    std::string expected_fingerprint(const fs::path &root, const std::string &game_id, const fs::path &exe) {
        (void)psx_mod_register_activation_plugin("zorvek-vblank", [] {});
        // The order is scan, saved state, then resolve. The callers do this before they start the
        // child, so the fingerprint does not depend on anything the run writes.
        ModPackageManager store(root);
        EXPECT_TRUE(store.scan(nullptr));
        EXPECT_TRUE(store.load_state(nullptr));
        const ModResolution plan =
            store.resolve(game_id, mod_test_sha256_of_file(exe), mod_test_sha256_of_file(disc), false);
        // EXPECT and not ASSERT, since gtest's fatal checks can only be used in functions that
        // return void; the caller checks the fingerprint's length itself.
        EXPECT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
        return plan.fingerprint;
    }

    void expect_results(const std::vector<uint8_t> &r) {
        // Without the magic the other words mean nothing, so the check is fatal, but it leaves
        // only this helper and the calling test goes on.
        ASSERT_EQ(le32(r, 0), KIT_RESULT_MAGIC);
        EXPECT_EQ(le32(r, 4), (uint32_t)KIT_RESULT_PASS);
        EXPECT_EQ(le32(r, 12 + 4 * MODS_RUN_R_WORD), 0xC0DE0042u) << "the main_exe patch went in at the entry";
        EXPECT_EQ(le32(r, 12 + 4 * MODS_RUN_R_FOUND), 1u);
        // Read as a little-endian word this is 0x4C564F41. The 'A' in front is a byte the overlay
        // leaves alone, which shows that it does not start too early.
        EXPECT_EQ(le32(r, 12 + 4 * MODS_RUN_R_BYTES), (uint32_t)('A' | 'O' << 8 | 'V' << 16 | 'L' << 24))
            << "the overlay covers bytes 9..11 of A.BIN";
        // A lower bound, as the plug-in may count more VBlanks than the program waits for.
        EXPECT_GE(le32(r, 12 + 4 * MODS_RUN_R_VBLANKS), (uint32_t)MODS_RUN_WAIT_VBLANKS);
    }
};

void expect_lines(const PsxRunOutput &r, const std::string &fp) {
    EXPECT_NE(r.err.find("psxzorvek: mod manifest ignored: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("broken/1.0.0/manifest.toml"), std::string::npos) << r.err;
    // The newline is part of the search, so the line must end with the fingerprint.
    EXPECT_NE(r.out.find("psxzorvek: applied mod plan " + fp + "\n"), std::string::npos) << r.out << r.err;
}

TEST_F(ModsRun, PsxrunRunsThePlayersModsFromTheRoot) {
    const fs::path exe = kGuest + "/mods_run.exe";
    const std::string fp = expected_fingerprint(dir.path() / "mods", "MODS-RUN", exe);
    ASSERT_EQ(fp.size(), 64u);
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--mods-root", (dir.path() / "mods").string(), "--mod-plugins", kVblankPlugins, "--disc",
                     disc.string(), "--exe", exe.string(), "--game-toml", kGuest + "/mods_run.toml", "--frames", "600",
                     "--ram", psx_test_ram_arg(KIT_RESULT_ADDR, kResultBytes)});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_lines(r, fp);
    expect_results(psx_test_ram_dump(r.out, KIT_RESULT_ADDR, kResultBytes));
    EXPECT_TRUE(fs::exists(dir.path() / "mods" / "state.toml")) << "the launch commit saves the selections";
}

TEST_F(ModsRun, AModThatDoesNotMatchTheStockDiscRefusesTheStart) {
    // Writes the same root again with another stock hash. The disc still holds "aaa" at the offset
    // while the manifest now expects "bbb", so only the overlay's range check can refuse.
    write_packages("mods", "bbb");
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--mods-root", (dir.path() / "mods").string(), "--mod-plugins", kVblankPlugins, "--disc",
                     disc.string(), "--exe", kGuest + "/mods_run.exe", "--game-toml", kGuest + "/mods_run.toml",
                     "--frames", "600"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot launch with selected mods: disc-overlay/ovl: stock overlay range checksum failed"),
              std::string::npos)
        << r.err;
    // A refused start must not save any selections.
    EXPECT_FALSE(fs::exists(dir.path() / "mods" / "state.toml"));
}

TEST_F(ModsRun, PsxzorvekRunsTheModsBesideItsExecutable) {
    // The executable is copied next to the "mods" folder that SetUp wrote, and game.toml and
    // mods_run.exe join it below. The command line therefore names neither a mods root nor a game
    // executable.
    const fs::path exe = dir.path() / "psxzorvek";
    fs::copy_file(PSXZORVEK_BIN, exe);
    fs::create_directories(dir.path() / "state");
    const std::string toml = psx_test_read_file(kGuest + "/mods_run.toml");
    dir.write("game.toml", toml);
    const fs::path game_exe = dir.write("mods_run.exe", psx_test_read_file(kGuest + "/mods_run.exe"));
    const std::string fp = expected_fingerprint(dir.path() / "mods", "MODS-RUN", game_exe);
    // The child inherits these variables from the test process. They are removed right after the
    // run and before the first ASSERT, which could otherwise return early and leave them set for
    // later tests.
    setenv("PSX_STATE_DIR", (dir.path() / "state").c_str(), 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    // Turning the fast unwinder off gives LeakSanitizer fuller stacks, so that suppressions can
    // match frames inside system libraries.
    setenv("LSAN_OPTIONS", "suppressions=" PSX_LSAN_SYSTEM_SUPP ":fast_unwind_on_malloc=0", 1);
    const PsxRunOutput r = psx_test_psxrun(exe.string(), {"--headless", "--bios", kGuest + "/mods_run.rom", "--disc",
                                                         disc.string(), "--mod-plugins", kVblankPlugins});
    unsetenv("PSX_STATE_DIR");
    unsetenv("SDL_AUDIO_DRIVER");
    unsetenv("LSAN_OPTIONS");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_lines(r, fp);
    // The result block as the program prints it: the patched word, found, the overlaid bytes.
    EXPECT_NE(r.out.find("mods_run: c0de0042\nmods_run: 00000001\nmods_run: 4c564f41\nmods_run: "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("mods_run done"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The mods_ram program's result block: four read-backs and the size it saw.
constexpr size_t kRamResultBytes = 12 + 4 * 5;

uint32_t ram_seen(const fs::path &mods) {
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--mods-root", mods.string(), "--exe", kGuest + "/mods_ram.exe", "--game-toml",
                     kGuest + "/mods_ram.toml", "--frames", "120", "--ram", psx_test_ram_arg(KIT_RESULT_ADDR, kRamResultBytes)});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> block = psx_test_ram_dump(r.out, KIT_RESULT_ADDR, kRamResultBytes);
    EXPECT_EQ(le32(block, 0), KIT_RESULT_MAGIC) << r.out << r.err;
    // The size is the last of the five results, at byte 28 of the 32-byte block.
    return le32(block, 12 + 4 * 4);
}

// The game's frame-rate plug-in in a run: the layout byte the game stores, and its frame
// function called from the main loop's place (its entry hook runs and the function goes on).
PsxRunOutput game_run(const fs::path &mods, bool force_wide, bool offline_probe = false) {
    constexpr size_t kBytes = 12 + 4 * MODS_GAME_RESULTS;
    // Both switches reach the child through the environment and are cleared after the run, so one
    // run's setting does not carry over to the next. Unsetting a name that was not set does no
    // harm.
    if (force_wide) setenv("SK_FORCE_WIDE", "", 1);
    if (offline_probe) setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1);
    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--mods-root", mods.string(), "--exe", kGuest + "/mods_game.exe", "--game-toml",
                     kGuest + "/mods_game.toml", "--frames", "120", "--ram", psx_test_ram_arg(KIT_RESULT_ADDR, kBytes)});
    unsetenv("SK_FORCE_WIDE");
    unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
    return r;
}

uint32_t game_result(const PsxRunOutput &r, int index) {
    const std::vector<uint8_t> block = psx_test_ram_dump(r.out, KIT_RESULT_ADDR, 12 + 4 * MODS_GAME_RESULTS);
    EXPECT_EQ(le32(block, 0), KIT_RESULT_MAGIC) << r.out << r.err;
    return le32(block, 12 + 4 * index);
}

}  // namespace

TEST(ModsRam, TheBuiltInEightMebibytePackageGivesTheProgramEightMebibytesOfRam) {
    PsxTempDir dir;
    write_package_body(dir, "mods/installed/psx.8mb-ram/1.0.0", "psx.8mb-ram", "1.0.0",
                       mod_test_feature("ram", true) + "\n[[plugin]]\nfeature = \"ram\"\nid = \"psx.8mb-ram\"\n");
    // No state file has been written yet, so the feature runs as its manifest has it. The one
    // written below must come after this run, as a launch can save its own.
    EXPECT_EQ(ram_seen(dir.path() / "mods"), 8u * 1024 * 1024);
    // Switched off, the console's own 2 MiB.
    dir.write("mods/state.toml", "format_version = 2\n\n[[feature]]\npackage_id = \"psx.8mb-ram\"\nid = \"ram\"\n"
                                 "enabled = false\n");
    EXPECT_EQ(ram_seen(dir.path() / "mods"), 2u * 1024 * 1024);
}

TEST(ModsGame, TheFrameRatePlugInActsOnTheGamesCodeWhenItsPackageIsOn) {
    PsxTempDir dir;
    write_package_body(dir, "mods/installed/sk.frame-rate/1.0.0", "sk.frame-rate", "1.0.0",
                       mod_test_feature("rate", true) + "\n[[plugin]]\nfeature = \"rate\"\nid = \"sk.frame-rate\"\n");
    const fs::path mods = dir.path() / "mods";
    // Three runs separate the causes: package on with the switch gives layout 0, while the package
    // without the switch and the switch without the package both leave the game's 7.
    const PsxRunOutput wide = game_run(mods, true);
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(game_result(wide, MODS_GAME_R_LAYOUT), 0u) << "forced wide before the store";
    EXPECT_EQ(game_result(wide, MODS_GAME_R_FRAMES), (uint32_t)MODS_GAME_FRAMES);
    EXPECT_EQ(game_result(game_run(mods, false), MODS_GAME_R_LAYOUT), 7u) << "the switch unset";
    dir.write("mods/state.toml", "format_version = 2\n\n[[feature]]\npackage_id = \"sk.frame-rate\"\nid = \"rate\"\n"
                                 "enabled = false\n");
    const PsxRunOutput off = game_run(mods, true);
    EXPECT_EQ(game_result(off, MODS_GAME_R_LAYOUT), 7u) << "the package off";
    // 3 is the camera value with the own-view hooks idle; the offline probe in the next test turns
    // it into 2.
    EXPECT_EQ(game_result(off, MODS_GAME_R_CAMERA), 3u) << "no netplay session";
}

// The own-view hooks are part of every run: outside netplay only the offline probe runs them.
TEST(ModsGame, TheOwnViewHooksCentreTheCameraUnderTheOfflineProbe) {
    PsxTempDir dir;
    // No package is written to this root, so the camera change cannot come from a mod, and the
    // layout keeps the game's 7.
    const PsxRunOutput probe = game_run(dir.path() / "mods", false, true);
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(game_result(probe, MODS_GAME_R_CAMERA), 2u);
    EXPECT_EQ(game_result(probe, MODS_GAME_R_LAYOUT), 7u);
}
