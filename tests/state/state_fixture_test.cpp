// State files written by earlier builds stay loadable: data/state_devices_f20.pst (version 9,
// records without CRCs) and data/state_devices_f20_v11.pst (version 11, each record sealed with
// its CRC) were saved by psxrun at VBlank 20 of the state_devices guest program (GPU drawing, an
// SPU voice, the pad through SIO, CD-ROM status, DMA, root counters), and
// data/state_devices_f20.tty holds what those runs printed after the save. Loaded into a freshly
// started machine, either state runs on to the guest's exit printing the same lines and ending
// with the same RAM, VRAM and cycle count; and the writer, given the machine either file
// restores, writes the version-11 file's bytes.
//
// Each file was made with
//   psxrun --exe guest/state_devices.exe --pad 1:digital:0xFFF7 --frames 100
//          --state-dir DIR --save-slot 0@20
// (the slot file under DIR/scph1001/), and the figures below were recorded from the build that
// made the first. The files hold the program's RAM: after a change to the program or the kit's
// boot ROM, the ROM's checksum no longer matches and the files must be made again. The version-9
// file is the version-11 one with each record's 4-byte CRC taken out and 9 in the header's
// version word: byte for byte what the writer before sealing wrote (the first pair, each made by
// its own build, were so related).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "boot_state.h"
#include "gpu.h"
#include "gpu_vram.h"
#include "guest_paths.h"
#include "kit_abi.h"
#include "netplay_digests.h"
#include "pad_override.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_run_loop.h"
#include "psx_sha256.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "savestate.h"
#include "sio.h"
#include "state_test_util.h"

namespace {

const std::string kFixtureDir = PSX_STATE_FIXTURE_DIR;
const std::string kSealedFixture = kFixtureDir + "/state_devices_f20_v11.pst";
const std::string kFixtureTty = std::string(PSX_STATE_FIXTURE_DIR) + "/state_devices_f20.tty";
constexpr uint16_t kPadWord = 0xFFF7;

std::string s_tty;
bool s_exited;
uint32_t s_exit_code;

void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_TTY_PORT && width == 8) {
        s_tty.push_back((char)(value & 0xFF));
    } else if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = true;
        s_exit_code = value;
        psx_request_return_to_lobby();
    }
}

void load_at_first_vblank(void) {
    if (g_irq_counts.vblank_raised == 1) savestate_request_load(0);
}

std::string hex(const uint8_t *d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string sha256(const void *data, size_t n) {
    uint8_t d[32];
    psx_sha256_compute(data, n, d);
    return hex(d, sizeof d);
}

uint32_t word_at(const std::string &b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

struct FixtureFile {
    const char *name;
    const char *file;
    uint32_t version;
};

class StateFixture : public ::testing::TestWithParam<FixtureFile> {
protected:
    void SetUp() override {
        const std::string path = kFixtureDir + "/" + GetParam().file;
        fixture = psx_test_read_file(path);
        ASSERT_GT(fixture.size(), (size_t)BOOT_STATE_HEADER_BYTES) << path;
        ASSERT_EQ(word_at(fixture, 4), GetParam().version);
        std::string rom = psx_test_read_file(PSX_GUEST_DIR "/state_devices.rom");
        ASSERT_EQ(rom.size(), (size_t)KIT_ROM_SIZE);
        ASSERT_TRUE(psx_test_boot_kit_rom(&cpu, rom));
        // As psxrun's --pad 1:digital:0xFFF7 connects it.
        sio_connect_pad(0);
        sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, kPadWord);
        pad_override_set_live(1, kPadWord);
        bios = memory_get_bios_checksum();
        entry = word_at(fixture, 12);
        ASSERT_EQ(word_at(fixture, 8), bios) << "the program or the kit changed since the file was written";
    }
    void TearDown() override {
        memory_set_exp2_write_hook(nullptr);
        gpu_set_vblank_callback(nullptr);
        pad_override_set_live(1, 0xFFFF);
        sio_set_pad_state_slot(0, 0xFFFF);
    }
    std::string fixture;
    uint32_t bios = 0, entry = 0;
    static CPUState cpu;
};

CPUState StateFixture::cpu;

TEST_P(StateFixture, LoadsAndRunsOnAsTheBuildThatWroteIt) {
    PsxTempDir dir;
    savestate_configure(dir.path().c_str(), bios, entry, "scph1001", 0);
    char slot[600];
    ASSERT_EQ(savestate_slot_path(0, slot, sizeof slot), 1);
    std::filesystem::create_directories(std::filesystem::path(slot).parent_path());
    dir.write(std::filesystem::relative(slot, dir.path()).string(), fixture);

    s_tty.clear();
    s_exited = false;
    memory_set_exp2_write_hook(on_exp2);
    gpu_set_vblank_callback(load_at_first_vblank);
    testing::internal::CaptureStdout();
    psx_scheduler_run(&cpu);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find("savestate: LOADED slot 0"), std::string::npos) << out;
    ASSERT_TRUE(s_exited);
    EXPECT_EQ(s_exit_code, 0u);

    // The state was saved between VBlank 20 and the guest's line for frame 20.
    EXPECT_EQ(s_tty, psx_test_read_file(kFixtureTty));
    EXPECT_EQ(psx_cycle_count, 33922133u);
    EXPECT_EQ(sha256(memory_get_ram_ptr(), memory_get_ram_bytes()),
              "dc4cfcdfad035c720a1518a1ce9a019129724959a5d266f2c2e3b3e9f24903b1");
    EXPECT_EQ(sha256(vram, sizeof(uint16_t) * PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT),
              "a9077c2467a8cbe935e61238f8d56dc4f27fd71028b8a19635eb36b176f66d2b");
}

