// The program as players and scripts run it: a copy of psxzorvek in a temporary package folder
// (its runtime files are found beside the executable), with the kit's sample ROM and disc.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crc32.h"
#include "disc_fixtures.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

const char kSampleLine[] = "checksum crc=ed867ed0 sum=59536000";

std::string title_toml(const std::string &serial, const std::string &extra = "") {
    return "[game]\nname = \"Sample\"\nid = \"" + serial +
           "\"\nexe = \"sample.exe\"\nload_address = \"0x80010000\"\ntext_size = \"0x800\"\n"
           "stack_base = \"0x801FFFF0\"\n" + extra + "\n[recompiler]\nseeds = \"seeds.txt\"\n";
}

// The sample's disc: SYSTEM.CNF naming serial's boot file, and the sample EXE.
std::string sample_iso(const fs::path &dir, const std::string &serial) {
    std::string boot = serial.substr(0, 4) + "_" + serial.substr(5, 3) + "." + serial.substr(8);
    const std::string exe = psx_test_read_file(PSX_GUEST_DIR "/checksum.exe");
    const fs::path iso = disc_make_iso_files(
        dir, "sample.iso",
        {{"SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}, {boot, exe}});
    return iso.string();
}

class Package {
public:
    Package() {
        m_exe = m_dir.path() / "psxzorvek";
        fs::copy_file(PSXZORVEK_BIN, m_exe);
    }
    const fs::path &dir() const { return m_dir.path(); }
    fs::path write(const std::string &rel, const std::string &bytes) const { return m_dir.write(rel, bytes); }
    PsxRunOutput run(const std::vector<std::string> &args) const { return psx_test_psxrun(m_exe.string(), args); }
    std::string rom() const { return PSX_GUEST_DIR "/checksum.rom"; }

private:
    PsxTempDir m_dir;
    fs::path m_exe;
};

TEST(StartupProgram, HeadlessRunOfTheSampleRom) {
    Package pkg;
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("psxzorvek: main() entered\npsxzorvek: execution=ENHANCED identity=", 0), 0u) << r.err;
    const size_t at = r.err.find("identity=") + 9;
    const std::string identity = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_EQ(identity.size(), 64u);
    EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string::npos) << identity;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("psxzorvek runtime: execution completed, PC=0x"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("loaded game config"), std::string::npos) << "no game.toml in the package";
}

TEST(StartupProgram, TitleConfigurationFindsItsDiscAndTheDriveBootsIt) {
    Package pkg;
    pkg.write("game.toml", title_toml("ZKRN-99001"));
    pkg.write("sample.exe", psx_test_read_file(PSX_GUEST_DIR "/checksum.exe"));
    fs::create_directories(pkg.dir() / "disc");
    ASSERT_FALSE(sample_iso(pkg.dir() / "disc", "ZKRN-99001").empty()) << "genisoimage missing";
    // The kit's boot ROM without an embedded program: the sample comes from the mounted disc.
    PsxRunOutput r = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("psxzorvek: loaded game config " + (pkg.dir() / "game.toml").string() + " (Sample, ZKRN-99001)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("psxzorvek: adopted disc image " + (pkg.dir() / "disc" / "sample.iso").string() + " (ZKRN-99001)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos) << r.out;
}

// How often a run of the package opens the disc image, counted by strace's log of every open.
class DiscOpens : public ::testing::TestWithParam<bool> {};

TEST_P(DiscOpens, AStartOpensItsDiscImageOnce) {
    const bool named = GetParam();
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (tools/setup.sh installs it)";
    Package pkg;
    pkg.write("game.toml", title_toml("ZKRN-99001"));
    pkg.write("sample.exe", psx_test_read_file(PSX_GUEST_DIR "/checksum.exe"));
    fs::create_directories(pkg.dir() / "disc");
    const std::string iso = sample_iso(pkg.dir() / "disc", "ZKRN-99001");
    ASSERT_FALSE(iso.empty()) << "genisoimage missing";
    const fs::path log = pkg.dir() / "opens.txt";
    std::vector<std::string> args = {"-f", "-qq", "-e", "trace=openat", "-o", log.string(),
                                     (pkg.dir() / "psxzorvek").string(), "--headless", "--bios",
                                     PSX_GUEST_DIR "/bootrom.bin"};
    if (named) args.insert(args.end(), {"--disc", iso});
    PsxRunOutput r = psx_test_psxrun("/usr/bin/strace", args);
    if (r.status != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos) << r.out;
    // Looked for (when not named), identified, hashed for the mods and mounted from one open.
    const std::string text = psx_test_read_file(log.string());
    int opens = 0;
    for (size_t at = text.find("sample.iso\""); at != std::string::npos; at = text.find("sample.iso\"", at + 1)) opens++;
    EXPECT_EQ(opens, 1) << text;
}

INSTANTIATE_TEST_SUITE_P(Starts, DiscOpens, ::testing::Bool(),
                         [](const auto &i) { return std::string(i.param ? "Named" : "Adopted"); });

// A CHD made from the 2048-byte ISO boots like the ISO (its fingerprint reads the cooked sectors).
TEST(StartupProgram, AChdOfTheIsoBoots) {
    Package pkg;
    pkg.write("game.toml", title_toml("ZKRN-99001"));
    pkg.write("sample.exe", psx_test_read_file(PSX_GUEST_DIR "/checksum.exe"));
    const std::string iso = sample_iso(pkg.dir(), "ZKRN-99001");
    ASSERT_FALSE(iso.empty()) << "genisoimage missing";
    const fs::path chd = disc_make_chd(iso, "cdzl");
    ASSERT_FALSE(chd.empty()) << "chdman refused the ISO";
    PsxRunOutput r = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin", "--disc", chd.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos) << r.out << r.err;
}

struct FatalCase {
    const char *name;
    const char *game_toml;  // null: none
    std::vector<std::string> args;
    const char *line;  // expected on standard error
};

class StartupFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartupFatal, EndsWithItsLineAndStatusOne) {
    const FatalCase &c = GetParam();
    Package pkg;
    pkg.write("not_a_folder", "x");
    pkg.write("lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    if (c.game_toml) pkg.write("game.toml", c.game_toml);
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(a == "ROM" ? pkg.rom() : a.rfind("PKG/", 0) == 0 ? (pkg.dir() / a.substr(4)).string() : a);
    PsxRunOutput r = pkg.run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kSampleLine), std::string::npos);
}

