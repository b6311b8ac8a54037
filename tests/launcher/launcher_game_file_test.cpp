// The game file's verdict and report over fixture cartridges, the disc set with its sibling fill,
// and the sidecar files the choice is remembered in.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "host_paths.h"
#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_model.h"
#include "psx_test_tempdir.h"
#include "rom_digests.h"

namespace fs = std::filesystem;

namespace {

std::string headline(const LauncherModel *m) {
    char buf[128];
    launcher_model_rom_headline(m, buf, sizeof buf);
    return buf;
}

std::string report(const LauncherModel *m) {
    char buf[4096];
    launcher_model_rom_report(m, buf, sizeof buf);
    return buf;
}

std::string upper(std::string s) {
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // above 127 can be.
    for (char &c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// The nine letters and 1015 more make 1024 bytes. A size that is a multiple of 1024 has no copier
// header, so the digests cover the whole content.
const std::string kRom = std::string("CARTRIDGE") + std::string(1015, 'r');  // 1 KiB

struct VerdictCase {
    const char *name;
    // A std::string, so the content can include zero bytes and its length is known without a
    // terminator.
    std::string bytes;
    // Picks which fingerprint fields of the game info are filled in for the case. "none" matches
    // no branch of the test and leaves them all empty.
    const char *fingerprint;  // "crc", "sha256", "sha1" (given upper-case), "bad_dump", "none", "other"
    const char *want_headline;
    const char *want_message;  // a part of the verdict message ("" for none)
};

class RomVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(RomVerdict, HeadlineAndReport) {
    const VerdictCase &c = GetParam();
    PsxTempDir dir;
    const fs::path file = dir.write("game.sfc", c.bytes);
    ZorvekLauncherCGameInfo info{};
    info.title = "Skarnwell";
    const std::string f = c.fingerprint;
    // The info takes a list of 32-byte digests, so even a single one is an array of arrays.
    uint8_t digest[1][32];
    zorvekui_sha256_compute(c.bytes.data(), c.bytes.size(), digest[0]);
    // The fingerprint goes in as upper case while the report prints lower case, so a match shows
    // that case is ignored.
    const std::string sha1 = upper(launcher_test_sha1(c.bytes));
    const char *sha1_list[1] = {sha1.c_str()};
    // The first entry carries the file's own SHA-1 but is marked 0, not accepted, so the file is
    // recognised and still refused with that entry's note. The second is marked 1, and the report
    // names it as the dump to get instead.
    const ZorvekLauncherCKnownDump dumps[2] = {
        {"Skarnwell (USA) (Beta)", nullptr, sha1.c_str(), nullptr, 0, "The beta misses the last level."},
        {"Skarnwell (USA)", nullptr, "0000000000000000000000000000000000000000", nullptr, 1, nullptr}};
    if (f == "crc") {
        info.has_rom_crc32 = 1;
        info.rom_crc32 = zorvekui_crc32_compute(c.bytes.data(), c.bytes.size());
    } else if (f == "sha256") {
        info.rom_sha256 = digest;
        info.rom_sha256_count = 1;
    } else if (f == "sha1") {
        info.rom_sha1 = sha1_list;
        info.rom_sha1_count = 1;
    } else if (f == "bad_dump") {
        info.known_dumps = dumps;
        info.known_dump_count = 2;
    } else if (f == "other") {
        info.has_rom_crc32 = 1;
        // A value unlike that of the fixtures. The message for an unknown file quotes it back as
        // the CRC32 that is needed.
        info.rom_crc32 = 0x12345678;
    }
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), file.c_str());
    EXPECT_EQ(headline(m.get()), c.want_headline);
    const std::string r = report(m.get());
    // rfind with a start of 0 can match nowhere but at the beginning, so this requires the report
    // to open with the title, the verdict and the file path.
    EXPECT_EQ(r.rfind(std::string("Skarnwell: ") + c.want_headline + "\nFile: " + file.string() + "\n", 0), 0u) << r;
    // Cases without a message pass here by themselves, because an empty string is found at
    // position 0.
    EXPECT_NE(r.find(c.want_message), std::string::npos) << r;
    // An empty file is unreadable, so no digest line is expected for it.
    if (!c.bytes.empty()) {
        EXPECT_NE(r.find("SHA-1: " + launcher_test_sha1(c.bytes) + "\n"), std::string::npos) << r;
    }
    EXPECT_EQ(launcher_model_rom_verified(m.get()), std::string(c.want_headline) == "ROM verified");
    // Selecting the same path again computes the same verdict.
    launcher_model_set_rom(m.get(), file.c_str());
    EXPECT_EQ(headline(m.get()), c.want_headline);
}

// Both archives are given a fingerprint that does not match, and the archive verdict must win over
// "ROM not recognized". The empty case gets the CRC of zero bytes, which would match, yet the file
// must still be unreadable. The last argument names each test after its case, so names have to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RomVerdict,
    ::testing::Values(
        VerdictCase{"by_crc", kRom, "crc", "ROM verified", ""},
        VerdictCase{"by_sha256", kRom, "sha256", "ROM verified", ""},
        VerdictCase{"by_sha1_any_case", kRom, "sha1", "ROM verified", ""},
        VerdictCase{"unaccepted_dump", kRom, "bad_dump", "Wrong ROM",
                    "This is Skarnwell (USA) (Beta). Skarnwell needs Skarnwell (USA) (SHA-1 "
                    "0000000000000000000000000000000000000000). The beta misses the last level."},
        VerdictCase{"zip", std::string("PK\3\4", 4) + kRom, "other", "Archive, not a ROM",
                    "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        VerdictCase{"seven_zip", std::string("7z\xBC\xAF\x27\x1C", 6) + kRom, "other", "Archive, not a ROM",
                    "This is a 7-Zip archive"},
        VerdictCase{"no_fingerprints", kRom, "none", "ROM not verified", ""},
        VerdictCase{"unknown", kRom, "other", "ROM not recognized",
                    "This file matches no known dump: it may be another revision or region, a hack, a translation "
                    "or a bad dump. Skarnwell needs the ROM it was built from (CRC32 12345678)."},
        VerdictCase{"empty", "", "crc", "ROM unreadable", "This file is empty."}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RomVerdictFile, MissingFileAndNoFile) {
    ZorvekLauncherCGameInfo info{};
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), "/nonexistent/game.sfc");
    EXPECT_EQ(headline(m.get()), "ROM unreadable");
    EXPECT_NE(report(m.get()).find("This file could not be opened. It may have been moved or deleted."), std::string::npos);
    // An empty path clears the choice. This is a state of its own, apart from the unreadable file
    // above, and its fields show placeholders.
    launcher_model_set_rom(m.get(), "");
    EXPECT_EQ(headline(m.get()), "No ROM loaded");
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_STREQ(m->rom_file_name, "(none)");
    EXPECT_NE(report(m.get()).find("File: (none)\n"), std::string::npos);
}