// The machine the file restores, written again: the compressed form is the version-11 file, and
// the raw form (rewind, rollback) and the digests peers compare are held to their recorded values.
TEST_P(StateFixture, WriterGivesTheSameBytes) {
    ASSERT_EQ(boot_state_load_buffer(reinterpret_cast<const uint8_t *>(fixture.data()), fixture.size(), bios, entry,
                                     &cpu),
              1);
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();

    uint8_t *data = nullptr;
    size_t length = 0;
    ASSERT_EQ(boot_state_save_buffer(&cpu, bios, entry, &data, &length), 1);
    std::string again(reinterpret_cast<const char *>(data), length);
    std::free(data);
    const std::string sealed = psx_test_read_file(kSealedFixture);
    EXPECT_EQ(sha256(again.data(), again.size()), sha256(sealed.data(), sealed.size()));

    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, bios, entry, &data, &length), 1);
    EXPECT_EQ(length, 3704694u);
    EXPECT_EQ(sha256(data, length), "f7e0175cf92cf8fe0a10f19abe713588d074ea02ee31357950ba30d680d91d19");
    std::free(data);

    NetplayCoreDigestParts core;
    netplay_core_digest_parts(&cpu, &core);
    NetplaySioDigestParts sio;
    netplay_sio_digest_parts(&sio);
    const struct {
        const char *name;
        uint32_t got, want;
    } digests[] = {
        {"core.cpu", core.cpu, 0x7c85aca8},       {"core.clk", core.clk, 0xb9fe205a},
        {"core.tim", core.tim, 0x41174e30},       {"core.ram", core.ram, 0x7869ef79},
        {"core.dirty", core.dirty, 0xfab84ea3},   {"core", core.core, 0x5ac04c2c},
        {"cdrom", netplay_cdrom_digest(), 0x77c18903},
        {"av", netplay_av_digest(), 0x75a1e2fe},
        {"spu_regs", netplay_spu_regs_digest(), 0xbd49b00f},
        {"spu", netplay_spu_digest(), 0xf01fd973},
        {"mdec", netplay_mdec_digest(), 0x12c3a1e5},
        {"aux", netplay_aux_digest(), 0xe9679c07},
        {"spad", netplay_spad_digest(), 0xefb5af2e},
        {"dma", netplay_dma_digest(), 0x84149353},
        {"sio", netplay_sio_digest(), 0x511cef7d},
        {"sio.regs", sio.regs, 0xe2256a59},       {"sio.pads", sio.pads, 0xb38ee03e},
        {"sio.card", sio.card, 0xcdc9fb65},       {"sio.pacing", sio.pacing, 0xc6de621c},
        {"sio.tail", sio.tail, 0x1fe97dc4},
        {"baseline_ext", netplay_baseline_ext_digest(), 0xa6c39124},
        {"master", netplay_master_digest(&cpu), 0xcbcaf3d2},
    };
    for (const auto &d : digests) EXPECT_EQ(d.got, d.want) << d.name;
}

