// The launcher's disc verdict, disc preparation and the text image guard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "disc_content.h"
#include "disc_fixtures.h"
#include "disc_identity.h"
#include "disc_selection.h"
#include "disc_verdict.h"
#include "fntrace.h"
#include "host_test_util.h"
#include "launcher_bridge_state.h"
#include "psx_lobby.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;

namespace {

int s_regional_answer = 0;
int s_regional_calls = 0;
int regional_fake(const char *) {
    s_regional_calls++;
    return s_regional_answer;
}

// Launcher inputs, the content lists and the regional answer reset around each test.
struct VerdictPackage : HostPackage {
    VerdictPackage() { reset(); }
    ~VerdictPackage() {
        reset();
        PSXZorvekV4::regional::picked_set_for_test(nullptr);
    }
    void reset() {
        g_launcher_bridge.argv0 = argv0();
        g_launcher_bridge.expected_serial.clear();
        g_launcher_bridge.has_crc = false;
        g_launcher_bridge.expected_crc = 0;
        g_launcher_bridge.netplay_available = false;
        g_netplay_disc_expect = {};
        g_disc_netplay_fps.clear();
        PSXZorvekV4::required_disc_sha256().clear();
        PSXZorvekV4::required_disc_fps().clear();
        fntrace_set_game_started(0);
        s_regional_answer = 0;
        s_regional_calls = 0;
        PSXZorvekV4::regional::picked_set_for_test(regional_fake);
    }
};

ZorvekLauncherCDiscVerify verify(const fs::path &disc) {
    ZorvekLauncherCDiscVerify v;
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(ae_disc_verify(disc.c_str(), &v), 1);
    return v;
}

bool all_zero(const void *p, size_t n) {
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

struct TextRegistration {
    uint32_t phys = 0, size = 0;
    std::string bytes;
    int calls = 0;
};
TextRegistration s_reg;
void fake_register(uint32_t phys, const uint8_t *bytes, uint32_t size) {
    s_reg.phys = phys;
    s_reg.size = size;
    s_reg.bytes.assign((const char *)bytes, size);
    s_reg.calls++;
}

}  // namespace

TEST(DiscVerdict, RegionalHandOffComesFirstOnlyBeforeTheGameStarts) {
    VerdictPackage pkg;
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    s_regional_answer = 1;
    ZorvekLauncherCDiscVerify v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_ACCEPTED);
    EXPECT_EQ(v.other_backend, 1);
    EXPECT_TRUE(all_zero(v.serial, sizeof v.serial) && v.identified == 0);
    s_regional_answer = -1;
    v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_REJECTED);
    EXPECT_EQ(v.other_backend, 0);
    s_regional_answer = 0;
    v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_ACCEPTED);
    EXPECT_STREQ(v.serial, "ZKRN-41805");
    EXPECT_EQ(v.identified, 1);
    EXPECT_EQ(v.netplay_ok, 1);
    EXPECT_EQ(g_launcher_bridge.launcher_disc_path, set.multi_cue);
    EXPECT_EQ(s_regional_calls, 3);
    fntrace_set_game_started(1);
    s_regional_answer = 1;
    v = verify(set.multi_cue);
    EXPECT_EQ(v.other_backend, 0);
    EXPECT_EQ(s_regional_calls, 3);
}

TEST(DiscVerdict, NothingToVerify) {
    VerdictPackage pkg;
    ZorvekLauncherCDiscVerify v;
    EXPECT_EQ(ae_disc_verify(nullptr, &v), 0);
    EXPECT_EQ(ae_disc_verify("", &v), 0);
    EXPECT_EQ(ae_disc_verify("x.cue", nullptr), 0);
}

