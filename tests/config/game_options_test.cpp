#include "config_test_util.h"
#include "game_options.h"
#include "psx_test_tempdir.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

std::string schema_error(const std::string &text) {
    PsxTempDir dir;
    const fs::path p = dir.write("game_options.toml", text);
    return config_test_error([&] { load_game_options(p); });
}

TEST(GameOptionsSchema, ReadsEntries) {
    PsxTempDir dir;
    EXPECT_TRUE(load_game_options(dir.path() / "game_options.toml").empty());
    EXPECT_TRUE(load_game_options("").empty());
    const auto opts = load_game_options(dir.write(
        "game_options.toml",
        "[[option]]\nname = \"speed\"\naddr = \"80010000\"\nsize = 1\nmin = 0\nmax = 3\ninit_store_pc = \"80020000\"\n"
        "[[option]]\nname = \"volume\"\naddr = \"0x80010002\"\nsize = 2\nmin = 7\n"));
    ASSERT_EQ(opts.size(), 2u);
    EXPECT_EQ(opts[0], (GameOption{"speed", 0x80010000, 1, 0x80020000, true, 0, 3}));
    EXPECT_EQ(opts[1], (GameOption{"volume", 0x80010002, 2, 0, false, 0, 0})) << "min without max is ignored";
    EXPECT_TRUE(load_game_options(dir.write("none.toml", "x = 1\n")).empty());
}

struct SchemaError {
    const char *name;
    std::string text;
    std::string message;
};

class GameOptionsSchemaError : public ::testing::TestWithParam<SchemaError> {};

TEST_P(GameOptionsSchemaError, Message) { EXPECT_EQ(schema_error(GetParam().text), GetParam().message); }