// A copier header (size modulo 1024 is 512) is left out of the digests: checked against Python.
TEST(RomVerdictFile, CopierHeaderIsSkippedBeforeHashing) {
    PsxTempDir dir;
    // 524800 is 512 * 1024 + 512, so the remainder modulo 1024 is 512 and the first 512 bytes
    // count as a header.
    std::string bytes(524800, 0);
    // i * 7 alone repeats every 256 bytes, which would make all blocks of 512 equal, and dropping
    // the wrong one would give the same digests. Adding the block number i >> 9 makes neighbouring
    // blocks differ.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7 + (i >> 9));
    const fs::path file = dir.write("headered.smc", bytes);
    // Python drops the first 512 bytes itself and hashes the rest, which gives expected values
    // that do not depend on the launcher's own hash code.
    const std::string cmd = "python3 -c \"import hashlib,sys; d=open(sys.argv[1],'rb').read()[512:]; "
                            "print(hashlib.sha256(d).hexdigest(), hashlib.sha1(d).hexdigest())\" '" +
                            file.string() + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Room for 64 and 40 hex digits plus the terminator, in step with the widths in the fscanf
    // format.
    char sha256[65] = "", sha1[41] = "";
    ASSERT_EQ(std::fscanf(p, "%64s %40s", sha256, sha1), 2);
    pclose(p);
    ZorvekLauncherCGameInfo info{};
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), file.c_str());
    EXPECT_STREQ(m->rom_sha256, sha256);
    EXPECT_STREQ(m->rom_sha1, sha1);
    // Without the header 524288 bytes remain: half a megabyte, or 4 megabits.
    EXPECT_STREQ(m->rom_size_text, "0.50 MB (4 Mbit)");
}

