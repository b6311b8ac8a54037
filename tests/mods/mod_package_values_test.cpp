// The value rules of package records.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mod_package.h"

using namespace PSXZorvekV4;

namespace {

// The limit counts bytes: 96 letters pass and 97 fail. A dot may be neither first nor last, but
// dots inside are not looked at further, so "a..b" passes. A dash, an underscore or a digit may
// come first. The é in the table is two bytes outside ASCII, which are refused like capitals,
// blanks and slashes.
TEST(ModValidId, AcceptsOnlyLowercaseWordsOfUpTo96Bytes) {
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {"a", true},  {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"", false},
        {".a", false}, {"a.", false}, {"A", false}, {"a/b", false}, {"a b", false}, {"caf\xc3\xa9", false},
        {"a..b", true}, {"-a", true}, {"_", true}, {"0", true}, {"menu.fast-2_x", true},
    };
    for (const auto &c : cases) EXPECT_EQ(valid_id(c.id), c.valid) << '"' << c.id << '"';
}

// The prerelease is whatever follows the first dash, kept as it stands, so "1.2.3-a-b/c" gives
// "a-b/c". Leading zeros are read away, which makes "01" the number 1. A number that does not fit
// int64_t makes the whole text invalid instead of wrapping.
TEST(ModSemver, ParsesThreeNumbersAndAnUncheckedPrerelease) {
    const struct {
        std::string text;
        bool valid;
        int64_t major, minor, patch;
        std::string prerelease;
    } cases[] = {
        {"1.0.0-rc.1", true, 1, 0, 0, "rc.1"},
        {"1.0.0-", true, 1, 0, 0, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.2.3-a-b/c", true, 1, 2, 3, "a-b/c"},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.x", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        const ParsedVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The numbers of a refused text are not tested, so the zeros in those rows promise nothing
        // to a caller.
        if (!c.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

// Numbers count only when both texts parse. "10.0.0" against "9.0" therefore gives -1: "9.0" is no
// version, both are compared as bytes, and '1' comes before '9'.
TEST(ModSemver, ComparesNumbersThenPrereleasesAsTextAndInvalidTextsAsBytes) {
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-rc.10", "1.0.0-rc.9", -1},  // prereleases are text, never numbers
        {"1.0.0-", "1.0.0", 0},             // an empty prerelease is none
        {"01.0.0", "1.0.0", 0},
        {"2.0.0-alpha", "1.9.9", 1},
        {"abc", "abd", -1},
        {"abc", "ab", 1},
        {"1.0.0", "abc", -1},  // one side invalid: plain text
        {"10.0.0", "9.0", -1},
        {"1.0.0", "1.0.0", 0},
    };
    for (const auto &c : cases) {
        const int got = compare_semver(c.a, c.b);
        // Only the sign of the result is a rule, so any positive number is folded to 1 and any
        // negative one to -1 before the comparison.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        const int back = compare_semver(c.b, c.a);
        // Swapping the sides must turn the sign around, or sorting by this function would have no
        // defined order. Equal pairs stay at 0 both ways.
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(ModHexBytes, IgnoresBlanksAndUnderscores) {
    // The vector starts with three other bytes to show that a successful parse replaces the
    // contents and does not append to them.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_TRUE(parse_hex_bytes("de ad_BE\nef", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    // Empty text is a success with zero bytes, so the four bytes of the parse before must be gone.
    EXPECT_TRUE(parse_hex_bytes("", out));
    EXPECT_TRUE(out.empty());
}

// The two failures treat the output differently. An odd number of digits is refused before the
// vector is touched, while a bad digit is met only after "00" and "11" were stored. After false a
// caller must not rely on the contents.
TEST(ModHexBytes, OddCountLeavesTheOutputAndABadDigitKeepsWhatCameBefore) {
    std::vector<uint8_t> out = {7};
    EXPECT_FALSE(parse_hex_bytes("abc", out));
    EXPECT_EQ(out, std::vector<uint8_t>{7});
    EXPECT_FALSE(parse_hex_bytes("00 11 zz 22", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x11}));
}

// A refused text can still write its number: "012" returns false and leaves 12 in out. Callers
// must look at the returned value and not at whether out changed.
TEST(ModCanonicalInt64, AcceptsOnlyTheStandardDecimalForm) {
    const struct {
        std::string text;
        bool canonical;
        bool number_read;  // out receives the number even when the text is refused
        int64_t value;
    } cases[] = {
        {"-12", true, true, -12},
        {"0", true, true, 0},
        {"-9223372036854775808", true, true, INT64_MIN},
        {"9223372036854775807", true, true, INT64_MAX},
        {"-0", false, true, 0},
        {"012", false, true, 12},
        {"5 ", false, true, 5},
        {"+1", false, false, 0},
        {" 5", false, false, 0},
        {"9223372036854775808", false, false, 0},
        {"", false, false, 0},
        {"x", false, false, 0},
    };
    for (const auto &c : cases) {
        // No row has the value 42, so an output left alone can be told from one that received 0.
        int64_t out = 42;
        EXPECT_EQ(parse_canonical_int64(c.text, out), c.canonical) << '"' << c.text << '"';
        EXPECT_EQ(out, c.number_read ? c.value : 42) << '"' << c.text << '"';
    }
}

// Sets just the type and the range, which is all that the integer rules tested here need.
ModOption integer_option(int64_t min, int64_t max, int64_t step) {
    ModOption o;
    o.type = kModOptionInteger;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

TEST(ModOptionValue, FollowsTheOptionType) {
    ModOption flag;
    flag.type = kModOptionBoolean;
    EXPECT_TRUE(valid_option_value(flag, "true"));
    EXPECT_TRUE(valid_option_value(flag, "false"));
    EXPECT_FALSE(valid_option_value(flag, "True"));
    EXPECT_FALSE(valid_option_value(flag, "1"));

    ModOption choice;
    choice.type = kModOptionChoice;
    choice.choices = {{"easy", "Easy"}, {"hard", "Hard"}};
    EXPECT_TRUE(valid_option_value(choice, "hard"));
    // "Hard" is the label of the second choice. Only its value, "hard", is accepted.
    EXPECT_FALSE(valid_option_value(choice, "Hard"));
    EXPECT_FALSE(valid_option_value(choice, ""));

    const ModOption steps = integer_option(0, 10, 5);
    for (const char *v : {"0", "5", "10"}) EXPECT_TRUE(valid_option_value(steps, v)) << v;
    // Each text breaks one rule: 3 is off the step, 11 is above the maximum, "05" is not
    // canonical, -5 is on the step but below the minimum, and "5.0" is no integer.
    for (const char *v : {"3", "11", "05", "-5", "5.0"}) EXPECT_FALSE(valid_option_value(steps, v)) << v;
    // A step of zero admits nothing, not even the minimum itself.
    EXPECT_FALSE(valid_option_value(integer_option(0, 10, 0), "0"));

    // The distance from min is taken unsigned: it may pass INT64_MAX.
    const ModOption wide = integer_option(INT64_MIN, INT64_MAX, INT64_MAX);
    // Two steps of 2^63-1 from -2^63 end at 2^63-2, which is this value. The maximum lies one
    // further and is off the step.
    EXPECT_TRUE(valid_option_value(wide, "9223372036854775806"));
    EXPECT_FALSE(valid_option_value(wide, "9223372036854775807"));
}

// Both ends of the range are moved by the addend and must then lie in the encoding. -1..254 plus 1
// is 0..255 and fits u8, while 10..20 minus 11 starts at -1 and does not. A sum that passes
// int64_t is refused, and so is an encoding value outside the enumeration.
TEST(ModOptionRangeFitsEncoding, AddendMustNotOverflowOrLeaveTheEncoding) {
    const struct {
        int64_t min, max;
        ModValueEncoding encoding;
        int64_t addend;
        bool fits;
    } cases[] = {
        {0, 255, ModValueEncoding::u8, 0, true},
        {0, 255, ModValueEncoding::u8, 1, false},
        {-1, 254, ModValueEncoding::u8, 1, true},
        {-1, 254, ModValueEncoding::u8, 0, false},
        {0, 65535, ModValueEncoding::u16le, 0, true},
        {0, 65536, ModValueEncoding::u16le, 0, false},
        {0, 4294967295, ModValueEncoding::u32le, 0, true},
        {0, 4294967295, ModValueEncoding::mips_lui_ori_u32, 0, true},
        {0, 4294967296, ModValueEncoding::mips_lui_ori_u32, 0, false},
        {0, INT64_MAX, ModValueEncoding::u32le, 1, false},
        {INT64_MIN, 0, ModValueEncoding::u32le, -1, false},
        {10, 20, ModValueEncoding::u8, -10, true},
        {10, 20, ModValueEncoding::u8, -11, false},
        {0, 1, static_cast<ModValueEncoding>(9), 0, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(option_range_fits_encoding(integer_option(c.min, c.max, 1), c.encoding, c.addend), c.fits)
            << c.min << ".." << c.max << " encoding " << (int)c.encoding << " addend " << c.addend;
    }
}

TEST(ModEnumerationTexts, AreExactAndUnknownChannelsReadStable) {
    // Starting from developer shows that a refused name leaves the output alone and does not set
    // it to stable, as mod_channel_name does for unknown values.
    ModChannel channel = ModChannel::developer;
    EXPECT_FALSE(mod_channel_from_name("Stable", channel));
    EXPECT_EQ(channel, ModChannel::developer);
    EXPECT_TRUE(mod_channel_from_name("experimental", channel));
    EXPECT_EQ(channel, ModChannel::experimental);
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");

    ModValueEncoding encoding = ModValueEncoding::u8;
    EXPECT_TRUE(parse_value_encoding("mips_lui_ori_u32", encoding));
    EXPECT_EQ(encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_FALSE(parse_value_encoding("U8", encoding));
    EXPECT_EQ(encoding, ModValueEncoding::mips_lui_ori_u32);

    // The order of this array fixes the numeric values of the operators, from eq as 0 to ge as 5.
    // Reordering the enumeration would fail here.
    const char *ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (uint32_t i = 0; i < 6; i++) {
        ModIntegerPredicateOp op = ModIntegerPredicateOp::eq;
        EXPECT_TRUE(parse_integer_predicate_op(ops[i], op)) << ops[i];
        EXPECT_EQ((uint32_t)op, i) << ops[i];
    }
    ModIntegerPredicateOp op = ModIntegerPredicateOp::ge;
    EXPECT_FALSE(parse_integer_predicate_op("==", op));
    EXPECT_EQ(op, ModIntegerPredicateOp::ge);
}

// Both options are called "fast", so a lookup that went by the id alone would return the first one
// for "music".
TEST(ModPackageLookups, MatchFeatureAndIdInManifestOrder) {
    ModPackage p;
    p.features.resize(2);
    p.features[0].id = "menus";
    p.features[1].id = "music";
    p.options.resize(2);
    p.options[0].feature = "menus";
    p.options[1].feature = "music";
    p.options[0].id = p.options[1].id = "fast";
    p.resources.resize(1);
    p.resources[0].feature = "music";
    p.resources[0].id = "pack";
    // Addresses are compared, so the lookup must return a pointer into the package's own vector
    // and not to a copy. Such a pointer lasts only until the vector reallocates.
    EXPECT_EQ(find_feature(p, "music"), &p.features[1]);
    EXPECT_EQ(find_feature(p, "legacy"), nullptr);
    EXPECT_EQ(find_option(p, "music", "fast"), &p.options[1]);
    EXPECT_EQ(find_option(p, "sound", "fast"), nullptr);
    EXPECT_EQ(find_resource(p, "music", "pack"), &p.resources[0]);
    EXPECT_EQ(find_resource(p, "menus", "pack"), nullptr);
}

}  // namespace
