// Data shards: capture, replay with chunked cycles, spoilt captures, and shard files as outside
// input (built with AddressSanitizer: a bad file must be dropped without reading past it).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "data_shards.h"
#include "psx_clock.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kKey = 0x80012000;
constexpr uint32_t kIn = 0x80030000, kOut = 0x80030100, kPad = 0x1F800010;
constexpr uint32_t kSp = 0x801FFF00, kRa = 0x80010040;

std::vector<uint64_t> s_samples;
void on_sample(uint64_t now, uint32_t, uint64_t) { s_samples.push_back(now); }

std::string stats(void) {
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    return buf;
}

class DataShardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        fill();
    }
    void fill(void) {
        ds_set_enabled(1);
        for (uint32_t i = 0; i < 64; i++) psx_host_write_word(kKey + 4 * i, 0x24020000 + i);   // the function's code
        psx_host_write_word(kIn, 5);
        psx_host_write_word(kIn + 4, 6);
        cpu.gpr[R_SP] = kSp;
        cpu.gpr[R_RA] = kRa;
        cpu.gpr[R_A0] = kIn;
    }
    void TearDown() override {
        psx_cycle_sample_period = 0;
        psx_cycle_sample_hook = nullptr;
        psx_machine_reset();
    }
    // A later session: machine reset, the same code and inputs, the shard folder set again.
    void next_session(const fs::path &root) {
        psx_machine_reset();
        fill();
        ASSERT_EQ(ds_init(root.c_str(), "GAME"), 1);
    }
    // The keyed function: out[0] = in[0] + in[1]; scratch[0] = 7; v0 = sum; 5,000 cycles.
    int run_function(void) {
        if (psx_datashard_enter(&cpu, kKey)) return 1;
        uint32_t sum = psx_read_word(kIn) + psx_read_word(kIn + 4);
        psx_write_word(kOut, sum);
        psx_write_word(kPad, 7);
        cpu.gpr[R_V0] = sum;
        cpu.gpr[R_T0] = 0xABCD;
        psx_charge_cycles(5000);
        psx_datashard_ret(&cpu);
        return 0;
    }
    void clobber_outputs(void) {
        psx_host_write_word(kOut, 0);
        psx_host_write_word(kPad, 0);
        cpu.gpr[R_V0] = cpu.gpr[R_T0] = 0;
    }
    CPUState cpu;
};