const std::string kOpt = "[[option]]\nname = \"speed\"\naddr = \"80010000\"\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, GameOptionsSchemaError,
    ::testing::Values(
        SchemaError{"size_4", kOpt + "size = 4\n", "game_options [[option]] 'speed' size must be 1 or 2: 4"},
        SchemaError{"size_wide", kOpt + "size = 4294967297\n",
                    "game_options [[option]] 'speed' size must be 1 or 2: 4294967297"},
        SchemaError{"max_below_min", kOpt + "size = 1\nmin = 7\nmax = 5\n", "game_options 'speed' max (5) < min (7)"},
        SchemaError{"range_too_wide", kOpt + "size = 2\nmin = 0\nmax = 4294967296\n",
                    "game_options 'speed' range [0, 4294967296] does not fit in 32 bits"},
        SchemaError{"min_too_low", kOpt + "size = 2\nmin = -2147483649\nmax = 0\n",
                    "game_options 'speed' range [-2147483649, 0] does not fit in 32 bits"},
        SchemaError{"bad_addr", "[[option]]\nname = \"speed\"\naddr = \"q\"\nsize = 1\n",
                    "config field 'game_options [[option]] 'speed' addr': expected hex string, got 'q' (stoul)"},
        SchemaError{"bad_init_pc", kOpt + "size = 1\ninit_store_pc = \"\"\n",
                    "config field 'game_options 'speed' init_store_pc': expected hex string, got '' (stoul)"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(GameOptionsSchema, LibraryErrors) {
    EXPECT_NE(schema_error("option = 1\n"), "");
    EXPECT_NE(schema_error("[[option]]\naddr = \"1\"\nsize = 1\n"), "");
    std::vector<GameOption> out;
    char err[256] = "";
    PsxTempDir dir;
    EXPECT_EQ(config_load_game_options(dir.write("g.toml", kOpt + "size = 3\n"), &out, err, sizeof err), 0);
    EXPECT_STREQ(err, "game_options [[option]] 'speed' size must be 1 or 2: 3");
}

TEST(GameOptionsValuesPath, NamedAfterTheGameId) {
    EXPECT_EQ(game_options_values_path("/cards", "SLUS-00001"), fs::path("/cards/SLUS-00001.options"));
    EXPECT_EQ(game_options_values_path("/cards", ""), fs::path("/cards/game.options"));
    for (const char *bad : {"../x", "a/b", "a\\b", "..", "/abs"})
        EXPECT_EQ(config_test_error([&] { game_options_values_path("/cards", bad); }),
                  std::string("game id '") + bad +
                      "' cannot name the options file: path separators and '..' are not allowed");
}

// One option table of three fields; the values file lives in a fresh folder.
class GameOptionsModule : public ::testing::Test {
protected:
    void SetUp() override {
        config_test_clear_guest();
        path = (dir.path() / "SLUS.options").string();
    }
    void configure(const int32_t *mins = kMins, const int32_t *maxs = kMaxs, int count = 3) {
        game_options_configure(path.c_str(), kAddrs, kSizes, kNames, mins, maxs, count);
    }
    std::string json(int size = 3072) {
        std::vector<char> buf((size_t)size + 16, '#');
        game_options_debug_json(buf.data(), size);
        EXPECT_EQ(buf[(size_t)size], '#') << "wrote past the buffer";
        return buf.data();
    }
    static constexpr uint32_t kAddrs[3] = {0x80010000, 0x80010010, 0x80010020};
    static constexpr uint8_t kSizes[3] = {1, 2, 1};
    static constexpr const char *kNames[3] = {"speed", "volume", "mode"};
    static constexpr int32_t kMins[3] = {0, INT32_MIN, 0};
    static constexpr int32_t kMaxs[3] = {3, INT32_MAX, 1};
    PsxTempDir dir;
    std::string path;
};

TEST_F(GameOptionsModule, LoadsAcceptedValues) {
    dir.write("SLUS.options", "# c\n\nformat_version=1\nspeed=2\nvolume=0x10\nmode = 1\nunknown=5\nnoequals\n");
    configure();
    EXPECT_EQ(psx_game_option_store(0x80010000, 9), 2u);
    EXPECT_EQ(psx_game_option_store(0xA0010000, 9), 2u) << "uncached view is the same variable";
    EXPECT_EQ(psx_game_option_store(0x00010010, 9), 16u);
    EXPECT_EQ(psx_game_option_store(0x80010020, 9), 9u) << "'mode = 1' names no option";
    EXPECT_EQ(psx_game_option_store(0x80099999, 9), 9u);
    EXPECT_NE(json().find("\"matched\":2,\"rejected\":0"), std::string::npos);
}

TEST_F(GameOptionsModule, RangeRejectsAndTextValues) {
    dir.write("SLUS.options", "speed=4\nvolume=abc\n");
    configure();
    EXPECT_EQ(psx_game_option_store(0x80010000, 9), 9u);
    EXPECT_EQ(psx_game_option_store(0x80010010, 9), 0u) << "abc reads as 0";
    EXPECT_NE(json().find("\"have_file\":1,\"fopen\":1,\"matched\":1,\"rejected\":1"), std::string::npos);

    dir.write("SLUS.options", "speed=4\n");
    configure();
    EXPECT_EQ(psx_game_option_store(0x80010000, 9), 9u);
    EXPECT_NE(json().find("\"have_file\":0"), std::string::npos);
}

TEST_F(GameOptionsModule, NoStoreBeforeAFile) {
    configure();
    EXPECT_EQ(psx_game_option_store(0x80010000, 7), 7u);
    EXPECT_NE(json().find("\"fopen\":0"), std::string::npos);
}

TEST_F(GameOptionsModule, NewerFormatIsRefusedAndKept) {
    const std::string newer = "format_version=2\nspeed=1\n";
    dir.write("SLUS.options", newer);
    configure();
    EXPECT_EQ(psx_game_option_store(0x80010000, 9), 9u);
    EXPECT_NE(json().find("\"version_rejected\":1"), std::string::npos);
    config_test_set_guest_byte(0x80010000, 3);
    game_options_save_now();
    EXPECT_EQ(psx_test_read_file(path), newer);
}

TEST_F(GameOptionsModule, SaveWritesCurrentValues) {
    configure();
    game_options_save_now();
    EXPECT_FALSE(fs::exists(path)) << "first run with every option 0 leaves no file";
    config_test_set_guest_byte(0x80010010, 0x34);
    config_test_set_guest_byte(0x80010011, 0x12);
    game_options_save_now();
    EXPECT_EQ(psx_test_read_file(path),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n"
              "speed=0\nvolume=4660\nmode=0\n");
    configure();
    EXPECT_EQ(psx_game_option_store(0x80010010, 0), 4660u);
}

TEST_F(GameOptionsModule, SchemaHelperAndLimits) {
    std::vector<GameOption> opts;
    for (int i = 0; i < 40; i++) opts.push_back({"o" + std::to_string(i), 0x80010000u + 4u * i, 1, 0, false, 0, 0});
    opts[0].has_range = true, opts[0].min = -5, opts[0].max = 5;
    dir.write("SLUS.options", "o0=-5\no39=1\no31=7\n");
    game_options_configure_schema(path, opts);
    EXPECT_EQ(psx_game_option_store(0x80010000, 0), (uint32_t)-5);
    EXPECT_EQ(psx_game_option_store(0x80010000 + 4 * 31, 0), 7u);
    EXPECT_EQ(psx_game_option_store(0x80010000 + 4 * 39, 0), 0u) << "only the first 32 options count";
    EXPECT_NE(json(8192).find("\"count\":32"), std::string::npos);
}

TEST_F(GameOptionsModule, DebugJsonEscapesAndStaysInsideItsBuffer) {
    const char *names[1] = {"q\"\\x\n"};
    const uint32_t addrs[1] = {0x80010000};
    const uint8_t sizes[1] = {1};
    const std::string odd = (dir.path() / "a\"b.options").string();
    game_options_configure(odd.c_str(), addrs, sizes, names, nullptr, nullptr, 1);
    const std::string full = json();
    EXPECT_NE(full.find("\"name\":\"q\\\"\\\\x\\u000a\""), std::string::npos) << full;
    EXPECT_NE(full.find("a\\\"b.options"), std::string::npos) << full;
    EXPECT_EQ(full.substr(full.size() - 2), "]}");
    EXPECT_EQ(game_options_debug_json(nullptr, 0), (int)(full.find("\"fields\":[") + 10)) << "fields need room";

    configure();
    const std::string cut = json(100);
    EXPECT_EQ(cut.size(), 99u);
    EXPECT_EQ(cut.find("]}"), std::string::npos);
    char buf[3072];
    const int len = game_options_debug_json(buf, 100);
    EXPECT_GT(len, 100);
    const size_t header = json().find("\"fields\":[") + 10;
    EXPECT_EQ(len, (int)header) << "the length counts the header text that did not fit";
    EXPECT_EQ(game_options_debug_json(buf, 1), (int)header);
    EXPECT_EQ(buf[0], '\0');
}

}  // namespace
