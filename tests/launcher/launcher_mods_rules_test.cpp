// The mods pages' pure rules as tables: the package search, the author line's pieces, folder
// URLs, the package selection, the integer grid, resource patterns and titles, the drop
// folder's scan, and the records cut at their last byte when a provider fills a field whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_mods.h"
#include "psx_test_tempdir.h"

namespace {

// Value-initialisation zeroes the fields not named here, and snprintf with the field's own size
// cuts a long argument and still ends it with a zero byte.
ZorvekLauncherCModPackage package(const char *name, const char *id, const char *author, const char *description) {
    ZorvekLauncherCModPackage p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.author, sizeof p.author, "%s", author);
    std::snprintf(p.description, sizeof p.description, "%s", description);
    return p;
}

struct MatchCase {
    const char *search;
    bool matches;
};

class ModSearch : public ::testing::TestWithParam<MatchCase> {};

// The cases treat name, id, author and description as one line in that order, joined by single
// spaces. "pack caf" spans the end of the name and the start of the id, so it matches, while "two
// menu" has both its words in the line but not side by side and fails.
TEST_P(ModSearch, WholeSearchAsOneSubstringAsciiCaseOnly) {
    const ZorvekLauncherCModPackage p =
        package("Two Words Pack", "caf\xC3\xA9.pack", "Ann", "Adds two new words to the menu.");
    EXPECT_EQ(mod_text_matches(GetParam().search, p), GetParam().matches) << GetParam().search;
}

INSTANTIATE_TEST_SUITE_P(Table, ModSearch, ::testing::Values(
    MatchCase{"", true},
    MatchCase{nullptr, true},
    MatchCase{"two words", true},          // both words stand together in the name
    MatchCase{"TWO WORDS", true},
    MatchCase{"words two", false},         // not split into words
    MatchCase{"two menu", false},
    MatchCase{"pack caf", true},           // across the name and the id
    MatchCase{"CAF\xC3\xA9", true},        // the ASCII letters lowered, the rest as it is
    MatchCase{"caf\xC3\x89", false},       // no case folding beyond ASCII
    MatchCase{"ann adds", true},           // author then description
    MatchCase{"nothing like it", false}));

ZorvekLauncherCModAuthorLink link(const char *label, const char *url) {
    ZorvekLauncherCModAuthorLink l{};
    std::snprintf(l.label, sizeof l.label, "%s", label);
    std::snprintf(l.url, sizeof l.url, "%s", url);
    return l;
}

// Flattens the pieces into one string so that a case can compare text, order and links at once:
// plain text becomes [text] and a linked piece <text|url>. Plain text that came back in two pieces
// would show as two brackets and fail.
std::string pieces(const char *author, std::vector<ZorvekLauncherCModAuthorLink> links) {
    std::string out;
    for (const LuiAuthorPiece &p : lui_author_pieces(author, links.data(), (int)links.size()))
        out += p.url.empty() ? "[" + p.text + "]" : "<" + p.text + "|" + p.url + ">";
    return out;
}

TEST(ModAuthorLine, LinksAtTheirFirstOccurrenceEarliestFirst) {
    EXPECT_EQ(pieces("Ann and Bob", {link("Bob", "https://b"), link("Ann", "https://a")}),
              "<Ann|https://a>[ and ]<Bob|https://b>");
    // A link without a URL is passed over, so "Bob" stays plain and joins " and " in one piece
    // instead of becoming a piece of its own.
    EXPECT_EQ(pieces("Ann and Bob", {link("Bob", ""), link("Ann", "https://a")}), "<Ann|https://a>[ and Bob]");
    EXPECT_EQ(pieces("Ann and Bob", {}), "[Ann and Bob]");
    EXPECT_EQ(pieces("", {link("Ann", "https://a")}), "");
    // The first occurrence only; a tie goes to the earlier link.
    EXPECT_EQ(pieces("Ann, Ann", {link("Ann", "https://a")}), "<Ann|https://a>[, ]<Ann|https://a>");
    // Both labels start at offset 0, so list order decides and not length: the three letters of
    // "Ann" are linked and "abel" is left as plain text.
    EXPECT_EQ(pieces("Annabel", {link("Ann", "https://1"), link("Annabel", "https://2")}), "<Ann|https://1>[abel]");
}

struct UrlCase {
    const char *path, *url;
};

class FolderUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FolderUrl, PathBecomesAFileUrl) { EXPECT_EQ(launcher_directory_path_url(GetParam().path), GetParam().url); }