// A sparse file above the cap is unreadable, and nothing near its size was allocated.
TEST(RomVerdictFile, FileAboveTheCapIsUnreadableWithoutAllocating) {
    PsxTempDir dir;
    const fs::path file = dir.path() / "huge.sfc";
    FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // ftruncate sets the length without writing data, so the file claims 513 MB while taking
    // almost no room on the disk.
    ASSERT_EQ(ftruncate(fileno(f), (off_t)(513ll << 20)), 0);
    std::fclose(f);
    rusage before{}, after{};
    // ru_maxrss is the highest memory use of the process so far, in kilobytes on Linux. It does
    // not go down again, so a large buffer that was allocated, filled and already freed would
    // still show in the difference. The bound of 64 * 1024 is 64 MB, far below the file size.
    getrusage(RUSAGE_SELF, &before);
    ZorvekLauncherCGameInfo info{};
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), file.c_str());
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(m->rom_status, LAUNCHER_ROM_UNREADABLE);
    EXPECT_NE(report(m.get()).find("This file could not be read."), std::string::npos);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST(RomVerdictFile, DiscSystemsAreMeasuredNotHashed) {
    PsxTempDir dir;
    // 3 << 20 is exactly 3 MB, which is 24 megabits. The size is filled in while the SHA-1 stays
    // empty, so the file was measured but not hashed.
    const fs::path file = dir.write("game.cue", std::string(3 << 20, 'd'));
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.media_noun = "Disc";
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), file.c_str());
    EXPECT_STREQ(m->rom_size_text, "3.00 MB (24 Mbit)");
    EXPECT_STREQ(m->rom_sha1, "");
    // The verdict and the headline answer different questions: with no disc check from the host
    // the file is taken, but nothing has identified it.
    EXPECT_EQ(m->disc_verdict.verdict, 1) << "no disc check: the file is taken";
    EXPECT_EQ(headline(m.get()), "Disc not recognized");
}

// A disc the host's check gives to another build of the program closes the launcher with the
// early exit; one chosen before the launcher opened leaves the launcher open.
TEST(RomVerdictFile, DiscOfAnotherBuildRaisesTheEarlyExit) {
    PsxTempDir dir;
    const fs::path other = dir.write("other.cue", "cue"), ours = dir.write("ours.cue", "cue");
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    // Both files are accepted and identified, and the path alone decides which of them belongs to
    // the other build.
    info.disc_verify = [](const char *path, ZorvekLauncherCDiscVerify *v) {
        v->verdict = 1;
        v->identified = 1;
        v->other_backend = std::strstr(path, "other") != nullptr;
        return 1;
    };
    // The model is set up by hand because the file chosen beforehand goes in as the last argument
    // of init. The capture keeps what init prints out of the test output, and fetching the text is
    // what ends it.
    auto m = std::make_unique<LauncherModel>();
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), nullptr, &info, other.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m->result, 0);
    EXPECT_EQ(m->early_exit, 0);
    launcher_model_set_rom(m.get(), ours.c_str());
    EXPECT_EQ(m->result, 0);
    EXPECT_EQ(m->early_exit, 0);
    // The same path as at the start, now chosen in the open launcher. The file has not changed, so
    // the moment of the choice makes the difference.
    launcher_model_set_rom(m.get(), other.c_str());
    EXPECT_EQ(m->result, 2);
    EXPECT_EQ(m->early_exit, 1);
}

