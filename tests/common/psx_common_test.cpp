#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_env.h"
#include "psx_hex.h"
#include "psx_log.h"
#include "psx_stream_copy.h"
#include "psx_utf8.h"

namespace {

struct FlagCase { const char *name; const char *value; int want; };

class EnvFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(EnvFlag, UnsetEmptyAndZeroAreOff) {
    const FlagCase &c = GetParam();
    psx_env_forget_all();
    if (c.value) setenv("PSX_TEST_FLAG", c.value, 1); else unsetenv("PSX_TEST_FLAG");
    EXPECT_EQ(psx_env_flag("PSX_TEST_FLAG"), c.want);
    unsetenv("PSX_TEST_FLAG");
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvFlag, ::testing::Values(
    FlagCase{"unset", nullptr, 0}, FlagCase{"empty", "", 0}, FlagCase{"zero", "0", 0},
    FlagCase{"one", "1", 1}, FlagCase{"word", "yes", 1}, FlagCase{"double_zero", "00", 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Env, ReadOnceAndCached) {
    psx_env_forget_all();
    setenv("PSX_TEST_ONCE", "1", 1);
    EXPECT_EQ(psx_env_flag("PSX_TEST_ONCE"), 1);
    setenv("PSX_TEST_ONCE", "0", 1);
    EXPECT_EQ(psx_env_flag("PSX_TEST_ONCE"), 1) << "a switch is read once";
    unsetenv("PSX_TEST_ONCE");
}

TEST(Env, InvalidNumberKeepsDefaultAndIsLogged) {
    struct { const char *value; int64_t want; bool logged; } cases[] = {
        {"42", 42, false}, {"0x10", 16, false}, {"abc", 7, true}, {"12x", 7, true},
        {"1000", 7, true}, {"-1", 7, true}, {"", 7, false},
    };
    for (const auto &c : cases) {
        psx_env_forget_all();
        setenv("PSX_TEST_NUM", c.value, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_env_int("PSX_TEST_NUM", 7, 0, 999), c.want) << c.value;
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("psxzorvek: WARNING: PSX_TEST_NUM") == 0, c.logged) << c.value << ": " << log;
    }
    unsetenv("PSX_TEST_NUM");
}

struct Utf8CopyCase { const char *name; const char *text; size_t size; const char *want; };

class Utf8Copy : public ::testing::TestWithParam<Utf8CopyCase> {};

TEST_P(Utf8Copy, CutsBeforeACharacterThatDoesNotFitWhole) {
    const Utf8CopyCase &c = GetParam();
    char out[8];
    std::memset(out, 'z', sizeof out);
    psx_utf8_copy(out, c.size, c.text);
    EXPECT_STREQ(out, c.want);
    EXPECT_TRUE(psx_utf8_valid(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Copy, ::testing::Values(
    Utf8CopyCase{"fits", "abc", 4, "abc"},
    Utf8CopyCase{"ascii_cut", "abcd", 4, "abc"},
    Utf8CopyCase{"two_byte_at_the_cut", "ab\xC3\xA9", 4, "ab"},
    Utf8CopyCase{"two_byte_fits", "a\xC3\xA9", 4, "a\xC3\xA9"},
    Utf8CopyCase{"four_byte_at_the_cut", "a\xF0\x9F\x98\x80", 5, "a"},
    Utf8CopyCase{"three_byte_last_byte_cut", "ab\xE2\x80\x94", 5, "ab"},
    Utf8CopyCase{"one_byte_field", "abc", 1, ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Utf8CopyField, AZeroSizeWritesNothing) {
    char out[2] = {'q', 0};
    psx_utf8_copy(out, 0, "abc");
    EXPECT_EQ(out[0], 'q');
}

TEST(Log, LinesCarryPrefixAndOneNewline) {
    testing::internal::CaptureStderr();
    psx_log_error("bad %d", 3);
    psx_log_warn("careful\n");
    psx_log_line(nullptr, "cdrom", "seek %s", "done");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxzorvek: ERROR: bad 3\npsxzorvek: WARNING: careful\ncdrom: seek done\n");
}

TEST(Log, FailFillsBufferTruncatesAndReturnsZero) {
    char err[8];
    EXPECT_EQ(psx_fail(err, sizeof err, "value %d out of range", 12345), 0);
    EXPECT_STREQ(err, "value 1");
    EXPECT_EQ(psx_fail(nullptr, 0, "ignored"), 0);
}

TEST(Log, LimitPassesBurstThenOneInEvery) {
    PsxLogLimit limit{};
    std::string seen;
    for (int i = 0; i < 12; i++) seen += psx_log_limit_pass(&limit, 3, 4) ? '1' : '0';
    EXPECT_EQ(seen, "111000100010");
}

TEST(Hex, EncodeDecodeRoundTrip) {
    const uint8_t bytes[] = {0x00, 0x9f, 0xab, 0xff};
    char text[9];
    ASSERT_EQ(psx_hex_encode(bytes, 4, text, sizeof text), 1);
    EXPECT_STREQ(text, "009fabff");
    EXPECT_EQ(psx_hex_string(bytes, 4), "009fabff");
    EXPECT_EQ(psx_hex_encode(bytes, 4, text, 8), 0);
    uint8_t back[4];
    ASSERT_EQ(psx_hex_decode("009FabfF", 8, back, 4), 1);
    EXPECT_EQ(memcmp(back, bytes, 4), 0);
    EXPECT_EQ(psx_hex_decode("009fabf", 7, back, 4), 0);
    EXPECT_EQ(psx_hex_decode("009fabfg", 8, back, 4), 0);
}

// Sizes around the streaming threshold and the 64-byte block, at every destination alignment
// within a line: the copy must equal memcpy and leave the bytes around it alone.
TEST(StreamCopy, MatchesMemcpyAtEveryAlignmentAndSize) {
    const size_t sizes[] = {0, 1, 15, 16383, 16384, 16385, 16384 + 63, 16384 + 64, 100003, 1 << 20};
    std::vector<uint8_t> src((1 << 20) + 128), dst((1 << 20) + 256);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 37 + (i >> 9));
    for (size_t n : sizes)
        for (size_t dst_off : {0, 1, 7, 15, 16, 33, 63})
            for (size_t src_off : {0, 5}) {
                std::fill(dst.begin(), dst.end(), 0xA5);
                psx_stream_copy(dst.data() + 64 + dst_off, src.data() + src_off, n);
                ASSERT_EQ(memcmp(dst.data() + 64 + dst_off, src.data() + src_off, n), 0) << n << " " << dst_off;
                for (size_t i = 0; i < 64 + dst_off; i++) ASSERT_EQ(dst[i], 0xA5) << "before, n=" << n;
                for (size_t i = 64 + dst_off + n; i < dst.size(); i++) ASSERT_EQ(dst[i], 0xA5) << "after, n=" << n;
            }
}

}  // namespace
