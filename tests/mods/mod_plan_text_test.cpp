// The canonical text of plans against golden files (tests/mods/plans), whose sha256sum is the
// plan's fingerprint; what changes the fingerprint and what does not; and the escapes that keep
// a value with a line feed, a backslash or another control byte from passing for other lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mod_media_fixtures.h"
#include "mod_package_fixtures.h"
#include "mod_plan_fixture.h"
#include "mod_plan_text.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

// Given in place of the default target where one package has to resolve for two discs: its game_id
// is the wildcard, so a plan for a disc other than kPlanDisc is still ok.
const std::string kEveryDisc = "\n[[target]]\ngame_id = \"*\"\n";

// Only the registration of a plug-in counts here. These tests resolve plans and do not start them,
// so the body stays empty.
void activate() {}

fs::path golden(const std::string &name) { return fs::path(PSX_MOD_TEST_DATA) / "plans" / name; }

// The disc is an argument of its own because it makes the source_disc line. It has to be the disc
// the plan was resolved for, or the text no longer matches the plan's fingerprint.
std::string canonical_text(const ModResolution &plan, const std::string &disc) {
    return canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays, plan.derived_discs,
                                plan.plugins, plan.resources, disc);
}

// One case of the golden test. The setup runs before the scan, so it may write packages into the
// temp directory and store selections. The disc is kPlanDisc unless the case gives another, as
// "empty" does with no disc.
struct GoldenCase {
    const char *name;  // also the golden file's, with ".txt"
    std::function<void(const PsxTempDir &, ModPackageManager &)> setup;
    std::string disc = kPlanDisc;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

class PlanGoldenText : public ModPlanTest, public ::testing::WithParamInterface<GoldenCase> {};

// The setup writes the manifests, the scan reads them, and the resolve needs both done, so the
// order of the first steps is fixed.
TEST_P(PlanGoldenText, IsTheGoldenFileAndItsHashIsTheFingerprint) {
    const GoldenCase &c = GetParam();
    c.setup(dir, store);
    scan();
    // A plug-in that a feature asks for must be registered before the resolve, otherwise the plan
    // carries an error instead of a text. All four names are registered for every case, though
    // only "plugins" asks for them.
    ASSERT_TRUE(mod_register_activation_plugin("helper", activate));
    ASSERT_TRUE(mod_register_activation_plugin("other", activate));
    ASSERT_TRUE(mod_register_activation_plugin("hostonly", activate));
    ASSERT_TRUE(mod_register_activation_plugin("xhost", activate));
    const ModResolution plan = store.resolve(kPlanGame, "", c.disc, false);
    // The streamed operand is evaluated only when the assertion fails, so errors[0] is not touched
    // on the empty list of a good plan.
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    const fs::path file = golden(std::string(c.name) + ".txt");
    // The two checks are separate on purpose: this one shows a readable difference in the text,
    // the next shows whether the resolver hashed that same text.
    EXPECT_EQ(canonical_text(plan, c.disc), psx_test_read_file(file));
    EXPECT_EQ(plan.fingerprint, mod_test_sha256_of_file(file));
}

// In TOML a [[patch.fields]] table belongs to the last [[patch]] before it, so this has to be
// appended directly after its patch.
std::string sparse_field(const std::string &keys) { return "\n[[patch.fields]]\n" + keys; }

// The first value is the default, so the list must not be empty. Values go into TOML basic strings
// as they stand, which means an escape such as \n written in one becomes a real line feed when the
// manifest is parsed.
std::string choice(const std::string &id, const std::vector<std::string> &values) {
    std::string list;
    for (const std::string &v : values)
        list += (list.empty() ? "" : ", ") + ("{ value = \"" + v + "\", label = \"x\" }");
    return "\n[[option]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"Option\"\ntype = \"choice\"\ndefault = \"" +
           values[0] + "\"\nchoice = [" + list + "]\n";
}

// Choices whose texts, without escapes, give one text for two plans.
void line_feed_package(const PsxTempDir &dir) {
    // The doubled backslash reaches the manifest as \n, which TOML turns into a line feed.
    // Unescaped, o1 = "a, line feed, feature:f:o2=b" with o2 = "c" and o1 = "a" with o2 = "b, line
    // feed, feature:f:o2=c" would both give the lines o1=a, o2=b, o2=c.
    plan_disc_package(dir, "m",
                      mod_test_feature("f", true) + choice("o1", {"a", "a\\nfeature:f:o2=b"}) +
                          choice("o2", {"c", "b\\nfeature:f:o2=c"}));
}

// A case's name serves as test name and as golden file name, so it may hold only letters, digits
// and underscores, and a new case needs a new file in plans.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanGoldenText,
    ::testing::Values(
        GoldenCase{"empty", [](const PsxTempDir &, ModPackageManager &) {}, ""},
        GoldenCase{"writes",
                   [](const PsxTempDir &dir, ModPackageManager &) {
                       // Covers a whole replacement, a sparse patch and a disc patch in one text.
                       // The field at offset 10 holds two bytes, so its guard must be at least
                       // twelve bytes long.
                       plan_disc_package(
                           dir, "w",
                           mod_test_feature("f", true) +
                               plan_patch("f", "main_exe", "0x80010000", "00112233", "replace = \"44556677\"\n") +
                               plan_patch("f", "main_exe", "0x80020000", "000000000000000000000000", "") +
                               sparse_field("offset = 0\nreplace = \"01\"\n") +
                               sparse_field("offset = 10\nreplace = \"abcd\"\n") +
                               plan_patch("f", "disc_user", "4", "aa", "replace = \"bb\"\n"),
                           "", "1.2.0");
                   }},
        GoldenCase{
            "overlays",
            [](const PsxTempDir &dir, ModPackageManager &) {
                dir.write("installed/o/1.0.0/raw.bin", "raw payload");
                dir.write("installed/o/1.0.0/user.bin", "user payload");
                // Each offset is the start of the second sector in its own target: 2352 bytes to a
                // raw sector, 2048 to its user data. Only the first overlay has an
                // expected_sha256, so the text is fixed both with and without one.
                plan_disc_package(
                    dir, "o",
                    mod_test_feature("f", true) +
                        "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 2352\nfile = \"raw.bin\"\n"
                        "sha256 = \"c9aa5a2ee79cea487d160ba23a3e94ba73029059da120a4b7faaa25a460751dd\"\n"
                        "expected_sha256 = \"" +
                        std::string(64, 'e') +
                        "\"\n\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2048\nfile = "
                        "\"user.bin\"\nsha256 = "
                        "\"981cb7e0ed2a98b442a007b1eaec54397d25e025fcdbd834b1916faf69948d7c\"\n");
            }},
        GoldenCase{"derived_disc",
                   [](const PsxTempDir &dir, ModPackageManager &store) {
                       // The manifest's patch_sha256 is sixty-four ones whatever this file holds,
                       // so the case needs a resolve that does not hash the patch.
                       dir.write("installed/d/1.0.0/patch.vcdiff", "a patch the plan names only by its hash");
                       write_package(dir, "installed/d/1.0.0", "d", "1.0.0",
                                     "\n[[derived_disc]]\npatch = \"patch.vcdiff\"\npatch_sha256 = \"" +
                                         std::string(64, '1') + "\"\noutput_size = 1234\noutput_sha256 = \"" +
                                         std::string(64, '2') + "\"\n");
                       // The manifest declares no feature that could be on by default, so the
                       // package itself is enabled in the selections.
                       store.selections["d"].enabled = true;
                   }},
        GoldenCase{"plugins",
                   [](const PsxTempDir &dir, ModPackageManager &) {
                       // Feature h has a host-only plug-in and nothing else, so it adds nothing to
                       // the text, while g keeps its line through feature f.
                       plan_disc_package(dir, "g",
                                         mod_test_feature("f", true) + mod_test_feature("h", true) +
                                             plan_plugin("f", "helper", "netplay = \"local_view\"\n") +
                                             plan_plugin("f", "other", "order = -1\n") +
                                             plan_plugin("h", "hostonly", "netplay = \"host_only\"\n"));
                       // A package of host-only features only has no line at all.
                       plan_disc_package(
                           dir, "x",
                           mod_test_feature("h", true) + plan_plugin("h", "xhost", "netplay = \"host_only\"\n"));
                   }},
        GoldenCase{
            "resources",
            [](const PsxTempDir &dir, ModPackageManager &store) {
                // These are sixteen bytes with the line feed, which is the size the manifest
                // states. A change here needs a new size and sha256 there.
                const fs::path medium = dir.write("media/medium.bin", "verified medium\n");
                plan_disc_package(dir, "r",
                                  mod_test_feature("f", true) +
                                      "\n[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = "
                                      "\"folder\"\n\n[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = "
                                      "\"ROM\"\nsize = 16\nsha256 = "
                                      "\"f5b643a2692d8b174a66d4f1264f5843fe3479e934d48c3992f3f52cd307d856\"\n");
                // The medium's path depends on where the temp directory lies, while the golden
                // file is fixed, so the case fails if the text ever names the path.
                store.selections["r"].features["f"].resources = {{"pack", "textures/pack"}, {"rom", medium.string()}};
            }},
        GoldenCase{"disabled_feature",
                   [](const PsxTempDir &dir, ModPackageManager &store) {
                       // Both features have an option, so the text shows options on either side.
                       // The option "level" of the disabled feature is left at its default, 3.
                       plan_disc_package(dir, "s",
                                         mod_test_feature("off") + mod_test_feature("on", true) +
                                             mod_test_choice_option("off", "mode", "slow", {"slow", "fast"}) +
                                             plan_integer_option("on", "speed", 0, 9) +
                                             plan_integer_option("off", "level", 3, 9));
                       // Stored while the feature follows its default, off.
                       store.selections["s"].features["off"].values["mode"] = "fast";
                   }},
        GoldenCase{"line_feed_in_the_first",
                   [](const PsxTempDir &dir, ModPackageManager &store) {
                       line_feed_package(dir);
                       // A stored value has to equal the choice as parsed, so it holds a real line
                       // feed here, not the two characters of the escape.
                       store.selections["m"].features["f"].values = {{"o1", "a\nfeature:f:o2=b"}, {"o2", "c"}};
                   }},
        GoldenCase{"line_feed_in_the_second",
                   [](const PsxTempDir &dir, ModPackageManager &store) {
                       line_feed_package(dir);
                       store.selections["m"].features["f"].values = {{"o1", "a"}, {"o2", "b\nfeature:f:o2=c"}};
                   }}),
    [](const auto &i) { return std::string(i.param.name); });