// The disc set over a folder of cue files.
class DiscSet : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *n : {"Game (Disc 1).cue", "Game (Disc 2).cue", "Game (Disc 10).cue", "Odd (Disc 10).cue",
                              "Odd (Disc 20).cue", "game_CD1.bin", "game_CD2.bin"})
            m_dir.write(n, "cue");
        // Both configured paths lead nowhere, so a disc that points at a real file afterwards was
        // located by the test or filled in by the model.
        m_discs[0] = {1, nullptr, "/nonexistent/one.cue"};
        m_discs[1] = {2, "Second", "/nonexistent/two.cue"};
        m_info.system_name = "PLAYSTATION";
        m_info.discs = m_discs;
        m_info.disc_count = 2;
    }
    std::string at(const char *name) const { return (m_dir.path() / name).string(); }

    PsxTempDir m_dir;
    // The info points at this array, so it sits in the fixture, where it outlasts the models the
    // tests create.
    ZorvekLauncherCDisc m_discs[2];
    ZorvekLauncherCGameInfo m_info{};
};

TEST_F(DiscSet, SiblingFillTakesTheNextNumberOnly) {
    struct Case {
        const char *located;
        const char *want_second;  // "" when nothing is filled
    };
    // The sibling's name is the located name with 1 replaced by 2, in both the "Disc 1" and the
    // "CD1" spelling. For "Odd (Disc 10).cue" a careless replacement would give "Odd (Disc
    // 20).cue". That file exists in the folder, so such a mistake would fill it in and fail the
    // test.
    const Case cases[] = {{"Game (Disc 1).cue", "Game (Disc 2).cue"},
                          {"game_CD1.bin", "game_CD2.bin"},
                          {"Odd (Disc 10).cue", ""}};  // "Disc 1" followed by a digit is no disc 1
    for (const Case &c : cases) {
        auto m = launcher_test_model(m_info);
        launcher_model_set_disc_path(m.get(), 0, at(c.located).c_str());
        const int filled = launcher_model_autofill_sibling_discs(m.get());
        EXPECT_EQ(filled, c.want_second[0] ? 1 : 0) << c.located;
        // When nothing is filled, the second disc keeps the path it was configured with and is not
        // emptied.
        EXPECT_EQ(launcher_model_disc_path(m.get(), 1), c.want_second[0] ? at(c.want_second) : "/nonexistent/two.cue")
            << c.located;
    }
}

TEST_F(DiscSet, SelectingADiscSelectsItsFile) {
    auto m = launcher_test_model(m_info);
    EXPECT_EQ(launcher_model_disc_count(m.get()), 2);
    // The first disc has no label of its own, so one is built from its number; the second uses the
    // label given.
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second");
    // The suggestion is the file name of the configured path, without its folder.
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "two.cue");
    // Disc 0 is the selected one at this point, so locating its file changes the game path too.
    launcher_model_set_disc_path(m.get(), 0, at("Game (Disc 1).cue").c_str());
    EXPECT_EQ(launcher_model_rom_path(m.get()), at("Game (Disc 1).cue"));
    launcher_model_set_disc_path(m.get(), 1, at("Game (Disc 2).cue").c_str());
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);
    launcher_model_select_disc(m.get(), 1);
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
    EXPECT_EQ(launcher_model_rom_path(m.get()), at("Game (Disc 2).cue"));
    // The functions take an index from 0 while the settings store the number from the disc list,
    // so index 1 is saved as 2.
    EXPECT_EQ(m->settings.disc_number, 2);
    // Choosing a disc's file by name selects that disc.
    launcher_model_set_rom(m.get(), at("Game (Disc 1).cue").c_str());
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);
    // An index past the end gives an empty string, and a null model gives the number 0, so both
    // can be asked without a check.
    EXPECT_EQ(launcher_model_disc_path(m.get(), 5), std::string(""));
    EXPECT_EQ(launcher_model_disc_number(nullptr, 0), 0);
}