TEST(DiscVerdict, SerialCrcAndMissingImage) {
    VerdictPackage pkg;
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    g_launcher_bridge.expected_serial = "ZKRN-41805";
    g_launcher_bridge.has_crc = true;
    g_launcher_bridge.expected_crc = 0x01020304u;
    EXPECT_EQ(verify(set.multi_cue).verdict, ZORVEK_DISC_WARNING);
    g_launcher_bridge.has_crc = false;
    EXPECT_EQ(verify(set.multi_cue).verdict, ZORVEK_DISC_ACCEPTED);
    g_launcher_bridge.expected_serial = "SLUS-99999";
    EXPECT_EQ(verify(set.multi_cue).verdict, ZORVEK_DISC_REJECTED);
    // No serial on the disc: the expected one is shown, cut to the field.
    g_launcher_bridge.expected_serial = "ABCDEFGHIJKLMNOPQRST";
    const ZorvekLauncherCDiscVerify v = verify(pkg.exe_dir() / "gone.iso");
    EXPECT_EQ(v.verdict, ZORVEK_DISC_REJECTED);
    EXPECT_STREQ(v.serial, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(v.identified, 0);
}

TEST(DiscVerdict, NetplayWarningThenContentRefusal) {
    VerdictPackage pkg;
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    g_launcher_bridge.netplay_available = true;
    ZorvekLauncherCDiscVerify v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_ACCEPTED);
    EXPECT_EQ(v.track_count, 3);
    EXPECT_EQ(std::strlen(v.fingerprint), 64u);
    EXPECT_EQ(psx_lobby_disc_fp(), v.fingerprint);
    EXPECT_EQ(g_launcher_bridge.session_disc_fp, v.fingerprint);
    EXPECT_TRUE(g_launcher_bridge.session_netplay_disc_ok);

    g_netplay_disc_expect.required_tracks = 1;
    v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_WARNING);
    EXPECT_EQ(v.netplay_ok, 0);
    EXPECT_STREQ(v.message, "Disc has 3 track(s); netplay requires 1 (use the supported multi-track .cue dump).");
    EXPECT_FALSE(g_launcher_bridge.session_netplay_disc_ok);

    g_netplay_disc_expect = {};
    PSXZorvekV4::required_disc_fps() = {std::string(64, '0')};
    v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_REJECTED);
    EXPECT_EQ(v.netplay_ok, 0);
    EXPECT_STREQ(v.message, "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
    EXPECT_FALSE(g_launcher_bridge.session_netplay_disc_ok);

    // Without netplay the session fingerprint is emptied and the lobby's is left alone.
    g_launcher_bridge.netplay_available = false;
    PSXZorvekV4::required_disc_fps().clear();
    v = verify(set.multi_cue);
    EXPECT_EQ(v.netplay_ok, 1);
    EXPECT_EQ(v.track_count, 0);
    EXPECT_EQ(g_launcher_bridge.session_disc_fp, "");
    EXPECT_EQ(psx_lobby_disc_fp().size(), 64u);
}

TEST(DiscVerdict, CrcAndContentHashTogether) {
    VerdictPackage pkg;
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    g_launcher_bridge.has_crc = true;
    g_launcher_bridge.expected_crc = PSXZorvekV4::identify_disc(set.multi_cue, "", 0, false, true, nullptr).crc32;
    PSXZorvekV4::required_disc_sha256() = {host_test_sha256sum(set.data_bin)};
    EXPECT_EQ(verify(set.multi_cue).verdict, ZORVEK_DISC_ACCEPTED);
    PSXZorvekV4::required_disc_sha256() = {std::string(64, '0')};
    const ZorvekLauncherCDiscVerify v = verify(set.multi_cue);
    EXPECT_EQ(v.verdict, ZORVEK_DISC_REJECTED);
    EXPECT_EQ(std::string(v.message).rfind("Unsupported disc image. Use the verified original disc;", 0), 0u);
}

TEST(DiscVerdict, LobbyFingerprintRule) {
    psx_lobby_set_disc_fp(std::string(64, 'A').c_str());
    EXPECT_EQ(psx_lobby_disc_fp(), std::string(64, 'a'));
    psx_lobby_set_disc_fp(std::string(65, 'a').c_str());
    EXPECT_EQ(psx_lobby_disc_fp(), "");
    psx_lobby_set_disc_fp((std::string(63, 'a') + "g").c_str());
    EXPECT_EQ(psx_lobby_disc_fp(), "");
    psx_lobby_set_disc_fp(nullptr);
    EXPECT_EQ(psx_lobby_disc_fp(), "");
}

