// Hostile TOML files (deep nesting, long keys and arrays, invalid UTF-8, oversized files) are refused
// by every loader before the library parses them, in the words each loader uses for a syntax
// error; the shapes real files take pass the guard unchanged.
#include "bios_profile.h"
#include "config_test_util.h"
#include "game_config.h"
#include "game_options.h"
#include "projection_scale.h"
#include "psx_test_tempdir.h"
#include "user_settings.h"

#include <gtest/gtest.h>

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

// "k0.v = 1, k1.v = 1, ..." with n keys, for inline tables.
std::string inline_keys(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += "k" + std::to_string(i) + ".v = 1, ";
    return out;
}

struct HostileCase {
    const char *name;
    std::string text;
    std::string reason;  // what follows "<path>: "
    friend void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }
};

const std::string kDeep = "nesting deeper than 128 levels at line ";

class HostileToml : public ::testing::TestWithParam<HostileCase> {};

// Each of these crashed the library's parser (stack overflow, a failed assertion, a wild read)
// or kept it busy for seconds to minutes.
TEST_P(HostileToml, EveryLoaderRefusesItInItsOwnWords) {
    const HostileCase &c = GetParam();
    PsxTempDir dir;
    const fs::path p = dir.write("hostile.toml", c.text);
    const bool size = c.reason.find("bytes") != std::string::npos;
    const std::string want = (size ? "cannot read " : "TOML syntax error in ") + p.string() + ": " + c.reason;
    EXPECT_EQ(config_test_error([&] { load_game_config(p); }), want);
    EXPECT_EQ(config_test_error([&] { load_bios_config(p); }), want);
    EXPECT_EQ(config_test_error([&] { load_game_options(p); }), want);
    EXPECT_TRUE(load_user_settings(p).parse_failed);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_projection_scale_load_config(p), 1.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(want), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileToml,
    ::testing::Values(
        HostileCase{"deep_array", "a = " + repeat("[", 20000) + repeat("]", 20000) + "\n", kDeep + "1"},
        HostileCase{"deep_array_over_lines", "x = 1\na = [\n" + repeat("[\n", 200) + "]\n", kDeep + "130"},
        HostileCase{"deep_inline_table", "a = " + repeat("{b = ", 5000) + "1" + repeat("}", 5000) + "\n", kDeep + "1"},
        HostileCase{"long_dotted_key", "a" + repeat(".a", 100000) + " = 1\n", kDeep + "1"},
        HostileCase{"long_dotted_key_inside_inline_table", "t = {" + repeat("k.", 200) + "k = 1}\n", kDeep + "1"},
        HostileCase{"long_table_header", "[a" + repeat(".a", 100000) + "]\nx = 1\n", kDeep + "1"},
        HostileCase{"long_array_of_tables_header", "[[a" + repeat(".\"q\"", 130) + "]]\n", kDeep + "1"},
        HostileCase{"header_parts_add_to_the_key", "[" + repeat("h.", 99) + "h]\n" + repeat("k.", 29) + "k = 1\n",
                    kDeep + "2"},
        HostileCase{"long_array", "x = 1\na = [" + repeat("1, ", 100000) + "1]\n",
                    "an array of more than 8192 values at line 2"},
        HostileCase{"wide_inline_table", "a = {" + inline_keys(300) + "z = 1}\n",
                    "an inline table of more than 256 keys at line 1"},
        HostileCase{"invalid_utf8_in_a_comment", "# caf\xe9\na = 1\n", "invalid UTF-8 at line 1"},
        HostileCase{"invalid_utf8_in_a_string", "a = 1\nb = \"\xff\xfe\"\n", "invalid UTF-8 at line 2"},
        HostileCase{"surrogate_in_a_literal", "a = '''\n\n\xed\xa0\x80'''\n", "invalid UTF-8 at line 3"},
        HostileCase{"overlong_slash", "a = \"\xc0\xaf\"\n", "invalid UTF-8 at line 1"},
        HostileCase{"cut_sequence_at_the_end", "a = 1 # \xe2\x82", "invalid UTF-8 at line 1"},
        HostileCase{"file_above_the_size_cap", "#" + std::string(kConfigTomlMaxBytes, 'x') + "\n",
                    std::to_string(kConfigTomlMaxBytes + 2) + " bytes, more than the 1048576 a configuration file "
                                                              "may hold"}),
    [](const auto &info) { return std::string(info.param.name); });

// Shapes the guard must not count: brackets, commas, dots and hashes inside strings and comments,
// floats and dates in arrays, quoted keys with dots, nesting and widths right at the bounds.
TEST(TomlGuard, RealShapesPassAndParse) {
    const std::string cases[] = {
        "a = " + repeat("[", 128) + repeat("]", 128) + "\n",
        "[" + repeat("h.", 99) + "h]\n" + repeat("k.", 28) + "k = 1\n",
        "sites = [" + repeat("1.5, ", 8191) + "2.5]\n",
        "table = {" + inline_keys(255) + "z = 1.5}\n",
        "when = [" + repeat("1979-05-27T07:32:00.5, ", 500) + "1979-05-27 07:32:00.25]\n",
        "s = \"[[[{{{#...\"\nl = '[[[[.'\n",
        "m = \"\"\"\n" + repeat("[{.", 1000) + "\\\"\"\"\"\"\"\n",
        "n = '''\n" + repeat("[{.", 1000) + "'''''\n",
        "\"" + repeat("a.", 1000) + "\" = 1\n",
        "# " + repeat("[{.", 1000) + "\nx = 1\n",
        "t = [\n  { a.b = 1.5, c.d = 2.5 },\n" + repeat("  { e.f = 0.5 },\n", 500) + "]\n",
        "[[" + repeat("p.", 10) + "p]]\nq = { r = [ 1.0, { s.t = \"u\" } ] }\n",
        "\"caf\xc3\xa9\" = \"\xf0\x9f\x8e\xae \xe2\x82\xac\"\n",
        "#" + std::string(kConfigTomlMaxBytes - 2, 'x') + "\n",
    };
    for (const std::string &text : cases) {
        EXPECT_EQ(config_toml_refusal(text), "") << text.substr(0, 80);
        EXPECT_EQ(config_test_error([&] { config_test_doc(text); }), "") << text.substr(0, 80);
    }
    PsxTempDir dir;
    const fs::path at_cap = dir.write("settings.toml", cases[std::size(cases) - 1]);
    EXPECT_FALSE(load_user_settings(at_cap).parse_failed) << "a file of exactly the cap is read";
    EXPECT_NE(config_toml_refusal("a = " + repeat("[", 129) + repeat("]", 129) + "\n"), "");
}

}  // namespace
