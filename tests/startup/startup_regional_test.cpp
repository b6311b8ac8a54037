// The regional front door as a package runs it: a catalogue in a temporary package tree beside
// a copy of psxzorvek (this release's back end) and a copy of a helper that stands for another
// release's back end and writes the arguments it was started with to a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "psx_hex.h"
#include "psx_sha256_file.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

// Serials must keep the shape of four letters, a dash and five digits, because serial_disc cuts
// them at fixed positions. They double as profile ids; the RegionalProbe table spells SLES-00002
// out in its expected output, so a change here has to be made there too.
const char kOwnSerial[] = "SLES-00001";
const char kOtherSerial[] = "SLES-00002";
// Finding this in standard output is how the tests tell that the sample program really ran, so it
// is tied to the contents of checksum.exe and checksum.rom.
const char kSampleLine[] = "checksum crc=ed867ed0 sum=59536000";

// A disc whose SYSTEM.CNF names serial's boot file, with the sample program on it.
fs::path serial_disc(const fs::path &dir, const std::string &serial) {
    // SLES-00001 is cut into "SLES", "000" and "01" and becomes SLES_000.01. The same name goes
    // into the BOOT line and onto the disc; the two must agree for the program to be found. It
    // also makes the two discs differ, and with them their hashes, although both carry the same
    // program.
    const std::string boot = serial.substr(0, 4) + "_" + serial.substr(5, 3) + "." + serial.substr(8);
    return disc_make_iso_files(
        dir, serial + ".iso",
        {{"SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"},
         {boot, psx_test_read_file(PSX_GUEST_DIR "/checksum.exe")}});
}

// Gives 64 hex digits, or an empty string when the file cannot be hashed.
std::string sha256_of(const fs::path &file) {
    uint8_t d[32];
    return psx_sha256_file(file, d) == PSX_FILE_HASH_OK ? psx_hex_string(d, sizeof d) : std::string();
}

// Values are pasted in without escaping, so none may hold a quote or a backslash. The text ends in
// a newline, which lets the tests join several profiles with a plain +.
std::string profile_toml(const std::string &id, const std::string &sha, uintmax_t size, const std::string &backend) {
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha + "\"\nsize = " + std::to_string(size) +
           "\nbackend = \"" + backend + "\"\n";
}

// root/eu/psxzorvek plays kOwnSerial's disc, root/other/backend (the helper) kOtherSerial's;
// the discs lie in a folder of their own, outside the package.
class RegionalPackage {
public:
    // The folders have to exist before the copies, since copy_file does not create parents. A
    // failed copy throws and so fails the test that is building the package.
    RegionalPackage() {
        fs::create_directories(root() / "eu");
        fs::create_directories(root() / "other");
        fs::copy_file(PSXZORVEK_BIN, exe());
        fs::copy_file(REGIONAL_ARGS_HELPER, helper());
        fs::create_directories(m_discs.path() / "discs");
        m_own = serial_disc(m_discs.path() / "discs", kOwnSerial);
        m_other = serial_disc(m_discs.path() / "discs", kOtherSerial);
    }
    // An empty path stands for an image that was not made. Check this before asking for a profile:
    // file_size throws on an empty path.
    bool discs_made() const { return !m_own.empty() && !m_other.empty(); }
    fs::path root() const { return m_dir.path(); }
    fs::path exe() const { return root() / "eu" / "psxzorvek"; }
    fs::path helper() const { return root() / "other" / "backend"; }
    const fs::path &own_disc() const { return m_own; }
    const fs::path &other_disc() const { return m_other; }
    // The backend path is relative to the folder that holds the catalogue, so the default names
    // the same file as exe().
    std::string own_profile(const std::string &backend = "eu/psxzorvek") const {
        return profile_toml(kOwnSerial, sha256_of(m_own), fs::file_size(m_own), backend);
    }
    // An empty sha means the disc's real hash. A caller's own sha still goes out with the true
    // size, so the hash is then the only thing that can fail to match.
    std::string other_profile(const std::string &sha = "") const {
        return profile_toml(kOtherSerial, sha.empty() ? sha256_of(m_other) : sha, fs::file_size(m_other),
                            "other/backend");
    }
    // Goes into the package root, one folder above the executable, where the upward search comes
    // across it.
    void catalogue(const std::string &text) const { m_dir.write("regional-launch.toml", text); }
    // The title configuration the back end reads beside its own executable.
    void title() const {
        // Needed only when this back end is to play its own disc; the id is the one on that disc
        // and sample.exe lies beside the configuration.
        m_dir.write("eu/game.toml", std::string("[game]\nname = \"Sample\"\nid = \"") + kOwnSerial +
                                        "\"\nexe = \"sample.exe\"\nload_address = \"0x80010000\"\n"
                                        "text_size = \"0x800\"\nstack_base = \"0x801FFFF0\"\n\n"
                                        "[recompiler]\nseeds = \"seeds.txt\"\n");
        m_dir.write("eu/sample.exe", psx_test_read_file(PSX_GUEST_DIR "/checksum.exe"));
    }
    PsxRunOutput run(const std::vector<std::string> &args) const { return psx_test_psxrun(exe().string(), args); }
    // The helper's arguments, one a line, once it has written them (a minute at most).
    std::string helper_args() const {
        // run() can return before the helper has written its file, hence the wait. A helper that
        // never starts gives an empty string, which fails the caller's comparison instead of
        // hanging the test.
        const fs::path file = helper().string() + ".args";
        if (!psx_test_wait_for([&] { return fs::exists(file); })) return "";
        return psx_test_read_file(file);
    }

private:
    PsxTempDir m_dir;
    PsxTempDir m_discs;
    fs::path m_own, m_other;
};