TEST_F(DataShardTest, SecondEntryReplaysWritesRegistersAndCyclesInChunks) {
    ASSERT_EQ(run_function(), 0);
    EXPECT_NE(stats().find("\"captures_ok\":1,\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":1"), std::string::npos)
        << stats();
    clobber_outputs();
    psx_cycle_sample_period = 1;   // a sample at every device service: one per chunk charge
    psx_cycle_sample_hook = on_sample;
    psx_devices_service_to_now();
    s_samples.clear();
    uint64_t c0 = psx_get_cycle_count();
    cpu.pc = 0;
    ASSERT_EQ(run_function(), 1);
    EXPECT_EQ(cpu.pc, kRa);
    EXPECT_EQ(psx_read_word(kOut), 11u);
    EXPECT_EQ(psx_read_word(kPad), 7u);
    EXPECT_EQ(cpu.gpr[R_V0], 11u);
    EXPECT_EQ(cpu.gpr[R_T0], 0xABCDu);
    EXPECT_EQ(psx_get_cycle_count() - c0, 5000u);
    std::vector<uint64_t> chunks;
    uint64_t prev = c0;
    for (uint64_t s : s_samples) {
        if (s > prev) chunks.push_back(s - prev);
        prev = s;
    }
    EXPECT_EQ(chunks, (std::vector<uint64_t>{2048, 2048, 904}));
    EXPECT_NE(stats().find("\"replays\":1,"), std::string::npos) << stats();
}

TEST_F(DataShardTest, ChangedInputFailsTheVerifyAndIsRecordedAgain) {
    ASSERT_EQ(run_function(), 0);
    psx_host_write_word(kIn, 9);
    ASSERT_EQ(run_function(), 0);
    EXPECT_EQ(psx_read_word(kOut), 15u);
    EXPECT_NE(stats().find("\"verify_fail\":1,\"shards\":2"), std::string::npos) << stats();
    psx_host_write_word(kKey, 0);   // the function's code changed: no shard matches
    psx_host_write_word(kIn, 5);
    ASSERT_EQ(run_function(), 0);
    EXPECT_NE(stats().find("\"verify_fail\":3"), std::string::npos) << stats();
}

TEST_F(DataShardTest, ByteWrittenBeforeItIsReadIsNotPartOfTheReadSet) {
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    psx_write_word(kIn + 0x40, 3);
    (void)psx_read_word(kIn + 0x40);
    psx_datashard_ret(&cpu);
    psx_host_write_word(kIn + 0x40, 99);   // not an input: the shard still matches
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    EXPECT_EQ(psx_read_word(kIn + 0x40), 3u);
}

enum class Spoil { Io, Dma, Thread, Recursion, BiosRead };
struct SpoilCase {
    const char *name;
    Spoil how;
    const char *want;
};
class DataShardSpoil : public DataShardTest, public ::testing::WithParamInterface<SpoilCase> {};

TEST_P(DataShardSpoil, PoisonedCaptureLeavesNoShard) {
    const SpoilCase &c = GetParam();
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    (void)psx_read_word(kIn);
    switch (c.how) {
    case Spoil::Io: (void)psx_read_word(0x1F801070); break;
    case Spoil::Dma: ds_note_dma_write(); break;
    case Spoil::Thread: ds_note_thread_switch(); break;
    case Spoil::Recursion: EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0); break;
    case Spoil::BiosRead: (void)psx_read_word(0xBFC00100); break;
    }
    psx_datashard_ret(&cpu);
    EXPECT_NE(stats().find(c.want), std::string::npos) << stats();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataShardSpoil,
    ::testing::Values(SpoilCase{"io_read", Spoil::Io, "\"poison_mmio\":1,"},
                      SpoilCase{"dma_write", Spoil::Dma, "\"poison_dma\":1,"},
                      SpoilCase{"thread_switch", Spoil::Thread, "\"poison_thread\":1,"},
                      SpoilCase{"recursion", Spoil::Recursion, "\"poison_stale\":1"},
                      SpoilCase{"bios_read_still_captured", Spoil::BiosRead, "\"captures_ok\":1,\"captures_poisoned\":0"}),
    [](const auto &i) { return std::string(i.param.name); });

std::vector<fs::path> shard_files(const fs::path &dir) {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(DataShardTest, ShardFileReplaysInALaterSessionAndNeverOverwrites) {
    PsxTempDir tmp;
    ASSERT_EQ(ds_init(tmp.path().c_str(), "GAME"), 1);
    const fs::path dir = tmp.path() / "GAME" / "datashards";
    ASSERT_EQ(run_function(), 0);
    ASSERT_EQ(shard_files(dir).size(), 1u);
    const fs::path file = shard_files(dir)[0];
    EXPECT_EQ(file.filename().string().substr(0, 9), "80012000_");
    const std::string recorded = psx_test_read_file(file);

    next_session(tmp.path());
    clobber_outputs();
    ASSERT_EQ(run_function(), 1);
    EXPECT_EQ(psx_read_word(kOut), 11u);
    EXPECT_EQ(cpu.gpr[R_V0], 11u);

    // A foreign file holds the name: it is dropped, and the new recording takes a free suffix.
    tmp.write("GAME/datashards/" + file.filename().string(), "junk");
    next_session(tmp.path());
    ASSERT_EQ(run_function(), 0);
    EXPECT_EQ(ds_files_dropped(), 1u);
    std::vector<fs::path> files = shard_files(dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(psx_test_read_file(file), "junk");
    EXPECT_EQ(files[1].filename().string(), file.stem().string() + "_1.dss");
    EXPECT_EQ(psx_test_read_file(files[1]), recorded);
}

struct GameName {
    const char *name;
    const char *game;
    int want;
};
class DataShardDir : public DataShardTest, public ::testing::WithParamInterface<GameName> {};

TEST_P(DataShardDir, RefusesGameNamesThatLeaveTheFolder) {
    PsxTempDir tmp;
    EXPECT_EQ(ds_init(tmp.path().c_str(), GetParam().game), GetParam().want);
    EXPECT_EQ(fs::exists(tmp.path() / "x"), false);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataShardDir,
                         ::testing::Values(GameName{"plain", "SLUS_123", 1}, GameName{"slash", "x/y", 0},
                                           GameName{"backslash", "x\\y", 0}, GameName{"dotdot", "..", 0},
                                           GameName{"dotdot_inside", "a..b", 0}, GameName{"empty", "", 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// Mutations of a good shard file: each must be dropped, counted, and nothing applied.
struct Mutation {
    const char *name;
    void (*apply)(std::string &bytes);
};
void set32(std::string &b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; i++) b[at + i] = (char)(v >> (8 * i));
}
uint32_t get32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)(uint8_t)b[at + i] << (8 * i);
    return v;
}

class DataShardBadFile : public DataShardTest, public ::testing::WithParamInterface<Mutation> {};

TEST_P(DataShardBadFile, IsDroppedAndCounted) {
    PsxTempDir tmp;
    ASSERT_EQ(ds_init(tmp.path().c_str(), "GAME"), 1);
    const fs::path dir = tmp.path() / "GAME" / "datashards";
    ASSERT_EQ(run_function(), 0);
    fs::path file = shard_files(dir).at(0);
    std::string bytes = psx_test_read_file(file);
    GetParam().apply(bytes);
    fs::remove(file);
    tmp.write("GAME/datashards/" + file.filename().string(), bytes);

    next_session(tmp.path());
    clobber_outputs();
    EXPECT_EQ(run_function(), 0) << "nothing replayed from a bad file";
    EXPECT_EQ(ds_files_dropped(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataShardBadFile,
    ::testing::Values(
        Mutation{"truncated_header", [](std::string &b) { b.resize(60); }},
        Mutation{"truncated_body", [](std::string &b) { b.pop_back(); }},
        Mutation{"trailing_byte", [](std::string &b) { b.push_back(0); }},
        Mutation{"bad_magic", [](std::string &b) { b[0] = 'X'; }},
        Mutation{"other_key", [](std::string &b) { set32(b, 4, 0x80012004); }},
        Mutation{"huge_read_count", [](std::string &b) { set32(b, 16, 0xFFFFFFFFu); }},
        Mutation{"huge_write_bytes", [](std::string &b) { set32(b, 28, 0xFFFFFFF0u); }},
        Mutation{"range_past_ram", [](std::string &b) { set32(b, 124, 0x7FFFFFF0u); }},
        Mutation{"range_wraps", [](std::string &b) { set32(b, 124, 0xFFFFFFFCu); }},
        Mutation{"zero_length_range", [](std::string &b) {
             uint32_t len = get32(b, 128);
             set32(b, 128, 0);
             set32(b, 24, get32(b, 24) - len);
             b.erase(124 + 8 * get32(b, 16), len);
         }},
        Mutation{"lengths_disagree", [](std::string &b) { set32(b, 128, get32(b, 128) + 1); }},
        Mutation{"write_range_past_scratchpad", [](std::string &b) {
             size_t w = 124 + 8 * (size_t)get32(b, 16) + get32(b, 24);
             set32(b, w + 8 * (get32(b, 20) - 1), 0x8003FF);   // the scratchpad range, 4 bytes long
         }}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(DataShardTest, StatsJsonNeverWritesPastItsSize) {
    char full[1024];
    int n = ds_stats_json(full, sizeof full);
    ASSERT_EQ((size_t)n, std::strlen(full));
    for (size_t size : {(size_t)0, (size_t)1, (size_t)7, (size_t)n, (size_t)n + 1}) {
        std::vector<char> buf(size + 8, '#');
        EXPECT_EQ(ds_stats_json(buf.data(), size), n);
        for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#');
        if (size) {
            EXPECT_EQ(std::string(buf.data()), std::string(full, std::min(size - 1, (size_t)n)));
        }
    }
}

}  // namespace