TEST_F(DiscSet, LockedGameIgnoresOtherPaths) {
    m_info.game_locked = 1;
    auto m = std::make_unique<LauncherModel>();
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), nullptr, &m_info, at("Game (Disc 1).cue").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_model_rom_path(m.get()), at("Game (Disc 1).cue"));
    launcher_model_set_rom(m.get(), at("Game (Disc 2).cue").c_str());
    // Clearing the choice is ignored as well, not just replacing it.
    launcher_model_set_rom(m.get(), "");
    EXPECT_EQ(launcher_model_rom_path(m.get()), at("Game (Disc 1).cue"));
}

// The sidecars in a working folder, beside a test executable and beside a rebuilt one.
class Sidecars : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *d : {"work", "exe", "rebuilt"}) fs::create_directories(m_dir.path() / d);
        // A path inside "exe" for a program that is never created. The sidecars need the folder it
        // names, not the file.
        m_exe = (m_dir.path() / "exe" / "psxzorvek").string();
        host_paths_set_module_path_for_test(m_exe.c_str());
        // The old folder is remembered before the change. TearDown goes back to it while m_dir
        // still exists, so the process is not left in a folder that is about to be deleted.
        m_cwd = fs::current_path();
        fs::current_path(m_dir.path() / "work");
        m_game = m_dir.write("game.cue", "cue").string();
        m_info.system_name = "PLAYSTATION";
        m_info.bios_choice_offered = 1;
    }
    void TearDown() override {
        fs::current_path(m_cwd);
        host_paths_set_module_path_for_test(nullptr);
    }
    std::vector<fs::path> folders() const {
        return {m_dir.path() / "work", m_dir.path() / "exe", m_dir.path() / "rebuilt"};
    }

    PsxTempDir m_dir;
    std::string m_exe, m_game;
    fs::path m_cwd;
    ZorvekLauncherCGameInfo m_info{};
};

TEST_F(Sidecars, ThreeFilesInThreeFoldersAndNothingElse) {
    auto m = launcher_test_model(m_info);
    launcher_model_set_rom(m.get(), m_game.c_str());
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/scph1001.bin");
    // Naming a rebuilt program adds its folder as the third place to write to.
    std::snprintf(m->rebuilt_exe_path, sizeof m->rebuilt_exe_path, "%s", (m_dir.path() / "rebuilt" / "game").c_str());
    EXPECT_EQ(lm_persist_setup_sidecars(m.get()), 0);
    for (const fs::path &f : folders()) {
        EXPECT_EQ(psx_test_read_file(f / "rom.cfg"), m_game + "\n") << f;
        EXPECT_EQ(psx_test_read_file(f / "disc.cfg"), m_game + "\n") << f;
        EXPECT_EQ(psx_test_read_file(f / "bios.cfg"), "/bios/scph1001.bin\n") << f;
        int entries = 0;
        // Each .cfg file counts 1 and anything else 100, so a sum of 3 means three .cfg files and
        // nothing besides. Two of them and a leftover temporary file would give 102.
        for (const auto &e : fs::directory_iterator(f)) entries += e.path().extension() != ".cfg" ? 100 : 1;
        EXPECT_EQ(entries, 3) << "no temporary file is left in " << f;
    }
    // The built-in BIOS is an empty line; an empty game removes "rom.cfg" and "disc.cfg".
    m->settings.bios_path[0] = 0;
    launcher_model_set_rom(m.get(), "");
    lm_persist_setup_sidecars(m.get());
    for (const fs::path &f : folders()) {
        EXPECT_FALSE(fs::exists(f / "rom.cfg")) << f;
        EXPECT_FALSE(fs::exists(f / "disc.cfg")) << f;
        EXPECT_EQ(psx_test_read_file(f / "bios.cfg"), "\n") << f;
    }
}

TEST_F(Sidecars, MultiDiscSetWritesOnePathALine) {
    const std::string second = m_dir.write("two.cue", "cue").string();
    const ZorvekLauncherCDisc discs[2] = {{1, nullptr, m_game.c_str()}, {2, nullptr, second.c_str()}};
    m_info.discs = discs;
    m_info.disc_count = 2;
    auto m = launcher_test_model(m_info);
    launcher_model_set_rom(m.get(), m_game.c_str());
    lm_persist_setup_sidecars(m.get());
    // The name is relative, so this reads the copy in the working folder. For a set the file lists
    // the discs in order, one path a line, not just the selected one.
    EXPECT_EQ(psx_test_read_file("disc.cfg"), m_game + "\n" + second + "\n");
}

