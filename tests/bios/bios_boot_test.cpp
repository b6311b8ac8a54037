// psxrun boots the kit's ROM through the interpreted retail back end: the boot skip, the
// event-call emulation and the program's TTY output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit_abi.h"
#include "psx_process.h"

namespace {

struct BootCase {
    const char *name;
    const char *rom;
    const char *hle;          // PSX_BIOS_HLE, null: unset
    const char *keep_intro;   // PSX_BIOS_HLE_KEEP_INTRO, null: unset
    std::string want;         // a line of the output
    bool shell_runs;
    int guest_exit = 0;       // the code the guest exits with
    int status = 0;           // psxrun's
};

void append(void *ctx, const char *data, size_t size) { static_cast<std::string *>(ctx)->append(data, size); }

void set_or_unset(const char *name, const char *value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

class BiosBoot : public ::testing::TestWithParam<BootCase> {};

TEST_P(BiosBoot, KitRomBootsAndAnswers) {
    const BootCase &c = GetParam();
    set_or_unset("PSX_BIOS_HLE", c.hle);
    set_or_unset("PSX_BIOS_HLE_KEEP_INTRO", c.keep_intro);
    const char *argv[] = {PSXRUN_BIN, "--bios", c.rom, "--frames", "600", nullptr};
    std::string out;
    PsxProcessOutput output{append, nullptr, &out};
    PsxProcessResult r;
    char err[256] = "";
    ASSERT_EQ(psx_process_run(argv, 60000, &output, &r, err, sizeof err), 1) << err;
    unsetenv("PSX_BIOS_HLE");
    unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
    EXPECT_EQ(r.exit_code, c.status) << out;
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    EXPECT_EQ(out.find("kit: shell\n") != std::string::npos, c.shell_runs) << out;
    EXPECT_NE(out.find("guest exited with code " + std::to_string(c.guest_exit)), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosBoot, ::testing::Values(
    BootCase{"EventsEmulated", BIOS_EVENTS_ROM, nullptr, nullptr,
             "events: open=f1000000 test=00000001,00000000 open2=f1000001 handled=00000001", false},
    // Without the emulation the kit's ROM has no answer for OpenEvent: it names the call and
    // ends the run with a failing status instead of answering 0.
    BootCase{"EventsLeftToTheRom", BIOS_EVENTS_ROM, "0", nullptr,
             "kit: B0:08h is not a kit call; a program that calls the BIOS runs on the built-in kernel\n", true,
             KIT_EXIT_UNKNOWN_CALL, 1},
    BootCase{"ShellSkipped", CHECKSUM_ROM, nullptr, nullptr, "checksum crc=", false},
    BootCase{"KeepIntro", CHECKSUM_ROM, "1", "1", "checksum crc=", true}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