struct PrepareCase {
    const char *name;
    const char *script;  // null: no converter beside the executable
    int result;
    const char *message;
    const char *out;  // file name below kvel/
};

class DiscPrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(DiscPrepare, RunsTheConverterBesideTheExecutable) {
    VerdictPackage pkg;
    const PrepareCase &c = GetParam();
    if (c.script) pkg.write("tools/prepare_disc.py", c.script);
    // A converter in a parent folder is never run.
    const fs::path parent_tools = pkg.exe_dir().parent_path() / "tools";
    fs::create_directories(parent_tools);
    std::ofstream(parent_tools / "prepare_disc.py") << "import sys\nsys.exit(0)\n";
    const fs::path dump = pkg.write("dump.img", std::string(2448 * 4, 'd'));
    char out[512] = "x", message[160] = "x";
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, message, sizeof message), c.result);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(std::string(out), c.out ? (pkg.exe_dir() / "kvel" / c.out).string() : "");
}

INSTANTIATE_TEST_SUITE_P(
    Converters, DiscPrepare,
    ::testing::Values(
        PrepareCase{"missing", nullptr, 0, "tools/prepare_disc.py not found near the executable.", nullptr},
        PrepareCase{"exit_2", "import sys\nsys.exit(2)\n", 0,
                    "prepare_disc.py failed (exit 2). Check the dump is 2448 bytes/sector.", nullptr},
        PrepareCase{"writes_nothing", "import sys\nsys.exit(0)\n", 0, "prepare_disc finished but no .cue/.bin was written.",
                    nullptr},
        PrepareCase{"writes_bin_only",
                    "import sys, os\nd = sys.argv[sys.argv.index('--out-dir') + 1]\n"
                    "open(os.path.join(d, 'prepared.bin'), 'wb').write(b'x')\n",
                    1, "", "prepared.bin"},
        PrepareCase{"writes_cue",
                    "import sys, os\nd = sys.argv[sys.argv.index('--out-dir') + 1]\n"
                    "open(os.path.join(d, 'prepared.bin'), 'wb').write(b'x' * 2352)\n"
                    "open(os.path.join(d, 'prepared.cue'), 'w').write('FILE \"prepared.bin\" BINARY\\n  TRACK 01 "
                    "MODE2/2352\\n    INDEX 01 00:00:00\\n')\n",
                    1, "", "prepared.cue"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(DiscPrepare, RealConverterStripsSubChannelData) {
    VerdictPackage pkg;
    const std::string script = psx_test_read_file(fs::path(PSX_SOURCE_DIR) / "tools" / "prepare_disc.py");
    ASSERT_FALSE(script.empty());
    pkg.write("tools/prepare_disc.py", script);
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty());
    std::string dump;
    for (size_t at = 0; at < set.data_bytes.size(); at += 2352)
        dump += set.data_bytes.substr(at, 2352) + std::string(96, '\x7f');
    const fs::path src = pkg.write("raw.img", dump);
    char out[512], message[160];
    ASSERT_EQ(ae_prepare_disc(src.c_str(), out, sizeof out, message, sizeof message), 1) << message;
    EXPECT_EQ(psx_test_read_file(pkg.exe_dir() / "kvel" / "prepared.bin"), set.data_bytes);
    EXPECT_EQ(verify(out).verdict, ZORVEK_DISC_ACCEPTED);
    // A dump that is not whole 2448-byte sectors is refused by the converter.
    const fs::path odd = pkg.write("odd.img", std::string(2448 * 2 + 1, 'o'));
    EXPECT_EQ(ae_prepare_disc(odd.c_str(), out, sizeof out, message, sizeof message), 0);
    EXPECT_STREQ(message, "prepare_disc.py failed (exit 1). Check the dump is 2448 bytes/sector.");
}

TEST(DiscPrepare, BadArguments) {
    VerdictPackage pkg;
    char out[64] = "x", message[160];
    EXPECT_EQ(ae_prepare_disc(nullptr, out, sizeof out, message, sizeof message), 0);
    EXPECT_EQ(ae_prepare_disc("a", nullptr, 1, message, sizeof message), 0);
    EXPECT_EQ(ae_prepare_disc("a", out, 0, message, sizeof message), 0);
    EXPECT_EQ(ae_prepare_disc((pkg.exe_dir() / "none").c_str(), out, sizeof out, nullptr, 0), 0);
    EXPECT_EQ(ae_prepare_disc((pkg.exe_dir() / "none").c_str(), out, sizeof out, message, sizeof message), 0);
    EXPECT_STREQ(message, "Source dump not found.");
}

// Guard fixtures: the fake registration sees address and size.
struct GuardPackage : VerdictPackage {
    GuardPackage() {
        s_reg = {};
        text_image_guard_set_register(fake_register);
    }
    ~GuardPackage() { text_image_guard_set_register(nullptr); }
};

TEST(TextGuard, LocalExecutableAtItsLoadAddress) {
    GuardPackage pkg;
    const std::string exe = disc_exe_bytes();
    const fs::path local = pkg.write("game.exe", exe);
    testing::internal::CaptureStdout();
    arm_text_image_guard(local.c_str(), 0x80010000u, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "psxzorvek: text image guard armed (0x80010000..0x80011000, local EXE)\n");
    EXPECT_EQ(s_reg.calls, 1);
    EXPECT_EQ(s_reg.phys, 0x00010000u);
    EXPECT_EQ(s_reg.size, 4096u);
    EXPECT_TRUE(s_reg.bytes == exe.substr(2048));
}

// The boot line's folders and version suffix are dropped: the name alone, in its own case.
TEST(TextGuard, DiscBootExecutableNamedBySystemCnf) {
    GuardPackage pkg;
    const std::string exe = disc_exe_bytes();
    const fs::path iso = disc_make_iso_files(pkg.root(), "g.iso",
                                             {{"SYSTEM.CNF", "BOOT = CDROM:/DIR/SUB/MAIN_X.EXE;1\r\n"},
                                              {"MAIN_X.EXE", exe}});
    ASSERT_FALSE(iso.empty());
    // A header-only local executable is not registered; the disc is tried next.
    const fs::path header_only = pkg.write("header.exe", exe.substr(0, 2048));
    testing::internal::CaptureStdout();
    arm_text_image_guard(header_only.c_str(), 0x80020000u, iso.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "psxzorvek: text image guard armed (0x80020000..0x80021000, disc MAIN_X.EXE)\n");
    EXPECT_EQ(s_reg.phys, 0x00020000u);
    EXPECT_EQ(s_reg.size, 4096u);
    EXPECT_TRUE(s_reg.bytes == exe.substr(2048));
}

// The guard never reads more than the header and one RAM's worth of text.
TEST(TextGuard, ReadIsBoundedByRam) {
    GuardPackage pkg;
    const uint32_t saved = g_psx_ram_size;
    g_psx_ram_size = 0x200000;
    dirty_ram_text_bounds_moved();
    const fs::path big = pkg.write("big.exe", std::string(2048 + 0x300000, 'e'));
    testing::internal::CaptureStdout();
    arm_text_image_guard(big.c_str(), 0x80010000u, nullptr);
    testing::internal::GetCapturedStdout();
    g_psx_ram_size = saved;
    dirty_ram_text_bounds_moved();
    EXPECT_EQ(s_reg.size, 0x200000u);
}

TEST(TextGuard, NothingToRegisterWarns) {
    GuardPackage pkg;
    testing::internal::CaptureStdout();
    arm_text_image_guard("", 0x80010000u, (pkg.exe_dir() / "none.iso").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "psxzorvek: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \u2014 native text "
              "dispatch will be conservative\n");
    EXPECT_EQ(s_reg.calls, 0);
}