// A sidecar that cannot be replaced (here a folder of that name) stays as it is, silently; the
// others are written and no temporary file remains.
TEST_F(Sidecars, UnreplaceableFileIsLeftAndNoTemporaryRemains) {
    const fs::path exe = m_dir.path() / "exe";
    // A file cannot be renamed onto a folder, so this one sidecar cannot be put in place whatever
    // rights the test runs with.
    fs::create_directory(exe / "bios.cfg");
    auto m = launcher_test_model(m_info);
    launcher_model_set_rom(m.get(), m_game.c_str());
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/scph1001.bin");
    lm_persist_setup_sidecars(m.get());
    EXPECT_TRUE(fs::is_directory(exe / "bios.cfg"));
    EXPECT_EQ(psx_test_read_file(exe / "rom.cfg"), m_game + "\n");
    int entries = 0;
    // The folder "bios.cfg" has the extension too and counts 1. With "rom.cfg" and "disc.cfg" that
    // makes 3, while a temporary file would add 100.
    for (const auto &e : fs::directory_iterator(exe)) entries += e.path().extension() == ".cfg" ? 1 : 100;
    EXPECT_EQ(entries, 3);
}

TEST_F(Sidecars, HostPersistCallbackTakesTheChoice) {
    struct Seen {
        std::string game, bios;
    } seen;
    // The pointer comes back as the callback's first argument, and that is how a lambda without
    // captures reaches the local seen. It has to stay alive until the sidecars have been
    // persisted.
    m_info.persist_user = &seen;
    m_info.persist_setup = [](void *user, const char *game, const char *bios) {
        static_cast<Seen *>(user)->game = game;
        static_cast<Seen *>(user)->bios = bios;
        return 7;
    };
    auto m = launcher_test_model(m_info);
    launcher_model_set_rom(m.get(), m_game.c_str());
    // The host's return value is handed on unchanged; 7 is there to tell it apart from the 0 of
    // the built-in way.
    EXPECT_EQ(lm_persist_setup_sidecars(m.get()), 7);
    EXPECT_EQ(seen.game, m_game);
    // No BIOS was chosen, and the host sees that as an empty string.
    EXPECT_EQ(seen.bios, "");
    EXPECT_FALSE(fs::exists("rom.cfg")) << "the host stores the choice itself";
}

// At commit a verified cartridge is remembered by its full path.
TEST_F(Sidecars, CommitRemembersAVerifiedCartridge) {
    const std::string rom = m_dir.write("cart.sfc", kRom).string();
    ZorvekLauncherCGameInfo info{};
    info.rom_cfg_name = "snes.cfg";
    info.has_rom_crc32 = 1;
    // Flipping the lowest bit gives a CRC that cannot match the file. The same operation further
    // down flips it back, so the second model sees the true value and verifies.
    info.rom_crc32 = zorvekui_crc32_compute(kRom.data(), kRom.size()) ^ 1;
    auto m = launcher_test_model(info);
    launcher_model_set_rom(m.get(), rom.c_str());
    ZorvekLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    // A commit with an unverified cartridge must not write the file, or the next start would pick
    // up a ROM that was never confirmed.
    EXPECT_FALSE(fs::exists("snes.cfg")) << "not verified";
    info.rom_crc32 ^= 1;
    auto v = launcher_test_model(info);
    launcher_model_set_rom(v.get(), rom.c_str());
    launcher_model_commit(v.get(), &out);
    // The configured name takes the place of "rom.cfg". This reads the copy in the working folder,
    // and the next line reads the one beside the program.
    EXPECT_EQ(psx_test_read_file("snes.cfg"), rom + "\n");
    EXPECT_EQ(psx_test_read_file(m_dir.path() / "exe" / "snes.cfg"), rom + "\n");
}

}  // namespace