class PlanFingerprint : public ModPlanTest {
protected:
    // Scans on each call, so a package rewritten between two calls is read again. It uses EXPECT
    // because ASSERT returns without a value and would not compile in a function that returns a
    // string.
    std::string fingerprint(const std::string &exe = "", const std::string &disc = kPlanDisc) {
        scan();
        const ModResolution plan = store.resolve(kPlanGame, exe, disc, false);
        EXPECT_TRUE(plan.ok) << plan.errors[0];
        return plan.fingerprint;
    }
};

TEST_F(PlanFingerprint, NamesTheDiscButNotTheExecutable) {
    // The patch targets the executable, which makes the executable's hash matter to the plan if it
    // matters anywhere; the fingerprint must still stay the same for another one.
    disc_package("p", mod_test_feature("f", true) + plan_patch("f", "main_exe", "0", "00", "replace = \"01\"\n"), "",
                 "1.0.0", kEveryDisc);
    const std::string here = fingerprint();
    EXPECT_EQ(fingerprint(std::string(64, 'e')), here);
    EXPECT_NE(fingerprint("", std::string(64, 'f')), here);
}

TEST_F(PlanFingerprint, ChangesWithAnOptionOfAFeatureThatIsOff) {
    disc_package("p", mod_test_feature("on", true) + mod_test_feature("off") +
                          mod_test_choice_option("off", "mode", "slow", {"slow", "fast"}));
    const std::string slow = fingerprint();
    // The feature stays off, so the plan does nothing new; the stored value alone has to change
    // the fingerprint.
    store.selections["p"].features["off"].values["mode"] = "fast";
    EXPECT_NE(fingerprint(), slow);
}

