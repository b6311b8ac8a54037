// The kernel's disc boot (SYSTEM.CNF's BOOT, TCB, EVENT and STACK, or PSX.EXE) and "cdrom:"
// files, Load/Exec and LoadExec (kernel_cdrom, see its header), on discs made at test time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "disc_fixtures.h"
#include "guest_paths.h"
#include "kernel_test_util.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string text_file() {
    std::string t;
    for (unsigned i = 0; i < 5000; i++) t += (char)('A' + i % 23 + i / 2048);
    return t;
}

const char *const kCnf = "BOOT = cdrom:\\KCDROM.EXE;1 hello args\r\nTCB = 6\r\nEVENT = 20\r\nSTACK = 801FFF00\r\n";

const char *const kExpected =
    "conf 32 6 801fff00 arg \"hello args\" init 1 1\n"
    "read 1 100 1\n"
    "across 4000 700 1\n"
    "end 300 1 0 getc -1\n"
    "getc A seek 4998 J write 0\n"
    "close 1 -1\n"
    "b0 2047 A 3 1 0 1\n"
    "missing -1 2\n"
    "slashes 2048 1\n"
    "cd 1 1 0\n"
    "guarded -1 -1 1\n"
    "status 1\n"
    "sectors 1 2 1 -1\n"
    "refused -1 -1\n"
    "loadtest 1 80180000 0\n"
    "load 1 80180000 1\n"
    "child 3 4 stack 80200000 bss 1\n"
    "exec 1\n"
    "child 5 6 stack 80200000 bss 1\n"
    "exec again 1\n"
    "child 1 0 stack 801ff400 bss 1\n";

fs::path disc(const PsxTempDir &dir, const Files &files, bool raw) {
    const fs::path iso = disc_make_iso_files(dir.path(), "disc.iso", files);
    if (iso.empty() || !raw) return iso;
    disc_write(dir.path(), "disc.bin", disc_cooked_to_form1(psx_test_read_file(iso)));
    return disc_write(dir.path(), "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
}

class KernelCdrom : public ::testing::TestWithParam<bool> {};

TEST_P(KernelCdrom, FilesAndProgramsFromTheBootDisc) {
    PsxTempDir dir;
    const fs::path d = disc(dir,
                            {{"SYSTEM.CNF", kCnf},
                             {"KCDROM.EXE", psx_test_read_file(PSX_GUEST_DIR "/kernel_cdrom.exe")},
                             {"CHILD.EXE", psx_test_read_file(PSX_GUEST_DIR "/kernel_child.exe")},
                             {"DATA/TEXT.TXT", text_file()}},
                            GetParam());
    ASSERT_FALSE(d.empty()) << "genisoimage";
    const PsxRunOutput r = kernel_psxrun({"--disc", d.string()});
    EXPECT_EQ(r.out, kExpected);
    EXPECT_NE(r.err.find("guest exited with code 119"), std::string::npos) << "LoadExec's program returned 77h\n"
                                                                           << r.err;
}

INSTANTIATE_TEST_SUITE_P(Images, KernelCdrom, ::testing::Values(false, true),
                         [](const auto &i) { return std::string(i.param ? "raw_mode2_cue" : "iso"); });

struct BootCase {
    const char *name;
    Files files;
    const char *out;       // "" for the checksum program's own output
    int exit_code;
};

std::string checksum_exe(uint32_t text_size = 0) {
    std::string exe = psx_test_read_file(PSX_GUEST_CHECKSUM_EXE);
    for (int i = 0; text_size && i < 4; i++) exe[0x1C + i] = (char)(text_size >> (8 * i));
    return exe;
}

const std::string kSampleCnf = "BOOT = cdrom:\\SAMPLE.EXE;1\r\n";

class KernelBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(KernelBoot, BootsOrSaysWhyNot) {
    static const std::string sample = psx_test_psxrun(PSXRUN_BIN, {"--exe", PSX_GUEST_CHECKSUM_EXE}).out;
    const BootCase &c = GetParam();
    PsxTempDir dir;
    const fs::path d = disc(dir, c.files, false);
    ASSERT_FALSE(d.empty()) << "genisoimage";
    const PsxRunOutput r = kernel_psxrun({"--disc", d.string()});
    EXPECT_EQ(r.out, *c.out ? std::string(c.out) : sample);
    EXPECT_NE(r.err.find("guest exited with code " + std::to_string(c.exit_code)), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Discs, KernelBoot,
    ::testing::Values(BootCase{"cnf", {{"SYSTEM.CNF", kSampleCnf}, {"SAMPLE.EXE", checksum_exe()}}, "", 0},
                      BootCase{"boot_without_device", {{"SYSTEM.CNF", "BOOT=\\SAMPLE.EXE;1\n"}, {"SAMPLE.EXE", checksum_exe()}}, "", 0},
                      BootCase{"psx_exe_without_cnf", {{"PSX.EXE", checksum_exe()}}, "", 0},
                      BootCase{"nothing_to_boot", {{"OTHER.EXE", checksum_exe()}}, "kernel: cannot load cdrom:\\PSX.EXE;1\n", 252},
                      BootCase{"no_boot_line", {{"SYSTEM.CNF", "TCB = 4\r\n"}, {"SAMPLE.EXE", checksum_exe()}},
                               "kernel: SYSTEM.CNF names no BOOT file\n", 254},
                      BootCase{"not_an_exe", {{"SYSTEM.CNF", kSampleCnf}, {"SAMPLE.EXE", std::string(4096, 'x')}},
                               "kernel: cannot load cdrom:\\SAMPLE.EXE;1\n", 252},
                      BootCase{"text_larger_than_the_file", {{"SYSTEM.CNF", kSampleCnf}, {"SAMPLE.EXE", checksum_exe(0x100000)}},
                               "kernel: cannot load cdrom:\\SAMPLE.EXE;1\n", 252}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(KernelBoot, WithoutADiscOrAVolumeItSaysSo) {
    PsxRunOutput r = kernel_psxrun({"--kernel"});
    EXPECT_EQ(r.out, "kernel: no disc in the drive\n");
    EXPECT_NE(r.err.find("guest exited with code 254"), std::string::npos) << r.err;
    PsxTempDir dir;
    const fs::path blank = disc_write(dir.path(), "blank.iso", std::string(200 * 2048, '\0'));
    r = kernel_psxrun({"--disc", blank.string()});
    EXPECT_EQ(r.out, "kernel: no ISO 9660 volume on the disc\n");
}

// The shell (its one line) runs unless the boot skip answers it.
TEST(KernelBoot, TheShellLineUnlessSkipped) {
    setenv("PSX_BIOS_HLE", "0", 1);
    const PsxRunOutput shown = kernel_psxrun({"--kernel"});
    unsetenv("PSX_BIOS_HLE");
    EXPECT_EQ(shown.out, "kernel: PSXZorvek built-in kernel\nkernel: no disc in the drive\n");
}

}  // namespace
