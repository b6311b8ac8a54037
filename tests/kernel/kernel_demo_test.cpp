// A disc whose SYSTEM.CNF names a program of ours (kernel_demo: events, VSync through the
// custom exit hook, pads, a memory-card file and a "cdrom:" read) boots with no BIOS file
// anywhere: in psxzorvek --headless --disc, copied alone into a fresh folder, and in psxrun
// --disc.
#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "guest_paths.h"
#include "kernel_test_util.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

const char *const kDemo =
    "demo: start\n"
    "demo: vsync 10 frames, hook 1\n"
    "demo: pads polled 1\n"
    "demo: card 1\n"
    "demo: cdrom says \"hello from the disc\"\n"
    "demo: done\n";

fs::path demo_disc(const PsxTempDir &dir) {
    return disc_make_iso_files(dir.path(), "demo.iso",
                               {{"SYSTEM.CNF", "BOOT = cdrom:\\DEMO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"},
                                {"DEMO.EXE", psx_test_read_file(PSX_GUEST_DIR "/kernel_demo.exe")},
                                {"README.TXT", "hello from the disc"}});
}

// The TTY lines of the guest: every line of out that is not one of the program's own.
std::string guest_lines(const std::string &out) {
    std::string tty;
    for (const std::string &l : kernel_lines(out))
        if (l.rfind("psxzorvek", 0) != 0) tty += l + "\n";
    return tty;
}

TEST(KernelDemo, BootsInPsxzorvekWithNoBiosAnywhere) {
    PsxTempDir dir;
    const fs::path disc = demo_disc(dir);
    ASSERT_FALSE(disc.empty()) << "genisoimage";
    const fs::path exe = dir.path() / "pkg" / "psxzorvek";
    fs::create_directories(exe.parent_path());
    fs::copy_file(PSXZORVEK_BIN, exe);
    setenv("PSX_STATE_DIR", (dir.path() / "state").c_str(), 1);
    const PsxRunOutput r = psx_test_psxrun(exe.string(), {"--headless", "--disc", disc.string()});
    unsetenv("PSX_STATE_DIR");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("psxzorvek: BIOS: the built-in kernel (no retail BIOS chosen)\n"), std::string::npos) << r.out;
    EXPECT_EQ(guest_lines(r.out), kDemo) << r.out;
}

TEST(KernelDemo, BootsInPsxrunFromTheDisc) {
    PsxTempDir dir;
    const fs::path disc = demo_disc(dir);
    ASSERT_FALSE(disc.empty()) << "genisoimage";
    const PsxRunOutput r = kernel_psxrun({"--disc", disc.string(), "--card1", (dir.path() / "card1.mcd").string()});
    EXPECT_EQ(r.out, kDemo);
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
}

}  // namespace