// A colon stays bare after a drive letter that a slash follows, so "C:/" keeps it while "C:" and
// "/a:b" get %3A. Two leading slashes or backslashes turn the server name into the URL's host. Dot
// segments are resolved, and bytes beyond ASCII are encoded one by one, so a two-byte letter gives
// %C3%A9.
INSTANTIATE_TEST_SUITE_P(Table, FolderUrl, ::testing::Values(
    UrlCase{"C:\\Games\\My Mods", "file:///C:/Games/My%20Mods"},
    UrlCase{"\\\\server\\share\\x", "file://server/share/x"},
    UrlCase{"//server/share/x", "file://server/share/x"},
    UrlCase{"/home/a b", "file:///home/a%20b"},
    UrlCase{"C:", "file:///C%3A"},
    UrlCase{"C:/", "file:///C:/"},
    UrlCase{"/srv/./mods/../new", "file:///srv/new"},
    UrlCase{"/x/\xC3\xA9", "file:///x/%C3%A9"},
    UrlCase{"/a:b#c?d%e", "file:///a%3Ab%23c%3Fd%25e"},
    UrlCase{"", "file:///"}));

// A plain TEST can share the name FolderUrl with the parameterised suite because GoogleTest
// registers the latter under its prefix, as Table/FolderUrl; under one and the same name the
// differing fixtures would be a failure.
TEST(FolderUrl, OnlyAnExistingFolderGivesAUrl) {
    PsxTempDir dir;
    // Both outputs start with leftovers so that the checks prove they are rewritten: a refusal
    // empties the URL and sets the error, and a success empties the error left by the call before.
    std::string url = "stale", error = "stale";
    EXPECT_FALSE(launcher_directory_url(nullptr, &url, &error));
    EXPECT_EQ(url, "");
    EXPECT_EQ(error, "No folder selected.");
    const std::string file = dir.write("a file", "x").string();
    EXPECT_FALSE(launcher_directory_url(file.c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_TRUE(launcher_directory_url(dir.path().string().c_str(), &url, &error)) << error;
    EXPECT_EQ(url, launcher_directory_path_url(dir.path().string()));
    EXPECT_EQ(error, "");
}

struct SelectionCase {
    std::vector<int> listed;
    int selected, repaired;
};

class PackageSelection : public ::testing::TestWithParam<SelectionCase> {};

// The listed values are package indices, not positions: with 2 and 4 listed and 3 selected the
// answer is 2, the first entry. An empty list has nothing to fall back on, so the selection 5
// comes back unchanged.
TEST_P(PackageSelection, FirstListedWhenTheSelectedIsNot) {
    EXPECT_EQ(lui_mod_package_selection(GetParam().listed, GetParam().selected), GetParam().repaired);
}

INSTANTIATE_TEST_SUITE_P(Table, PackageSelection, ::testing::Values(
    SelectionCase{{0, 1, 2}, 1, 1},
    SelectionCase{{0, 1, 2}, 7, 0},   // past the end after a removal elsewhere
    SelectionCase{{2, 4}, 3, 2},      // the selected one is concealed
    SelectionCase{{}, 5, 5}));

struct IntegerCase {
    int64_t value, minimum, maximum, step, committed;
};

class IntegerGrid : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerGrid, ClampedThenRoundedDownToTheGrid) {
    const IntegerCase &c = GetParam();
    EXPECT_EQ(lui_mod_integer_commit(c.value, c.minimum, c.maximum, c.step), c.committed);
}

// In the first row 58 is 48 above the minimum, three whole steps of 15 fit, and 10 + 45 gives 55.
// Rounding goes down even when the next grid value is nearer: 99 becomes 85, though 100 is one
// away. In the INT64 row the distance is 2^64 - 1, too large for int64_t; two steps of 2^63 - 1
// fit, which ends at INT64_MAX - 1.
INSTANTIATE_TEST_SUITE_P(Table, IntegerGrid, ::testing::Values(
    IntegerCase{58, 10, 100, 15, 55},
    IntegerCase{200, 10, 100, 15, 100},
    IntegerCase{-5, 10, 100, 15, 10},
    IntegerCase{99, 10, 100, 15, 85},
    IntegerCase{7, 0, 10, 0, 7},       // step 0 steps by 1
    IntegerCase{7, 0, 10, -3, 7},
    IntegerCase{-7, -10, 10, 4, -10},  // the grid starts at the minimum
    IntegerCase{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX, INT64_MAX - 1},
    IntegerCase{5, 10, 0, 1, 10}));    // a minimum above the maximum stays at the minimum

TEST(IntegerValue, WholeBaseTenTextElseTheMinimum) {
    EXPECT_EQ(lui_mod_integer_value("42", 3), 42);
    EXPECT_EQ(lui_mod_integer_value("-42", 3), -42);
    EXPECT_EQ(lui_mod_integer_value("42x", 3), 3);
    EXPECT_EQ(lui_mod_integer_value("", 3), 3);
    EXPECT_EQ(lui_mod_integer_value("0x10", 3), 3);
    EXPECT_EQ(lui_mod_integer_value("99999999999999999999", 3), 3);
    ZorvekLauncherCModOption o{};
    o.minimum = 10, o.maximum = 100;
    EXPECT_FALSE(lui_mod_option_locked(o));
    // A minimum of 101 above the maximum of 100 leaves no value to choose, which locks the option
    // with its flag still 0.
    o.minimum = 101;
    EXPECT_TRUE(lui_mod_option_locked(o));
    o.minimum = 0, o.locked = 1;
    EXPECT_TRUE(lui_mod_option_locked(o));
}

TEST(ResourcePatterns, SplitAtCommasEmptyPiecesDroppedNothingTrimmed) {
    EXPECT_EQ(lui_resource_patterns("*.cue,,*.bin, *.iso"), (std::vector<std::string>{"*.cue", "*.bin", " *.iso"}));
    EXPECT_EQ(lui_resource_patterns(",,"), std::vector<std::string>{});
    EXPECT_EQ(lui_resource_patterns(nullptr), std::vector<std::string>{});
    EXPECT_EQ(lui_plain_title("Disc\n\x1B[31mimage\x7F\t"), "Disc[31mimage");
}

TEST(DropFolder, SixteenPackageFilesInByteOrderOfThoseTheWalkMet) {
    PsxTempDir dir;
    // Twenty names plus Pack.VAVUVE make 21 candidates for 16 places. Which ones the directory
    // walk meets first depends on the file system, so the checks below cover the count, the order
    // and the first letter, not a fixed list.
    for (int i = 0; i < 20; ++i) dir.write("new/p" + std::to_string(100 + i) + ".vavuve", "x");
    dir.write("new/Pack.VAVUVE", "x");
    dir.write("new/pack.vavuve.installed", "x");
    dir.write("new/pack.zip", "x");
    std::filesystem::create_directories(dir.path() / "new/folder.vavuve");
    const auto names = sk_menu::mods_scan_folder((dir.path() / "new").string(), ".vavuve");
    ASSERT_EQ(names.size(), 16u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const std::string &n : names) EXPECT_TRUE(n == "Pack.VAVUVE" || n.compare(0, 1, "p") == 0) << n;
    PsxTempDir few;
    few.write("Pack.VAVUVE", "x");
    few.write("pack.vavuve.installed", "x");
    few.write("pack.zip", "x");
    few.write("b.vavuve", "x");
    // The extension matches without regard to case, the ".installed" and ".zip" names drop out,
    // and "P" sorts before "b" because bytes are compared and not letters.
    EXPECT_EQ(sk_menu::mods_scan_folder(few.path().string(), ".vavuve"),
              (std::vector<std::string>{"Pack.VAVUVE", "b.vavuve"}));
    EXPECT_EQ(sk_menu::mods_scan_folder((few.path() / "missing").string(), ".vavuve"), std::vector<std::string>{});
}

// A provider that fills every text field to its last byte, without a terminator.
int full_feature(void *, int, ZorvekLauncherCModFeature *out) {
    std::memset(out, 'x', sizeof *out);
    out->author_link_count = 99;
    return 1;
}
int full_package(void *, int, ZorvekLauncherCModPackage *out) {
    std::memset(out, 'y', sizeof *out);
    return 1;
}
int full_resource(void *, const char *, const char *, int, ZorvekLauncherCModResource *out) {
    std::memset(out, 'z', sizeof *out);
    return 1;
}

TEST(ProviderRecords, CutAtTheLastByteOfEveryText) {
    ZorvekLauncherCModProvider p{};
    p.feature_get = full_feature;
    p.package_get = full_package;
    p.feature_resource_get = full_resource;
    ZorvekLauncherCModFeature f;
    ASSERT_TRUE(lui_mod_feature_get(&p, 0, &f));
    // A length of exactly size minus one shows that the last byte became the terminator and the
    // bytes before it were kept; without the terminator strlen would run on into the next field.
    EXPECT_EQ(std::strlen(f.name), sizeof f.name - 1);
    EXPECT_EQ(std::strlen(f.conflict), sizeof f.conflict - 1);
    EXPECT_EQ(std::strlen(f.author_links[7].url), sizeof f.author_links[7].url - 1);
    EXPECT_EQ(f.author_link_count, 8);
    ZorvekLauncherCModPackage r;
    ASSERT_TRUE(lui_mod_package_get(&p, 0, &r));
    EXPECT_EQ(std::strlen(r.image_mismatch_reason), sizeof r.image_mismatch_reason - 1);
    EXPECT_EQ(std::strlen(r.source_url), sizeof r.source_url - 1);
    ZorvekLauncherCModResource res;
    ASSERT_TRUE(lui_mod_resource_get(&p, "a", "b", 0, &res));
    EXPECT_EQ(std::strlen(res.path), sizeof res.path - 1);
    EXPECT_EQ(std::strlen(res.format), sizeof res.format - 1);
    p.feature_get = nullptr;
    EXPECT_FALSE(lui_mod_feature_get(&p, 0, &f));
    EXPECT_FALSE(lui_mod_feature_get(nullptr, 0, &f));
}

}  // namespace