TEST_F(PlanFingerprint, HostOnlyFeaturesAndPlugInsLeaveItAsItIs) {
    ASSERT_TRUE(mod_register_activation_plugin("helper", activate));
    ASSERT_TRUE(mod_register_activation_plugin("hostonly", activate));
    ASSERT_TRUE(mod_register_activation_plugin("xhost", activate));
    disc_package("p", mod_test_feature("f", true) + plan_plugin("f", "helper"));
    const std::string without = fingerprint();
    // Writes p again under the same id and version, now with a host-only feature beside f. The
    // next scan picks it up together with x.
    disc_package("p", mod_test_feature("f", true) + mod_test_feature("h", true) + plan_plugin("f", "helper") +
                          plan_plugin("h", "hostonly", "netplay = \"host_only\"\n"));
    disc_package("x", mod_test_feature("h", true) + plan_plugin("h", "xhost", "netplay = \"host_only\"\n"));
    scan();
    const ModResolution with = store.resolve(kPlanGame, "", kPlanDisc, false);
    ASSERT_TRUE(with.ok) << with.errors[0];
    // Shows that the host-only plug-ins really are in the plan, so equal fingerprints cannot come
    // from their having been dropped.
    EXPECT_EQ(plan_plugin_texts(with), (std::vector<std::string>{"p/f helper", "p/h hostonly", "x/h xhost"}));
    EXPECT_EQ(with.fingerprint, without);
}

