// The chat filter against evasions of its list, long lines across its windows, malformed bytes
// and its switch; the chat report's pieces, limits and escaping, each report checked by
// python3 -m json.tool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "psx_test_psxrun.h"
#include "znet_chat_filter.h"
#include "znet_chat_report.h"

namespace {

// Drives the chat filter and the report builder through small helpers that turn their C buffers
// into strings. Filter tests go through filtered, which gives back the masked text and the number
// of masked spans; the window tests do the same with generated lines of thousands of code points.
// The switch test changes the process environment and restores the default at its end, because the
// other filter tests expect masking to be on. Report tests go through build, where an empty string
// means that no report was made.
struct FilterCase {
    const char *name;
    std::string in;
    std::string want;
    int count;
};

// The filter edits its buffer in place, so the text is copied into a writable one with a 0 byte
// added. strnlen keeps the read inside the buffer even if the filter were to lose the terminator.
std::string filtered(const std::string &text, int *count) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    *count = znet_chat_filter_apply(buf.data(), buf.size());
    return std::string(buf.data(), strnlen(buf.data(), buf.size()));
}

class ChatFilterEvasions : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ChatFilterEvasions, MaskedAsListed) {
    const FilterCase &c = GetParam();
    int count = -1;
    EXPECT_EQ(filtered(c.in, &count), c.want);
    EXPECT_EQ(count, c.count);
}

// Stars count code points, not bytes, and cover separators inside the span: "f.u.c.k" gives seven.
// A whole-word entry is blocked by a lower-case letter before it but not by a digit or a capital,
// hence "class" stays and "Bass" becomes "B***". Malformed bytes are kept as they are and break a
// word in two. Some literals are split, as in "f\xC3\xBC" "ck", because a hex escape would
// otherwise swallow a following c, a or f as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatFilterEvasions,
    ::testing::Values(
        FilterCase{"plain", "what the fuck", "what the ****", 1},
        FilterCase{"clean_line", "hello there, good game", "hello there, good game", 0},
        FilterCase{"capitals", "FUCK off", "**** off", 1},
        FilterCase{"accents", "f\xC3\xBC" "ck", "****", 1},
        FilterCase{"digit_for_i", "sh1t", "****", 1},
        FilterCase{"digit_for_e", "m3rd3 alors", "***** alors", 1},
        FilterCase{"symbols", "$h!t", "****", 1},
        FilterCase{"doubled_letters", "fuuuuck", "*******", 1},
        FilterCase{"doubled_entry_letters_kept", "asshole", "*******", 1},
        FilterCase{"dots_inside_long_entry", "f.u.c.k", "*******", 1},
        FilterCase{"dashes_inside_long_entry", "b-i-t-c-h", "*********", 1},
        FilterCase{"no_separators_in_short_entry", "a.s.s", "a.s.s", 0},
        FilterCase{"spaces_inside_entry_of_words", "fils de pute", "************", 1},
        FilterCase{"whole_word_alone", "you ass", "you ***", 1},
        FilterCase{"whole_word_inside_lower_case_word", "class passed bass", "class passed bass", 0},
        FilterCase{"whole_word_after_digit", "9ass", "9***", 1},
        FilterCase{"whole_word_after_capital", "Bass", "B***", 1},
        FilterCase{"inside_word_entry", "bullshitting", "*********ing", 1},
        FilterCase{"inside_entry_takes_trailing_doubles", "shitty", "*****y", 1},
        FilterCase{"two_spans", "fuck this shit", "**** this ****", 2},
        FilterCase{"cyrillic_one_star_per_code_point", "\xD1\x81\xD1\x83\xD0\xBA\xD0\xB0", "****", 1},
        FilterCase{"cyrillic_capitals", "\xD0\xA1\xD0\xA3\xD0\x9A\xD0\x90!", "****!", 1},
        FilterCase{"greek_with_accent", "\xCE\xBC\xCE\xB1\xCE\xBB\xCE\xAC\xCE\xBA\xCE\xB1\xCF\x82", "*******", 1},
        FilterCase{"german_sharp_s", "so ein schei\xC3\x9F!", "so ein ******!", 1},
        FilterCase{"full_width", "\xEF\xBD\x86\xEF\xBD\x95\xEF\xBD\x83\xEF\xBD\x8B", "****", 1},
        FilterCase{"after_malformed_byte", "a\x80" "ass", "a\x80***", 1},
        FilterCase{"malformed_byte_stays", "\xFF" "fuck\xFF", "\xFF****\xFF", 1},
        FilterCase{"malformed_byte_splits_word", "fu\xFF" "ck", "fu\xFF" "ck", 0},
        FilterCase{"truncated_sequence_at_end", "fuck \xE2\x82", "**** \xE2\x82", 1}),
    [](const auto &i) { return std::string(i.param.name); });