// The "disc" of the selection record, as Python's TOML reader sees it.
std::string recorded_disc(const fs::path &root) {
    // After -c the path arrives as sys.argv[1], so it needs no quoting inside the script. tomllib
    // wants the file opened in binary mode, and end='' keeps a newline out of the result, which
    // callers compare exactly. A failure returns a text in brackets that equals no disc path and
    // shows Python's error.
    const PsxRunOutput r = psx_test_psxrun(
        "/usr/bin/python3", {"-c", "import sys, tomllib; print(tomllib.load(open(sys.argv[1], 'rb'))['disc'], end='')",
                             (root / "europe-selection.toml").string()});
    return r.status == 0 ? r.out : "(unreadable: " + r.err + ")";
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would run on without discs.
#define NEED_DISCS(pkg) \
    if (!(pkg).discs_made()) GTEST_SKIP() << "genisoimage missing"

TEST(RegionalFrontDoor, WithoutACatalogueTheProgramRunsAsBeforeAndIgnoresTheProbe) {
    RegionalPackage pkg;
    const PsxRunOutput r = pkg.run({"--regional-probe", "--headless", "--bios", PSX_GUEST_DIR "/checksum.rom"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this checks a prefix; the other tests
    // use the same form.
    EXPECT_EQ(r.err.rfind("psxzorvek: main() entered\n", 0), 0u) << r.err;
    EXPECT_NE(r.out.find(kSampleLine), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("regional profile="), std::string::npos) << r.out;
}

// The executable's folder and three parents are searched; a catalogue one folder further is not
// found (a broken one there would stop the program).
struct DepthCase {
    const char *name;
    int levels;  // folders between the catalogue and the executable
    bool found;
};

class RegionalCatalogueDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(RegionalCatalogueDepth, OnlyTheFirstFourFoldersAreSearched) {
    const DepthCase &c = GetParam();
    PsxTempDir dir;
    fs::path rel;
    // With 3 levels the executable lies in d0/d1/d2 and the search visits d2, d1, d0 and then the
    // catalogue's folder, the fourth. With 4 levels that folder would be the fifth. With 0, rel
    // stays empty and both files lie side by side.
    for (int i = 0; i < c.levels; ++i) rel /= "d" + std::to_string(i);
    fs::create_directories(dir.path() / rel);
    fs::copy_file(PSXZORVEK_BIN, dir.path() / rel / "psxzorvek");
    // The missing bracket makes the text invalid TOML, so merely reading the catalogue shows up as
    // status 1, while a catalogue out of reach leaves --help to print its usage.
    dir.write("regional-launch.toml", "[[profile]\n");
    const PsxRunOutput r = psx_test_psxrun((dir.path() / rel / "psxzorvek").string(), {"--help"});
    if (c.found) {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err.rfind("regional launcher: ", 0), 0u) << r.err;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("usage: psxzorvek", 0), 0u) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RegionalCatalogueDepth,
                         ::testing::Values(DepthCase{"beside", 0, true}, DepthCase{"three_up", 3, true},
                                           DepthCase{"four_up", 4, false}),
                         [](const auto &i) { return std::string(i.param.name); });

// A catalogue the front door refuses: one line after "regional launcher: " and status 1.
struct RefusedCase {
    std::string name;
    std::string extra;  // a profile added after this executable's, or a whole text after "!"
    std::string line;
};

class RegionalCatalogueRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RegionalCatalogueRefused, StopsWithItsLine) {
    const RefusedCase &c = GetParam();
    RegionalPackage pkg;
    NEED_DISCS(pkg);
    // For an empty extra, extra[0] is the terminating null character, so the catalogue is then
    // this executable's profile alone.
    pkg.catalogue(c.extra[0] == '!' ? c.extra.substr(1) : pkg.own_profile() + c.extra);
    // The disc given is the one this executable's profile describes, so the refusal comes from the
    // catalogue and not from an unknown disc. The empty output checked below shows that the probe
    // did not answer first.
    const PsxRunOutput r = pkg.run({"--regional-probe", "--disc", pkg.own_disc().string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "regional launcher: " + c.line + "\n");
    EXPECT_EQ(r.out, "");
}

// Well-formed as a hash, with the right length and lower-case hex digits, so a case using it gets
// past the identity check and is refused for its own fault.
const std::string kSha(64, 'a');

// Each entry has one fault. In two_spellings_of_one_file the id, hash and size differ from the
// first profile's, but eu/../eu/psxzorvek normalises to eu/psxzorvek, so the back end alone is the
// duplicate. not_declared replaces the whole catalogue, as its fault is the absence of this
// executable's profile.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionalCatalogueRefused,
    ::testing::Values(
        RefusedCase{"parent_step", "[[profile]]\nid = \"B\"\nsha256 = \"" + kSha + "\"\nsize = 1\nbackend = \"../x\"\n",
                    "Profile backend escapes package"},
        RefusedCase{"absolute", "[[profile]]\nid = \"B\"\nsha256 = \"" + kSha + "\"\nsize = 1\nbackend = \"/bin/true\"\n",
                    "Profile backend must be relative"},
        RefusedCase{"two_spellings_of_one_file",
                    "[[profile]]\nid = \"B\"\nsha256 = \"" + kSha + "\"\nsize = 1\nbackend = \"eu/../eu/psxzorvek\"\n",
                    "Duplicate regional profile"},
        RefusedCase{"short_sha256", "[[profile]]\nid = \"B\"\nsha256 = \"abc\"\nsize = 1\nbackend = \"other/backend\"\n",
                    "Invalid regional identity"},
        RefusedCase{"not_declared",
                    "!" + std::string("[[profile]]\nid = \"B\"\nsha256 = \"") + kSha +
                        "\"\nsize = 1\nbackend = \"other/backend\"\n",
                    "Executable not declared in regional catalog"}),
    [](const auto &i) { return i.param.name; });

TEST(RegionalFrontDoor, AnUpperCaseSha256NeverMatches) {
    RegionalPackage pkg;
    NEED_DISCS(pkg);
    std::string upper = sha256_of(pkg.other_disc());
    // toupper is undefined for negative values other than EOF, hence the cast; digits pass through
    // unchanged.
    for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
    pkg.catalogue(pkg.own_profile() + pkg.other_profile(upper));
    const PsxRunOutput r = pkg.run({"--regional-probe", "--disc", pkg.other_disc().string()});
    EXPECT_EQ(r.status, 1);
    // The catalogue itself is accepted: the message is the one for a disc without a match, and it
    // lacks the "regional launcher: " prefix of a refused catalogue.
    EXPECT_EQ(r.err, "Unsupported European disc or missing backend\n");
}

// The front door's own options with another back end's disc.
struct ProbeCase {
    const char *name;
    const char *option;
    const char *out;     // standard output
    bool recorded;       // the selection record names the disc
    const char *helper;  // the helper's arguments after the disc; null: not started
};

class RegionalProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(RegionalProbe, AnswersWithoutPlayingTheDisc) {
    const ProbeCase &c = GetParam();
    RegionalPackage pkg;
    NEED_DISCS(pkg);
    pkg.catalogue(pkg.own_profile() + pkg.other_profile());
    const PsxRunOutput r = pkg.run({c.option, "--disc", pkg.other_disc().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The back end is reported by its file name: other/backend in the catalogue is printed as
    // backend=backend.
    EXPECT_EQ(r.out, c.out);
    if (c.helper)
        EXPECT_EQ(pkg.helper_args(), "--disc\n" + pkg.other_disc().string() + "\n" + c.helper);
    else
        EXPECT_FALSE(fs::exists(pkg.helper().string() + ".args"));
    if (c.recorded)
        EXPECT_EQ(recorded_disc(pkg.root()), pkg.other_disc().string());
    else
        EXPECT_FALSE(fs::exists(pkg.root() / "europe-selection.toml"));
}

// The three options go step by step further: the first only answers, the second also writes the
// record, and the third writes the record and starts the back end with --regional-exec-probe,
// printing nothing itself.
INSTANTIATE_TEST_SUITE_P(
    Options, RegionalProbe,
    ::testing::Values(ProbeCase{"probe", "--regional-probe", "regional profile=SLES-00002 backend=backend\n", false,
                                nullptr},
                      ProbeCase{"select_only", "--regional-select-only",
                                "regional profile=SLES-00002 backend=backend\n", true, nullptr},
                      ProbeCase{"launcher_route", "--regional-ui-route-probe", "", true, "--regional-exec-probe\n"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RegionalFrontDoor, AnotherBackEndsDiscStartsItWithTheForwardedArgumentsAndEnds) {
    RegionalPackage pkg;
    NEED_DISCS(pkg);
    // The key has to come before the first [[profile]], because in TOML a key after that header
    // belongs to the profile. With it set, the disc on the command line is still used and
    // recorded.
    pkg.catalogue("disc_selection_locked = true\n" + pkg.own_profile() + pkg.other_profile());
    // A relative spelling of the disc: the back end gets it absolute and normal.
    const fs::path rel = fs::relative(pkg.other_disc().parent_path(), fs::current_path()) / "." /
                         pkg.other_disc().filename();
    // --game and its value are expected to be dropped, while the unknown option and the rest pass
    // through in order. The trailing backslash, the space and the quotes show that each argument
    // arrives whole and unchanged.
    const PsxRunOutput r = pkg.run({"--game", "elsewhere.toml", "--disc", rel.string(), "--frobnicate", "tail\\",
                                    "say \"hi\""});
    EXPECT_EQ(r.status, 0) << r.err;
    // The run without a catalogue prints this line at its start; its absence here shows that the
    // front door ended before the program proper began.
    EXPECT_EQ(r.err.find("main() entered"), std::string::npos) << r.err;
    EXPECT_EQ(pkg.helper_args(), "--disc\n" + pkg.other_disc().string() + "\n--frobnicate\ntail\\\nsay \"hi\"\n");
    EXPECT_EQ(recorded_disc(pkg.root()), pkg.other_disc().string());
}

TEST(RegionalFrontDoor, ThisBackEndsDiscPlaysAndALaterStartTakesItFromTheRecord) {
    RegionalPackage pkg;
    NEED_DISCS(pkg);
    pkg.catalogue(pkg.own_profile() + pkg.other_profile());
    pkg.title();
    // This run has to come first: it writes the record that the two later runs, started without
    // --disc in the same package, depend on.
    const PsxRunOutput first = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin", "--disc",
                                        pkg.own_disc().string()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find(kSampleLine), std::string::npos) << first.out << first.err;
    EXPECT_EQ(recorded_disc(pkg.root()), pkg.own_disc().string());

    // Shows that the record alone leads back to this executable's profile, before the last run
    // plays the disc from it.
    const PsxRunOutput probe = pkg.run({"--regional-exec-probe"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, std::string("regional entered=") + kOwnSerial + "\n");
    const PsxRunOutput later = pkg.run({"--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin"});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_NE(later.out.find(kSampleLine), std::string::npos) << later.out << later.err;
}

// The back end was started but its choice cannot be recorded: a warning, and status 0 so that
// nobody starts it a second time while it runs.
struct UnrecordedCase {
    const char *name;
    bool read_only_root;  // else the record's name is taken by a folder
    const char *warning;
};

class RegionalUnrecorded : public ::testing::TestWithParam<UnrecordedCase> {};

TEST_P(RegionalUnrecorded, TheBackEndStartsAndTheFrontDoorWarnsAndEndsWithZero) {
    const UnrecordedCase &c = GetParam();
    // Root ignores the permission bits, so the record would be saved and no warning would come.
    if (c.read_only_root && geteuid() == 0) GTEST_SKIP() << "a read-only folder binds no one running as root";
    RegionalPackage pkg;
    NEED_DISCS(pkg);
    pkg.catalogue(pkg.own_profile() + pkg.other_profile());
    if (c.read_only_root) {
        // Mode 0555 still lets the catalogue be read and the back end be reached, but no file can
        // be created directly in the root. The folder other keeps its own mode, so the helper can
        // still write its arguments.
        ASSERT_EQ(chmod(pkg.root().c_str(), 0555), 0);
    } else {
        // The root stays writable here, so only putting the record in its final place fails. The
        // inner folder keeps the one in its way from being empty, and a file cannot replace a
        // folder that has contents.
        fs::create_directories(pkg.root() / "europe-selection.toml" / "held");
    }
    const PsxRunOutput r = pkg.run({"--disc", pkg.other_disc().string()});
    // Restored before any check, since the temporary folder cannot be emptied while it is
    // read-only. An ASSERT placed between the run and this line could return early and leave it
    // so.
    if (c.read_only_root) chmod(pkg.root().c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so a second message would fail the test as well.
    EXPECT_EQ(r.err, std::string("regional launcher: WARNING: ") + c.warning + "\n");
    EXPECT_EQ(pkg.helper_args(), "--disc\n" + pkg.other_disc().string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionalUnrecorded,
                         ::testing::Values(UnrecordedCase{"read_only_root", true, "Cannot save regional selection"},
                                           UnrecordedCase{"record_name_taken", false,
                                                          "Cannot commit regional selection"}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