// The file with its clock section's cycle count replaced (each byte of it, little-endian), sealed
// again where the version seals its records: what a damaged raw file or a crafted sealed one holds.
std::vector<uint8_t> with_cycle_count(const std::string &file, uint64_t count) {
    std::vector<uint8_t> b(file.begin(), file.end());
    for (const BlobSection &s : blob_sections(b)) {
        if (s.id != BS_CLOCK) continue;
        EXPECT_EQ(s.length, 8u);
        for (int i = 0; i < 8; i++) b[s.payload + i] = (uint8_t)(count >> (8 * i));
    }
    if (blob_sealed(b)) blob_reseal(b);
    return b;
}

// A cycle count near 2^64 wraps within a few frames of the load, and the devices' catch-up after
// it never ends: the loader refuses a count out of range, names it, and the machine stays as it
// was. The largest count in range still loads.
TEST_P(StateFixture, ClockOutOfRangeIsRefused) {
    const struct {
        const char *name;
        uint64_t count;
        bool loads;
    } cases[] = {
        {"top_byte_flipped", 0xFF00000000AC4405ull, false},
        {"high_bytes_flipped", 0xFFFFFFFFFFAC4405ull, false},
        {"all_ones", ~0ull, false},
        {"one_past_the_limit", PSX_CLOCK_MAX_RESTORED_CYCLES + 1, false},
        {"the_limit", PSX_CLOCK_MAX_RESTORED_CYCLES, true},
    };
    uint8_t *data = nullptr;
    size_t length = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, bios, entry, &data, &length), 1);
    const std::string before(reinterpret_cast<const char *>(data), length);
    std::free(data);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = with_cycle_count(fixture, c.count);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int loaded = boot_state_load_buffer(bad.data(), bad.size(), bios, entry, &cpu);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(loaded, c.loads ? 1 : 0) << err;
        if (c.loads) {
            EXPECT_EQ(psx_cycle_count, PSX_CLOCK_MAX_RESTORED_CYCLES);
            continue;
        }
        EXPECT_NE(err.find("refused: clock: cycle count " + std::to_string(c.count) + " is out of range (at most " +
                           std::to_string(PSX_CLOCK_MAX_RESTORED_CYCLES) + ")"),
                  std::string::npos)
            << err;
        ASSERT_EQ(boot_state_save_buffer_raw(&cpu, bios, entry, &data, &length), 1);
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(data), length) == before) << "the machine changed";
        std::free(data);
    }
}

// The same file in a save slot: the load is refused and the program, never interrupted, runs on
// to its own exit (before, the machine hung after the load).
TEST_P(StateFixture, SlotWithClockOutOfRangeLeavesTheProgramRunning) {
    PsxTempDir dir;
    savestate_configure(dir.path().c_str(), bios, entry, "scph1001", 0);
    char slot[600];
    ASSERT_EQ(savestate_slot_path(0, slot, sizeof slot), 1);
    std::filesystem::create_directories(std::filesystem::path(slot).parent_path());
    const uint64_t damaged = 0xFFFFFFFFFFAC4405ull;
    std::vector<uint8_t> bad = with_cycle_count(fixture, damaged);
    dir.write(std::filesystem::relative(slot, dir.path()).string(), std::string(bad.begin(), bad.end()));

    s_tty.clear();
    s_exited = false;
    memory_set_exp2_write_hook(on_exp2);
    gpu_set_vblank_callback(load_at_first_vblank);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_scheduler_run(&cpu);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("savestate: LOADED"), std::string::npos) << out;
    EXPECT_NE(err.find("clock: cycle count " + std::to_string(damaged) + " is out of range"), std::string::npos) << err;
    ASSERT_TRUE(s_exited);
    EXPECT_EQ(s_exit_code, 0u);
    EXPECT_LT(psx_cycle_count, PSX_CLOCK_MAX_RESTORED_CYCLES);
}

INSTANTIATE_TEST_SUITE_P(Files, StateFixture, ::testing::Values(
    FixtureFile{"version9", "state_devices_f20.pst", 9},
    FixtureFile{"version11", "state_devices_f20_v11.pst", 11}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