// A line of `length` code points of two-byte filler ("é" and spaces) with word at code point at.
std::string long_line(size_t length, size_t at, const std::string &word, size_t word_cps) {
    std::string out;
    size_t cps = 0;
    while (cps < length) {
        if (cps == at) {
            out += word;
            cps += word_cps;
        } else {
            out += (cps % 2) ? " " : "\xC3\xA9";
            cps++;
        }
    }
    return out;
}

TEST(ChatFilterWindows, WordAnywhereInALongLineIsMasked) {
    // Around the window's step (768), its end (1024) and later windows, and at the line's end.
    for (size_t at : {0u, 2u, 764u, 766u, 767u, 768u, 1020u, 1022u, 1500u, 1534u, 1536u, 2302u, 2996u}) {
        SCOPED_TRACE(at);
        // The leading space puts the word itself one code point after at, so 1020 places it on
        // 1021 to 1024, across the window's end.
        const std::string line = long_line(3000, at, " fuck ", 6);
        std::string want = line;
        // Four ASCII bytes become four stars, so the rest of the expected line does not move.
        want.replace(want.find("fuck"), 4, "****");
        int count = -1;
        EXPECT_EQ(filtered(line, &count), want);
        // Windows of 1024 that advance by 768 overlap by 256 code points; a word in the overlap is
        // seen twice but must be counted once.
        EXPECT_EQ(count, 1);
    }
}

TEST(ChatFilterWindows, MultiByteMaskShrinksLongLinesInPlace) {
    // Each masked Cyrillic word gives 4 bytes back; everything after moves up unchanged.
    std::string line, want;
    // Each round adds 8 code points in 12 bytes and expects 8 bytes back, so the line spans 3200
    // code points and shrinks from 4800 bytes to 3200. Later words are thus masked after earlier
    // ones have already moved the text.
    for (int i = 0; i < 400; i++) {
        line += "\xD1\x81\xD1\x83\xD0\xBA\xD0\xB0 ok ";
        want += "**** ok ";
    }
    int count = -1;
    EXPECT_EQ(filtered(line, &count), want);
    EXPECT_EQ(count, 400);
}

TEST(ChatFilterWindows, BufferWithoutTerminatorKeepsRoomForOne) {
    char buf[8];
    memcpy(buf, "go fuck!", 8);   // fills the buffer: no 0 byte within size
    EXPECT_EQ(znet_chat_filter_apply(buf, sizeof buf), 1);
    // The last byte is given up for the terminator, so the "!" is lost.
    EXPECT_STREQ(buf, "go ****");
    char copy[6];
    EXPECT_EQ(znet_chat_filter_copy("fuck you", copy, sizeof copy), 1);
    // Six bytes hold "**** " and the terminator; the rest of the line is cut.
    EXPECT_STREQ(copy, "**** ");
    EXPECT_EQ(znet_chat_filter_copy(nullptr, copy, sizeof copy), 0);
    // A null source still writes an empty string, so the caller never reads old contents.
    EXPECT_STREQ(copy, "");
    EXPECT_EQ(znet_chat_filter_apply(nullptr, 4), 0);
    EXPECT_EQ(znet_chat_filter_apply(buf, 0), 0);
}

TEST(ChatFilterSwitch, FalseTurnsItOffAndOneKeepsItOn) {
    struct Setting {
        const char *value;
        int on;
    } settings[] = {{"false", 0}, {"0", 0}, {"No", 0}, {"1", 1}, {"yes", 1}, {"", 1}};
    for (const Setting &s : settings) {
        SCOPED_TRACE(s.value);
        setenv("ZNET_CHAT_FILTER", s.value, 1);
        // Has to follow setenv, so that the filter takes up the value just set.
        znet_chat_filter_reread_env_for_test();
        EXPECT_EQ(znet_chat_filter_enabled(), s.on);
        int count = -1;
        EXPECT_EQ(filtered("fuck", &count), s.on ? "****" : "fuck");
        // The text holds one listed word, so the span count equals the switch: 1 when on, 0 when
        // off.
        EXPECT_EQ(count, s.on);
    }
    // The checks above are EXPECTs, which do not leave the test on failure, so this cleanup is
    // reached and later tests get the default again.
    unsetenv("ZNET_CHAT_FILTER");
    znet_chat_filter_reread_env_for_test();
    EXPECT_EQ(znet_chat_filter_enabled(), 1);
    // A loose lower bound, so entries can be added or removed without changing the test.
    EXPECT_GT(znet_chat_filter_word_count(), 100);
}

