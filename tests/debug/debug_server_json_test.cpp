// The JSON field readers, escaping and reply writers that every command handler uses.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "debug_server_reply.h"

namespace {

struct IntCase { const char *name; const char *json; int want; };

class JsonGetInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(JsonGetInt, ReadsLikeStrtolAndSaturates) {
    EXPECT_EQ(json_get_int(GetParam().json, "id", -5), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonGetInt, ::testing::Values(
    IntCase{"plain", "{\"cmd\":\"x\",\"id\":12}", 12},
    IntCase{"quoted", "{\"id\":\"7\",\"cmd\":\"x\"}", 7},
    IntCase{"boolean_is_default", "{\"id\":true}", -5},
    IntCase{"octal", "{\"id\":010}", 8},
    IntCase{"hex", "{\"id\": \"0x1F\"}", 31},
    IntCase{"negative", "{\"id\":-3}", -3},
    IntCase{"absent", "{\"cmd\":\"x\"}", -5},
    IntCase{"inside_a_string", "{\"note\":\"\\\"id\\\":4\"}", -5},
    IntCase{"first_occurrence", "{\"id\":1,\"id\":2}", 1},
    IntCase{"above_i32", "{\"id\":99999999999}", INT_MAX},
    IntCase{"below_i32", "{\"id\":-99999999999}", INT_MIN},
    IntCase{"u32_max", "{\"id\":4294967295}", INT_MAX}),
    [](const auto &i) { return std::string(i.param.name); });

struct StrCase { const char *name; const char *json; size_t size; const char *want; };

class JsonGetStr : public ::testing::TestWithParam<StrCase> {};

TEST_P(JsonGetStr, CopiesTheValueWithinTheBuffer) {
    const StrCase &c = GetParam();
    char out[64];
    const char *got = json_get_str(c.json, "k", out, c.size);
    if (!c.want) {
        EXPECT_EQ(got, nullptr);
        return;
    }
    ASSERT_EQ(got, out);
    EXPECT_STREQ(out, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonGetStr, ::testing::Values(
    StrCase{"quoted", "{\"k\":\"abc\"}", 64, "abc"},
    StrCase{"quoted_cut", "{\"k\":\"abcdef\"}", 4, "abc"},
    StrCase{"escaped_quote_ends", "{\"k\":\"a\\\"b\"}", 64, "a\\"},
    StrCase{"bare_word", "{\"k\":word,\"x\":1}", 64, "word"},
    StrCase{"bare_decimal_as_hex", "{\"k\":255}", 64, "0xFF"},
    StrCase{"bare_decimal_beyond_32_bits", "{\"k\":99999999999999999999999}", 64, "0xFFFFFFFF"},
    StrCase{"bare_hex_stays", "{\"k\":0x10}", 64, "0x10"},
    StrCase{"empty_before_comma", "{\"k\":,\"x\":1}", 64, ""},
    StrCase{"empty_at_end", "{\"k\":", 64, ""},
    StrCase{"absent", "{\"j\":1}", 64, nullptr}),
    [](const auto &i) { return std::string(i.param.name); });

// A word: hexadecimal text (a bare number is decimal), refused beyond 32 bits or without a digit.
TEST(JsonReadHex, ReadsWordsAndRefusesMoreThan32Bits) {
    const struct {
        const char *json;
        int result;
        uint32_t value;
    } cases[] = {{"{\"a\":\"0x80010000\"}", 1, 0x80010000u}, {"{\"a\":\"1f\"}", 1, 0x1Fu},
                 {"{\"a\":16}", 1, 16u},                     {"{\"a\":4294967295}", 1, 0xFFFFFFFFu},
                 {"{\"a\":\"0x123456789\"}", -1, 0},       {"{\"a\":4294967296}", -1, 0},
                 {"{\"a\":\"FFFFFFFFFFFFFFFFFFFF\"}", -1, 0}, {"{\"a\":\"zz\"}", -1, 0},
                 {"{\"a\":\"-1\"}", -1, 0},                {"{}", 0, 0}};
    for (const auto &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(json_read_hex(c.json, "a", &v, nullptr), c.result) << c.json;
        if (c.result == 1) {
            EXPECT_EQ(v, c.value) << c.json;
        }
    }
}

struct EscCase { const char *name; const char *src; uint64_t cap; const char *want; };

class JsonEscape : public ::testing::TestWithParam<EscCase> {};

TEST_P(JsonEscape, EscapesAndStaysWithinCap) {
    char out[64];
    memset(out, '#', sizeof out);
    json_escape_string(out, GetParam().cap, GetParam().src);
    EXPECT_STREQ(out, GetParam().want);
    EXPECT_LT(strlen(out), GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonEscape, ::testing::Values(
    EscCase{"null", nullptr, 8, ""},
    EscCase{"quote_backslash", "a\"b\\c", 64, "a\\\"b\\\\c"},
    EscCase{"control", "x\ny\x01", 64, "x\\u000Ay\\u0001"},
    EscCase{"utf8_unchanged", "d\xC3\xA9j\xC3\xA0", 64, "d\xC3\xA9j\xC3\xA0"},
    EscCase{"cut_before_an_escape", "ab\n", 8, "ab"},
    EscCase{"cut_at_cap", "abcdef", 4, "abc"},
    EscCase{"cap_one", "abc", 1, ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(AppendWordArray, QuotesWordsAndStopsSixteenBeforeTheEnd) {
    const uint32_t words[] = {0x80010000u, 0x1u, 0xDEADBEEFu};
    char buf[256];
    uint64_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 3);
    EXPECT_STREQ(buf, "[\"0x80010000\",\"0x00000001\",\"0xDEADBEEF\"]");
    EXPECT_EQ(pos, strlen(buf));
    char small[40];
    pos = 0;
    append_word_array(small, sizeof small, &pos, words, 3);
    EXPECT_STREQ(small, "[\"0x80010000\",\"0x00000001\"]");
}

std::string reply_text() {
    uint64_t len = 0;
    const char *d = debug_server_reply_data(&len);
    return d ? std::string(d, len) : std::string();
}

TEST(ReplyWriters, KeepLinesOnlyWhileACommandRuns) {
    ASSERT_TRUE(debug_server_reply_prepare());
    debug_server_reply_begin();
    debug_server_send_line("{\"id\":1,");
    debug_server_send_fmt("\"n\":%d}", 5);
    debug_server_reply_end();
    debug_server_send_line("late");
    EXPECT_EQ(reply_text(), "{\"id\":1,\n\"n\":5}\n");
    debug_server_reply_begin();
    debug_server_send_fail(-2, "bad");
    debug_server_reply_end();
    EXPECT_EQ(reply_text(), "{\"id\":-2,\"ok\":false,\"error\":\"bad\"}\n");
    debug_server_reply_release();
}

TEST(ReplyWriters, FormattedLinesLongerThanTheLocalBufferArriveWhole) {
    std::string long_text(100000, 'z');
    debug_server_reply_begin();
    debug_server_send_fmt("<%s>", long_text.c_str());
    debug_server_reply_end();
    EXPECT_EQ(reply_text(), "<" + long_text + ">\n");
    EXPECT_EQ(debug_server_reply_capacity(), 131072u);
    debug_server_reply_release();
    EXPECT_EQ(debug_server_reply_capacity(), 0u);
}

}  // namespace