TEST(PlanText, TwoPlansThatDifferAroundALineFeedHaveTwoTexts) {
    // Both strings are changed below, after they have been hashed. Each file must contain the four
    // characters \x0a: if find returned npos, replace would throw std::out_of_range.
    std::string first = psx_test_read_file(golden("line_feed_in_the_first.txt"));
    std::string second = psx_test_read_file(golden("line_feed_in_the_second.txt"));
    EXPECT_NE(mod_test_sha256_of_bytes(first), mod_test_sha256_of_bytes(second));
    // Copied as they stand, the values would make one text of both.
    for (std::string *text : {&first, &second}) text->replace(text->find("\\x0a"), 4, "\n");
    EXPECT_EQ(first, second);
}

TEST(PlanText, HexBytesAreTwoLowercaseDigitsEach) {
    // 0x0F gives "0f": the leading zero is kept, so two digits always stand for one byte.
    EXPECT_EQ(hex_bytes({0x00, 0x0F, 0xA0}), "000fa0");
    EXPECT_EQ(hex_bytes({}), "");
}

TEST(PlanText, EscapesBackslashesAndControlBytesOnly) {
    // Built by hand, so control bytes reach the text without having to pass a manifest first.
    auto p = std::make_shared<ModPackage>();
    p->id = "p";
    p->version = "1.0.0-\x01";
    p->features.emplace_back();
    p->features[0].id = "f";
    p->features[0].default_enabled = true;
    p->options.emplace_back();
    p->options[0].feature = "f";
    p->options[0].id = "o";
    // The value starts with a backslash and "x0a" as plain text, which must come out as \\x0a and
    // so differ from the real line feed's \x0a. The NUL is added as a char because it would end a
    // literal. The two bytes of the UTF-8 letter and the separators : = @ pass unchanged.
    p->options[0].default_value = std::string("a\\x0a b\n\x7f") + '\0' + "\xc3\xa9:=@";
    const std::vector<std::shared_ptr<const ModPackage>> packages{p};
    // With no selections the feature and the option fall back to their defaults, which is where
    // "enabled" and the option's value come from. The disc ends in one backslash, doubled in the
    // text.
    const std::string text = canonical_resolution(packages, {}, {}, {}, {}, {}, {}, "d\\");
    EXPECT_EQ(text,
              "source_disc=d\\\\\np@1.0.0-\\x01\nfeature:f=enabled\n"
              "feature:f:o=a\\\\x0a b\\x0a\\x7f\\x00\xc3\xa9:=@\n");
    EXPECT_EQ(fingerprint_text(text), mod_test_sha256_of_bytes(text));
}

}  // namespace