// python3 -m json.tool takes the report.
void expect_valid_json(const std::string &report) {
    const PsxRunOutput r = psx_test_psxrun_input(PYTHON3_BIN, {"-m", "json.tool"}, report);
    EXPECT_EQ(r.status, 0) << report << "\n" << r.err;
}

// The builder returns the length without the terminator, and 0 when it makes no report. The ids
// are passed as bare pointers, so their strings must outlive the call.
std::string build(const std::vector<const char *> &ids, const char *reason, const char *note,
                  const ZNetChatReportContext *ctx, size_t size = 8192) {
    std::vector<char> buf(size);
    const size_t n = znet_chat_report_build(buf.data(), buf.size(), ids.data(), (int)ids.size(), reason, note, ctx);
    return n ? std::string(buf.data(), n) : std::string();
}

TEST(ChatReport, PiecesInOrderWithEscapes) {
    const ZNetChatReportContext ctx = {"Skarnwell", "1.0", "linux-x64", "lobby.example", "room \"7\"", "lobby"};
    const std::string r = build({"m1", "m\\2"}, "spam", "line one\nline\ttwo\x01", &ctx);
    EXPECT_EQ(r, "{\"op\":\"chat_report\",\"v\":1,\"reason\":\"spam\",\"note\":\"line one\\nline\\ttwo\\u0001\","
                 "\"game\":\"Skarnwell\",\"game_version\":\"1.0\",\"platform\":\"linux-x64\","
                 "\"server\":\"lobby.example\",\"lobby\":\"room \\\"7\\\"\",\"scope\":\"lobby\","
                 "\"mids\":[\"m1\",\"m\\\\2\"]}");
    expect_valid_json(r);
    // With reason, note and context all null, the reason falls back to "other" and the remaining
    // texts are empty, but their keys are still present.
    const std::string plain = build({"only"}, nullptr, nullptr, nullptr);
    EXPECT_NE(plain.find("\"reason\":\"other\",\"note\":\"\",\"game\":\"\""), std::string::npos) << plain;
    expect_valid_json(plain);
}

TEST(ChatReport, LimitsOnIdsNoteAndBuffer) {
    // Null and empty ids are skipped, and a report left with no ids is not built at all.
    EXPECT_EQ(build({"", nullptr, ""}, "abuse", "x", nullptr), "");
    EXPECT_EQ(build({}, "abuse", "x", nullptr), "");

    std::vector<std::string> names;
    for (int i = 0; i < 20; i++) names.push_back("id" + std::to_string(i));
    std::vector<const char *> ids;
    // Pointers are taken only after names is complete; a later push_back could move the strings
    // and leave them dangling.
    for (const std::string &n : names) ids.push_back(n.c_str());
    ids.insert(ids.begin() + 3, "");   // an empty id is skipped, not counted
    const std::string r = build(ids, "abuse", std::string(900, 'n').c_str(), nullptr);
    expect_valid_json(r);
    const nlohmann::json j = nlohmann::json::parse(r);
    // ASSERT, because the next line indexes the last of the 16 entries.
    ASSERT_EQ(j["mids"].size(), 16u);
    // Had the empty id used up a slot, the last entry would be id14.
    EXPECT_EQ(j["mids"][15], "id15");
    EXPECT_EQ(j["note"].get<std::string>().size(), 500u);

    const std::string long_id(300, 'q');
    const std::string cut = build({long_id.c_str()}, nullptr, nullptr, nullptr);
    // An id that is too long is cut to 95 characters, not dropped.
    EXPECT_EQ(nlohmann::json::parse(cut)["mids"][0].get<std::string>().size(), 95u);

    EXPECT_EQ(build({"m1"}, nullptr, nullptr, nullptr, 63), "");    // below the smallest buffer
    EXPECT_EQ(build({"m1"}, nullptr, nullptr, nullptr, 100), "");   // the pieces do not fit
    const std::string fits = build({"m1"}, nullptr, nullptr, nullptr);
    // The exact boundary: the text plus one byte for the terminator is enough, and one byte less
    // yields no report rather than a cut one, which would be broken JSON.
    EXPECT_EQ(build({"m1"}, nullptr, nullptr, nullptr, fits.size() + 1), fits);
    EXPECT_EQ(build({"m1"}, nullptr, nullptr, nullptr, fits.size()), "");
}

}  // namespace
