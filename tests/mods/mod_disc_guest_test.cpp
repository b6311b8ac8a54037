// The mods_disc guest program (tests/guest/mods) booted with a disc in the drive and a plan
// through the runtime's seam: the files it reads through the drive show a disc_user write, a
// disc_raw overlay and a file replaced by 2049 bytes in two appended sectors, and the extra data
// track of the appended extents starts at LBA 300000 with its header and a file only it holds.
#include <cstring>

#include "disc_fixtures.h"
#include "guest_paths.h"
#include "kit_abi.h"
#include "mod_disc_fixture.h"
#include "mod_runtime_disc.h"
#include "mods_disc.h"
#include "psx_memory.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"

using namespace PSXZorvekV4;

namespace {

bool s_exited;
void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = value == 0;
        psx_request_return_to_lobby();
    }
}

uint32_t djb2(const std::string &s) {
    uint32_t h = 5381;
    for (unsigned char c : s) h = h * 33 + c;
    return h;
}

}  // namespace

TEST_F(ModDiscTest, GuestReadsTheModdedDiscThroughTheDrive) {
    const ModDiscImages img = mod_disc_make_images(
        dir.path(), {{"DATA/A.BIN", std::string(2048, 'a')}, {"DATA/C.TXT", std::string(100, 'c')}});
    ASSERT_FALSE(img.iso.empty()) << "genisoimage missing";
    // The raw image, then a gap and a one-sector track so that the disc ends at LBA 300000.
    const uint32_t own = (uint32_t)(img.cooked.size() / 2048), gap = 300000 - own - 1;
    disc_write(dir.path(), "tail.bin", std::string(2352, '\0'));
    char pregap[64];
    std::snprintf(pregap, sizeof pregap, "    PREGAP %02u:%02u:%02u\n", gap / 4500, gap / 75 % 60, gap % 75);
    const std::filesystem::path disc =
        disc_write(dir.path(), "far.cue",
                   "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nFILE \"tail.bin\" BINARY\n"
                   "  TRACK 02 AUDIO\n" + std::string(pregap) + "    INDEX 01 00:00:00\n");
    mod_runtime_set_measured_disc_path(disc);

    install({});
    uint32_t a_lba = 0, a_size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/A.BIN", &a_lba, &a_size), 1);
    ModResolution plan;
    plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_user, (uint64_t)a_lba * 2048 + 3, {'a'}, {'W'}));
    plan.overlays.push_back(mod_disc_overlay(ModPatchTarget::disc_raw, (uint64_t)a_lba * 2352 + 24 + 5, {'O', 'V', '!'}));
    std::vector<uint8_t> only = mod_disc_bodies(1, 0);
    std::memcpy(only.data() + 8, "ONLY", 4);
    install(plan, {{"only", only}});
    std::string replaced(2049, '\0');
    for (size_t i = 0; i < replaced.size(); i++) replaced[i] = (char)('A' + i % 26);
    uint32_t extent = 0, c_lba = 0;
    activate([&] {
        ASSERT_EQ(psx_mod_append_disc_extent("only", 0, 1, &extent), 1);
        ASSERT_EQ(psx_mod_replace_disc_file("DATA/C.TXT", replaced.data(), 2049, &c_lba), 1);
    });
    ASSERT_EQ(extent, 300000u);
    ASSERT_EQ(c_lba, 300001u);
    mod_runtime_enable_disc_patches();

    const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/mods_disc.rom");
    ASSERT_FALSE(rom.empty());
    static CPUState cpu;
    ASSERT_TRUE(psx_test_boot_kit_rom(&cpu, rom, disc.string().c_str()));
    s_exited = false;
    memory_set_exp2_write_hook(on_exp2);
    psx_scheduler_run(&cpu);
    memory_set_exp2_write_hook(nullptr);
    ASSERT_TRUE(s_exited) << "the program ran to its exit";
    ASSERT_EQ(psx_read_word_raw(KIT_RESULT_ADDR + 8), (uint32_t)MODS_DISC_RESULTS);
    auto result = [](int slot) { return psx_read_word_raw(KIT_RESULT_ADDR + 12 + 4 * slot); };
    EXPECT_EQ(result(MODS_DISC_R_A_FOUND), 1u);
    EXPECT_EQ(result(MODS_DISC_R_A_BYTES), (uint32_t)('W' | 'O' << 8 | 'V' << 16 | '!' << 24));
    EXPECT_EQ(result(MODS_DISC_R_C_LBA), 300001u);
    EXPECT_EQ(result(MODS_DISC_R_C_SIZE), 2049u);
    EXPECT_EQ(result(MODS_DISC_R_C_SUM), djb2(replaced));
    EXPECT_EQ(result(MODS_DISC_R_TRACKS), 3u);
    EXPECT_EQ(result(MODS_DISC_R_EXTRA_LBA), 300000u);
    EXPECT_EQ(result(MODS_DISC_R_EXTRA_HEAD), 0x02004266u);
    EXPECT_EQ(result(MODS_DISC_R_EXTRA_WORD), (uint32_t)('O' | 'N' << 8 | 'L' << 16 | 'Y' << 24));
}