const std::string kTitle = title_toml("ZKRN-99001");

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFatal,
    ::testing::Values(FatalCase{"broken_game_toml", "[game\n", {"--headless", "--bios", "ROM"},
                                "psxzorvek: failed to load --game "},
                      FatalCase{"memcard_dir_not_creatable", nullptr,
                                {"--headless", "--bios", "ROM", "--memcard-dir", "not_a_folder/cards"},
                                "psxzorvek: cannot create --memcard-dir "},
                      FatalCase{"title_without_disc", kTitle.c_str(), {"--headless", "--bios", "ROM"},
                                "psxzorvek: no disc image selected; exiting.\n"},
                      FatalCase{"netplay_asked_without_a_disc", nullptr, {"--headless", "--bios", "ROM", "--netplay"},
                                "psxzorvek: netplay refused — no verified disc TOC fingerprint"},
                      FatalCase{"relative_game_not_found", nullptr, {"--headless", "--game", "missing.toml"},
                                "psxzorvek: failed to load --game missing.toml: "},
                      FatalCase{"named_cue_missing", nullptr, {"--headless", "--bios", "ROM", "--disc", "PKG/nope.cue"},
                                "nope.cue cannot be played; exiting.\n"},
                      FatalCase{"named_cue_without_its_bin", nullptr,
                                {"--headless", "--bios", "ROM", "--disc", "PKG/lost.cue"},
                                "lost.cue cannot be played; exiting.\n"},
                      FatalCase{"named_cue_missing_with_a_title", kTitle.c_str(),
                                {"--headless", "--bios", "ROM", "--disc", "PKG/nope.cue"},
                                "nope.cue cannot be played; exiting.\n"}),
    [](const ::testing::TestParamInfo<FatalCase> &i) { return std::string(i.param.name); });

// An outside launcher's question: the answer beside it is JSON, and the program exits 0.
TEST(StartupProgram, NetplayQueryWritesItsAnswerBesideTheQuestion) {
    Package pkg;
    const fs::path q = pkg.write("q.json", R"({"handoff_query":"identity"})");
    PsxRunOutput r = pkg.run({"--netplay-query", q.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string answer = psx_test_read_file(q.string() + ".answer");
    EXPECT_EQ(answer.rfind(R"({"v":1,"engine":"psxzorvek","handoff":1,"join_fields":{"disc_fp":)", 0), 0u) << answer;
    PsxRunOutput tool = psx_test_psxrun("/usr/bin/python3", {"-m", "json.tool", q.string() + ".answer"});
    EXPECT_EQ(tool.status, 0) << tool.err << answer;
    EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << "no session";
}

// An answer that cannot be written is status 1 and leaves no file.
TEST(StartupProgram, NetplayQueryIntoAFolderThatCannotHoldItFails) {
    Package pkg;
    pkg.write("not_a_folder", "x");
    PsxRunOutput r = pkg.run({"--netplay-query", (pkg.dir() / "not_a_folder" / "q.json").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("psxzorvek: --netplay-query: cannot write "), std::string::npos) << r.err;
    EXPECT_EQ(psx_test_read_file((pkg.dir() / "not_a_folder").string()), "x");
}

TEST(StartupProgram, HelpPrintsTheOptionsAndStartsNothing) {
    Package pkg;
    PsxRunOutput r = pkg.run({"--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: psxzorvek [options] [BIOS]\n", 0), 0u) << r.out;
    for (const char *option : {"--disc IMAGE", "--bios FILE", "--headless", "--hidden-window", "--renderer NAME"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(r.out.find("loading BIOS"), std::string::npos) << "no session";
}

// A disc image given where the BIOS goes is named for what it is, with the file's own CRC.
TEST(StartupProgram, ADiscImageGivenAsTheBiosIsNamedWithItsCrc) {
    Package pkg;
    const std::string iso = sample_iso(pkg.dir(), "ZKRN-99001");
    ASSERT_FALSE(iso.empty()) << "genisoimage missing";
    const std::string bytes = psx_test_read_file(iso);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", crc32_compute(bytes.data(), bytes.size()));
    PsxRunOutput r = pkg.run({"--headless", iso});
    EXPECT_NE(r.err.find(iso + " looks like a disc image: use --disc " + iso + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(" + std::to_string(bytes.size()) + " bytes, CRC32 " + crc + ")"), std::string::npos)
        << r.err;
}

// With no BIOS file anywhere the built-in kernel boots: here without a disc it says so.
TEST(StartupProgram, NoBiosAnywhereBootsTheBuiltInKernel) {
    Package pkg;
    PsxRunOutput r = pkg.run({"--headless"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("psxzorvek: BIOS: the built-in kernel (no retail BIOS chosen)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("psxzorvek runtime: loading BIOS from (built-in kernel)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kernel: no disc in the drive\n"), std::string::npos) << r.out;
}

// A title that allows no built-in BIOS asks for a retail one; headless it cannot ask.
TEST(StartupProgram, ATitleWantingARetailBiosWithoutOneStops) {
    Package pkg;
    pkg.write("game.toml", title_toml("ZKRN-99001", "\n[runtime]\nopenbios = false\n"));
    pkg.write("sample.exe", psx_test_read_file(PSX_GUEST_DIR "/checksum.exe"));
    fs::create_directories(pkg.dir() / "disc");
    ASSERT_FALSE(sample_iso(pkg.dir() / "disc", "ZKRN-99001").empty()) << "genisoimage missing";
    PsxRunOutput r = pkg.run({"--headless"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Supply it on the command line:  --bios <path>"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("psxzorvek: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kSampleLine), std::string::npos);
}

TEST(StartupProgram, LauncherDiscCheckAcceptsOnlyTheTitlesDisc) {
    Package pkg;
    const std::string iso = sample_iso(pkg.dir(), "ZKRN-99001");
    ASSERT_FALSE(iso.empty()) << "genisoimage missing";
    const fs::path cfg = pkg.write("game.toml", title_toml("ZKRN-99001"));
    PsxRunOutput same = pkg.run({"--launcher-disc-check", "--disc", iso});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("launcher-disc-check expected=ZKRN-99001 serial=ZKRN-99001 verdict=1 iso=1 handoff=0 "
                            "crc_required=0 config=" + cfg.string() + "\n"),
              std::string::npos)
        << same.out;

    pkg.write("game.toml", title_toml("ZKRN-11111"));
    PsxRunOutput other = pkg.run({"--launcher-disc-check", "--disc", iso});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.out.find("launcher-disc-check expected=ZKRN-11111 serial=ZKRN-99001 verdict="), std::string::npos)
        << other.out;
}

TEST(StartupProgram, DiscCheckWaitsForTheStartupWorker) {
    Package pkg;
    const std::string iso = sample_iso(pkg.dir(), "ZKRN-99001");
    ASSERT_FALSE(iso.empty()) << "genisoimage missing";
    pkg.write("game.toml", title_toml("ZKRN-99001", "\n[runtime]\noverlay_cache = true\n"));
    PsxRunOutput r = pkg.run({"--launcher-disc-check", "--disc", iso});
    EXPECT_EQ(r.status, 0) << r.err;  // a joinable worker left behind would abort the process
}

// The program's own plug-ins and the game's, registered in every run.
const char *const kBuiltinPlugins[] = {"psx.8mb-ram",      "psx.bezel",         "psx.cd-speed",
                                       "psx.crt-filter",   "psx.debug-server",  "psx.enhanced-audio",
                                       "psx.fast-loading", "psx.hd-textures",   "psx.image-filtering",
                                       "psx.internal-resolution", "psx.pgxp", "psx.rewind", "sk.frame-rate"};

std::string builtins_undeclared() {
    std::string lines;
    for (const char *id : kBuiltinPlugins) lines += std::string("  UNDECLARED (can never run): ") + id + "\n";
    return lines;
}

std::string plugin_manifest(const std::string &id, const std::string &plugin) {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Audited\"\n\n[[target]]\n"
           "game_id = \"*\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[plugin]]\nfeature = \"main\"\n"
           "id = \"" + plugin + "\"\n";
}

// One package declaring every built-in plug-in, each under a feature of its own.
std::string builtins_manifest() {
    std::string text = "format_version = 11\nid = \"builtins\"\nversion = \"1.0.0\"\nname = \"Built-ins\"\n\n"
                       "[[target]]\ngame_id = \"*\"\n";
    int n = 0;
    for (const char *id : kBuiltinPlugins) {
        const std::string feature = "f" + std::to_string(n++);
        text += "\n[[feature]]\nid = \"" + feature + "\"\nname = \"F\"\n\n[[plugin]]\nfeature = \"" + feature +
                "\"\nid = \"" + id + "\"\n";
    }
    return text;
}

TEST(StartupProgram, PluginAuditIsAnsweredBeforeEveryOtherOption) {
    Package pkg;
    PsxRunOutput r = pkg.run({"--launcher-disc-check", "--audit-mod-plugins", "a.json", "--headless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("mod plugin audit: 0 manifest(s), 0 declared id(s), 13 registered id(s)\n"
                         "  manifest error: a.json: not a directory\n" +
                         builtins_undeclared() + "mod plugin audit: FAIL\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("launcher-disc-check"), std::string::npos);

    // A root that declares none: each built-in plug-in can never run.
    PsxTempDir empty;
    PsxRunOutput none = pkg.run({"--audit-mod-plugins", empty.path().string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "mod plugin audit: 0 manifest(s), 0 declared id(s), 13 registered id(s)\n" +
                            builtins_undeclared() + "mod plugin audit: FAIL\n");
    empty.write("builtins/manifest.toml", builtins_manifest());
    PsxRunOutput all = pkg.run({"--audit-mod-plugins", empty.path().string()});
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(all.out, "mod plugin audit: 1 manifest(s), 13 declared id(s), 13 registered id(s)\nmod plugin audit: PASS\n");
}

TEST(StartupProgram, PluginAuditWalksItsRootsToTheEnd) {
    Package pkg;
    PsxTempDir roots;
    roots.write("good/installed/deep/1.0.0/manifest.toml", plugin_manifest("deep", "clock.plug"));
    roots.write("good/shipped/manifest.toml", plugin_manifest("shipped", "clock.plug"));
    roots.write("good/builtins/manifest.toml", builtins_manifest());
    fs::create_directory_symlink(roots.path() / "good", roots.path() / "good/installed/loop");
    const fs::path bad = roots.write("bad/manifest.toml", "format_version = 11\n");
    const fs::path file = roots.write("file.txt", "not a folder");
    const std::string good = (roots.path() / "good").string();

    PsxRunOutput pass = pkg.run({"--audit-mod-plugins", good, "--headless"});
    EXPECT_EQ(pass.status, 0) << pass.out;
    EXPECT_EQ(pass.out, "mod plugin audit: 3 manifest(s), 14 declared id(s), 13 registered id(s)\nmod plugin audit: PASS\n");

    PsxRunOutput fail = pkg.run({"--audit-mod-plugins", good, (roots.path() / "bad").string(), file.string()});
    EXPECT_EQ(fail.status, 1);
    const std::string head = "mod plugin audit: 3 manifest(s), 14 declared id(s), 13 registered id(s)\n"
                             "  manifest error: " + bad.string() + ": " + bad.string() + ": ";
    EXPECT_EQ(fail.out.rfind(head, 0), 0u) << fail.out;
    const std::string tail = "\n  manifest error: " + file.string() + ": not a directory\nmod plugin audit: FAIL\n";
    ASSERT_GE(fail.out.size(), tail.size());
    EXPECT_EQ(fail.out.substr(fail.out.size() - tail.size()), tail) << fail.out;
}

// Plug-in modules load before the audit reads a manifest: refused ones say why and register
// nothing; the good one's id counts, undeclared until a manifest names it.
TEST(StartupProgram, PluginModulesOfTheCommandLineAndBesideTheProgramMeetTheAudit) {
    Package pkg;
    PsxTempDir roots;
    const std::string hostile = PSX_TEST_PLUGINS "/hostile", good = PSX_TEST_PLUGINS "/good";
    roots.write("builtins/manifest.toml", builtins_manifest());
    PsxRunOutput refused = pkg.run({"--mod-plugins", hostile, "--audit-mod-plugins", roots.path().string()});
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(refused.out, "mod plugin audit: 1 manifest(s), 13 declared id(s), 13 registered id(s)\nmod plugin audit: PASS\n");
    size_t lines = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(hostile)) {
        EXPECT_NE(refused.err.find("psxzorvek: mod plug-in module refused: " + e.path().string() + ": "), std::string::npos)
            << e.path();
        lines++;
    }
    EXPECT_EQ(lines, 15u);

    PsxRunOutput undeclared = pkg.run({"--mod-plugins", good, "--mod-plugins", hostile, "--audit-mod-plugins",
                                       roots.path().string()});
    EXPECT_EQ(undeclared.status, 1);
    EXPECT_NE(undeclared.out.find("mod plugin audit: 1 manifest(s), 13 declared id(s), 14 registered id(s)\n"
                                  "  UNDECLARED (can never run): zorvek-probe\nmod plugin audit: FAIL\n"),
              std::string::npos)
        << undeclared.out;

    roots.write("probe/manifest.toml", plugin_manifest("probe", "zorvek-probe"));
    fs::create_directory(pkg.dir() / "plugins");
    fs::copy_file(good + "/zorvek_probe.so", pkg.dir() / "plugins/zorvek_probe.so");
    PsxRunOutput declared = pkg.run({"--audit-mod-plugins", roots.path().string()});
    EXPECT_EQ(declared.status, 0) << declared.out << declared.err;
    EXPECT_NE(declared.out.find("psxzorvek: mod plug-in module loaded: " + (pkg.dir() / "plugins/zorvek_probe.so").string()),
              std::string::npos);
    EXPECT_NE(declared.out.find("mod plugin audit: 2 manifest(s), 14 declared id(s), 14 registered id(s)\n"
                                "mod plugin audit: PASS\n"),
              std::string::npos)
        << declared.out;
}

TEST(StartupProgram, RefusedDebugPortIsNamedAndTheRunGoesOn) {
    Package pkg;
    PsxRunOutput r = pkg.run({"--headless", "--bios", pkg.rom(), "--debug-port", "70000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("psxzorvek: --debug-port 70000 ignored (must be 0..65535)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos);
}

TEST(StartupProgram, WithoutHeadlessTheGameWindowOpens) {
    Package pkg;
    setenv("PSX_NO_LAUNCHER", "", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LSAN_OPTIONS", "suppressions=" PSX_LSAN_SYSTEM_SUPP ":fast_unwind_on_malloc=0", 1);
    PsxRunOutput r = psx_test_psxrun_xvfb((pkg.dir() / "psxzorvek").string(), {"--bios", pkg.rom()});
    unsetenv("PSX_NO_LAUNCHER");
    unsetenv("SDL_AUDIO_DRIVER");
    unsetenv("LSAN_OPTIONS");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("psxzorvek: headless frontend enabled\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("psxzorvek: present cadence: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos);
}

}  // namespace
