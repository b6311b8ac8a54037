// What a plan changes on the disc: overlays whose payloads are read and hashed again, resource
// overlays that copy their slice of a verified medium, overlays that follow another package's
// feature, the checks of overlays against writes and against each other, and derived discs, of
// which a usable plan has at most one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mod_media_fixtures.h"
#include "mod_package_fixtures.h"
#include "mod_plan_fixture.h"
#include "psx_hex.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// Payloads are raw bytes held in a string. The size is passed along, so a zero byte does not end
// the text early.
std::string hex_of(const std::string &bytes) { return psx_hex_string((const uint8_t *)bytes.data(), bytes.size()); }

// The hash is computed from the payload argument, so the manifest agrees with the file only if the
// same bytes are written there. The text in more lands in the overlay's still open table and must
// be whole key lines.
std::string file_overlay(const std::string &feature, const std::string &target, uint64_t offset,
                         const std::string &file, const std::string &payload, const std::string &more = "") {
    return "\n[[overlay]]\nfeature = \"" + feature + "\"\ntarget = \"" + target +
           "\"\noffset = " + std::to_string(offset) + "\nfile = \"" + file + "\"\nsha256 = \"" +
           mod_test_sha256_of_bytes(payload) + "\"\n" + more;
}

// Tests that need plain file overlays give only offsets and bytes here. File names, hashes and
// manifest text are derived from them, so they cannot drift apart.
class PlanDisc : public ModPlanTest {
protected:
    // A package "p" with feature f on and one file overlay per payload, each in its own file.
    void overlay_package(const std::string &id, const std::vector<std::pair<uint64_t, std::string>> &payloads,
                         const std::string &target = "disc_user", const std::string &more = "") {
        std::string body = mod_test_feature("f", true) + more;
        for (size_t i = 0; i < payloads.size(); i++) {
            // Names come from the index, so two equal payloads still lie in two files. A test of
            // identical overlays thus does not depend on a shared file name.
            const std::string name = "payload" + std::to_string(i) + ".bin";
            package_file(id, name, payloads[i].second);
            body += file_overlay("f", target, payloads[i].first, name, payloads[i].second);
        }
        disc_package(id, body);
    }
};

// The late overlay is declared first but has order 9 against -3, so the plan must sort by order
// and not by the place in the manifest.
TEST_F(PlanDisc, FileOverlaysAreReadAgainAndStandInTheirOrder) {
    package_file("p", "late.bin", "late bytes");
    package_file("p", "early.bin", "early bytes");
    disc_package("p", mod_test_feature("f", true) +
                          file_overlay("f", "disc_user", 4096, "late.bin", "late bytes", "order = 9\n") +
                          file_overlay("f", "disc_raw", 2352, "early.bin", "early bytes",
                                       "order = -3\nexpected_sha256 = \"" + std::string(64, 'e') + "\"\n"));
    ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Offsets are printed in hexadecimal: 2352 reads 930 and 4096 reads 1000.
    EXPECT_EQ(plan_overlay_texts(plan),
              (Texts{"p/f disc_raw@930 " + hex_of("early bytes"), "p/f disc_user@1000 " + hex_of("late bytes")}));
    EXPECT_EQ(plan.overlays[0].sha256, mod_test_sha256_of_bytes("early bytes"));
    // The expected hash is handed on as the manifest states it, and an overlay without one carries
    // an empty text.
    EXPECT_EQ(plan.overlays[0].expected_sha256, std::string(64, 'e'));
    EXPECT_EQ(plan.overlays[1].expected_sha256, "");

    // A payload that changed or went away since the scan.
    scan();
    // The new text has the same ten-byte length as the old, so a check of the size would miss the
    // change and only the hash can show it.
    package_file("p", "late.bin", "LATE BYTES");
    fs::remove(dir.path() / "installed/p/1.0.0/early.bin");
    // Resolving straight from the store works on the catalogue as the scan left it, while the
    // payload files are read anew.
    plan = store.resolve(kPlanGame, "", kPlanDisc, false);
    // Both overlays are reported, in plan order: the removed file with order -3 comes before the
    // changed one with order 9. The first failure does not end the checks.
    EXPECT_EQ(plan.errors, (Texts{"p/f: cannot open " + (dir.path() / "installed/p/1.0.0/early.bin").string(),
                                  "p/f: overlay payload changed after installation"}));
    expect_no_contributions(plan);
}

// A package whose feature f takes 8 bytes from offset 4 of a verified 16-byte file.
class PlanResourceOverlay : public ModPlanTest {
protected:
    const std::string medium = "0123456789ABCDEF";
    fs::path medium_file;

    void SetUp() override {
        // The base fixture goes first, since the lines below use its directory and store.
        ModPlanTest::SetUp();
        medium_file = dir.write("media/medium.bin", medium);
        // The manifest holds two hashes: the resource's covers all 16 bytes, the overlay's only
        // the slice "456789AB". Mixing them up would make the plan refuse the overlay.
        disc_package("p", mod_test_feature("f", true) +
                              "\n[[resource]]\nfeature = \"f\"\nid = \"medium\"\nlabel = "
                              "\"Medium\"\nsize = 16\nsha256 = \"" +
                              mod_test_sha256_of_bytes(medium) +
                              "\"\n\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 100\nresource = "
                              "\"medium\"\nresource_offset = 4\nsize = 8\nsha256 = \"" +
                              mod_test_sha256_of_bytes(medium.substr(4, 8)) + "\"\nexpected_sha256 = \"" +
                              std::string(64, 'a') + "\"\n");
        // The manifest describes the medium by size and hash but names no path. The user's
        // selection supplies the file.
        store.selections["p"].features["f"].resources["medium"] = medium_file.string();
    }
};

TEST_F(PlanResourceOverlay, CopiesItsSliceOfTheLoadedMedium) {
    const ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The disc offset 100 prints as 64 in hexadecimal. The slice is bytes 4 to 11 of the medium.
    EXPECT_EQ(plan_overlay_texts(plan), Texts{"p/f disc_user@64 " + hex_of("456789AB")});
    // The medium is also listed as a resource in its own right, with its full 16 bytes and not the
    // 8 that the overlay takes.
    EXPECT_EQ(plan_resource_texts(plan), Texts{"p/f/medium " + medium_file.string() + " 16 bytes"});
}

// Each case damages one thing between the scan and the resolve, either in the catalogue through
// the store or in the medium on disk.
struct ResourceOverlayCase {
    const char *name;
    std::function<void(ModPackageManager &, const fs::path &medium)> spoil;
    std::string error;  // after "p/f: "; empty for the loader's message about a missing file
};

// GoogleTest finds this function through the namespace of its argument and prints the case's name
// in place of the raw bytes of the struct.
void PrintTo(const ResourceOverlayCase &c, std::ostream *os) { *os << c.name; }

class PlanResourceOverlayFails : public PlanResourceOverlay,
                                 public ::testing::WithParamInterface<ResourceOverlayCase> {};

// The reference points into the store's catalogue, so a change made through it is seen by the next
// resolve. Each lookup uses at(), which throws if the package, its version or the overlay is
// absent.
ModOverlay &overlay_of(ModPackageManager &store) { return store.catalogue.at("p").at("1.0.0").overlays.at(0); }

TEST_P(PlanResourceOverlayFails, WithItsMessage) {
    // The scan must come before the damage, because the cases edit the catalogue that it fills.
    scan();
    GetParam().spoil(store, medium_file);
    const ModResolution plan = store.resolve(kPlanGame, "", kPlanDisc, false);
    // An empty list has to end the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(plan.errors.empty());
    if (GetParam().error.empty()) {
        // The loader's own words, as the resource that fails too repeats them.
        const std::string &resource_error = plan.errors.back();
        ASSERT_EQ(plan.errors.size(), 2u);
        // With the file gone, the overlay and the resource both fail for the same reason.
        // substr(5) cuts the five characters "p/f: " from the overlay's message, and the
        // resource's message must be the rest behind "p/f: medium: ".
        EXPECT_EQ(resource_error, "p/f: medium: " + plan.errors[0].substr(5)) << plan.errors[0];
    } else {
        // The medium itself is intact in these cases, so the overlay's error must be the only one.
        EXPECT_EQ(plan.errors, Texts{"p/f: " + GetParam().error});
    }
    expect_no_contributions(plan);
}

// The slice is 8 bytes of 16. From offset 9 it would end at 17, one byte too far. Offset 17
// already starts outside, where an unsigned 16 - 17 would wrap to a huge remainder. Offset 5 stays
// inside but yields "56789ABC", whose hash is not the one in the manifest.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanResourceOverlayFails,
    ::testing::Values(
        ResourceOverlayCase{"no_medium", [](ModPackageManager &, const fs::path &m) { fs::remove(m); }, ""},
        ResourceOverlayCase{"no_such_resource",
                            [](ModPackageManager &s, const fs::path &) { overlay_of(s).resource = "other"; },
                            "overlay resource is unavailable or out of bounds"},
        ResourceOverlayCase{"a_slice_past_the_medium",
                            [](ModPackageManager &s, const fs::path &) { overlay_of(s).resource_offset = 9; },
                            "overlay resource is unavailable or out of bounds"},
        ResourceOverlayCase{"a_slice_starting_past_the_medium",
                            [](ModPackageManager &s, const fs::path &) { overlay_of(s).resource_offset = 17; },
                            "overlay resource is unavailable or out of bounds"},
        ResourceOverlayCase{"a_slice_whose_hash_differs",
                            [](ModPackageManager &s, const fs::path &) { overlay_of(s).resource_offset = 5; },
                            "overlay payload changed after installation"}),
    [](const auto &i) { return std::string(i.param.name); });

// The four overlays differ in offset and condition only, so the offsets in the plan tell which
// conditions held.
TEST_F(PlanDisc, AnOverlayCanFollowAFeatureOfAnotherPackage) {
    const auto when = [](const std::string &package, bool enabled) {
        return "when_feature = { package = \"" + package +
               "\", feature = \"g\", enabled = " + (enabled ? "true" : "false") + " }\n";
    };
    package_file("p", "a.bin", "A");
    disc_package("p", mod_test_feature("f", true) + file_overlay("f", "disc_user", 0, "a.bin", "A", when("q", true)) +
                          file_overlay("f", "disc_user", 1, "a.bin", "A", when("q", false)) +
                          file_overlay("f", "disc_user", 2, "a.bin", "A", when("absent", false)) +
                          file_overlay("f", "disc_user", 3, "a.bin", "A", when("absent", true)));
    disc_package("q", mod_test_feature("g", true) + mod_test_feature("h"));
    ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Offset 0 stands because g is on. Offset 2 stands because a feature of an absent package
    // counts as off, which also drops offset 3.
    EXPECT_EQ(plan_overlay_texts(plan), (Texts{"p/f disc_user@0 41", "p/f disc_user@2 41"}));
    // q stays enabled through h while g is off.
    set_feature("q", "g", false);
    set_feature("q", "h", true);
    plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Turning g off exchanges offset 0 for offset 1. The overlay tied to the absent package stays
    // as it was.
    EXPECT_EQ(plan_overlay_texts(plan), (Texts{"p/f disc_user@1 41", "p/f disc_user@2 41"}));
}

// In each case either kept or diagnostics is filled, never both, since one clash empties the whole
// plan.
struct OverlayClashCase {
    const char *name;
    std::string a;                                           // body of package a beside feature f, on
    std::vector<std::pair<uint64_t, std::string>> overlays;  // package b's, disc_user
    Texts kept;
    Texts diagnostics;
};

void PrintTo(const OverlayClashCase &c, std::ostream *os) { *os << c.name; }

class PlanOverlayClashes : public PlanDisc, public ::testing::WithParamInterface<OverlayClashCase> {};

TEST_P(PlanOverlayClashes, AreRefusedAtTheFirstDifferingByte) {
    const OverlayClashCase &c = GetParam();
    disc_package("a", mod_test_feature("f", true) + c.a);
    overlay_package("b", c.overlays);
    const ModResolution plan = resolve_plan();
    // A diagnostic text is the message, the byte range and the two parties, joined by bars. The
    // overlay that was being checked is named first.
    EXPECT_EQ(plan_diagnostic_texts(plan), c.diagnostics);
    EXPECT_EQ(plan.errors.size(), c.diagnostics.size());
    if (c.diagnostics.empty())
        EXPECT_EQ(plan_overlay_texts(plan), c.kept);
    else
        expect_no_contributions(plan);
}

// Builds a disc_user patch for feature f. The offset is decimal text, the expected and replacement
// bytes are hexadecimal.
std::string user_write(const std::string &offset, const std::string &expected, const std::string &replace) {
    return plan_patch("f", "disc_user", offset, expected, "replace = \"" + replace + "\"\n");
}

// "xAC" from 15 puts 'C' at 17, where the write has 42, so the clash is 0x11-0x12 with the end
// left out. In the sparse case the patch guards 16 and 17 but replaces only 17, so 'z' at 16 is
// free and 'B' at 17 must agree. "same" from 8 and "amE" from 9 first differ at 11, 'e' against
// 'E'. "me!" from 10 agrees on the shared bytes, and its '!' lies beyond them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanOverlayClashes,
    ::testing::Values(
        OverlayClashCase{"a_main_exe_write_is_never_compared",
                         plan_patch("f", "main_exe", "16", "0000", "replace = \"ffff\"\n"),
                         {{16, "AB"}},
                         {"b/f disc_user@10 4142"},
                         {}},
        OverlayClashCase{"the_replacement_of_a_disc_user_write_carried",
                         user_write("16", "0000", "4142"),
                         {{15, "xAB"}},
                         {"b/f disc_user@f 784142"},
                         {}},
        OverlayClashCase{"the_replacement_of_a_disc_user_write_changed",
                         user_write("16", "0000", "4142"),
                         {{15, "xAC"}},
                         {},
                         {"b/f collides at disc_user:0x11-0x12 with a/f | disc_user:0x11-0x12 | b/f | a/f"}},
        OverlayClashCase{
            "guard_bytes_a_sparse_write_does_not_own",
            plan_patch("f", "disc_user", "16", "0000", "") + "\n[[patch.fields]]\noffset = 1\nreplace = \"42\"\n",
            {{16, "zB"}},
            {"b/f disc_user@10 7a42"},
            {}},
        OverlayClashCase{"a_disc_raw_write_under_a_disc_user_overlay",
                         plan_patch("f", "disc_raw", "16", "0000", "replace = \"ffff\"\n"),
                         {{16, "AB"}},
                         {"b/f disc_user@10 4142"},
                         {}},
        OverlayClashCase{
            "the_same_overlay_twice_stands_once", "", {{8, "same"}, {8, "same"}}, {"b/f disc_user@8 73616d65"}, {}},
        OverlayClashCase{"overlapping_overlays_that_agree",
                         "",
                         {{8, "same"}, {10, "me!"}},
                         {"b/f disc_user@8 73616d65", "b/f disc_user@a 6d6521"},
                         {}},
        OverlayClashCase{"overlapping_overlays_that_differ",
                         "",
                         {{8, "same"}, {9, "amE"}},
                         {},
                         {"b/f collides at disc_user:0xb-0xc with b/f | disc_user:0xb-0xc | b/f | b/f"}}),
    [](const auto &i) { return std::string(i.param.name); });

// The offsets are equal and the bytes differ, which would be a clash within one target. Overlays
// are compared only with those of the same target, so both stand.
TEST_F(PlanDisc, RawAndUserOverlaysOfOneSectorNeverMeet) {
    overlay_package("a", {{2352, "raw"}}, "disc_raw");
    overlay_package("b", {{2352, "user"}}, "disc_user");
    const ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(plan.overlays.size(), 2u);
}

// A legacy package with the derived disc of the xdelta3 fixture in its folder, switched on.
ModTestDerivedDisc derived_disc_package(const PsxTempDir &dir, ModPackageManager &store, const std::string &id,
                                        const std::string &more = "") {
    // The folder must exist before the fixture puts its patch there, and the manifest comes after
    // that because it states the hashes and sizes of the finished disc.
    const fs::path folder = dir.path() / "installed" / id / "1.0.0";
    fs::create_directories(folder);
    const ModTestDerivedDisc disc = mod_test_make_derived_disc(folder, "patch.vcdiff");
    dir.write("installed/" + id + "/1.0.0/manifest.toml",
              mod_test_derived_disc_manifest(id, "1.0.0", disc, "patch.vcdiff") + more);
    // This package is switched on as a whole, not through one of its features.
    store.selections[id].enabled = true;
    return disc;
}

TEST_F(PlanDisc, ALegacyPackageBringsItsDerivedDisc) {
    // This text is added at the end of the manifest. The when line has to come first, so that it
    // falls into the table still open there, before the option opens its own.
    const std::string when_on =
        "when = { mode = \"on\" }\n\n[[option]]\nid = \"mode\"\nlabel = \"Mode\"\ntype = "
        "\"choice\"\ndefault = \"off\"\nchoice = [{ value = \"off\", label = \"Off\" }, "
        "{ value = \"on\", label = \"On\" }]\n";
    const ModTestDerivedDisc disc = derived_disc_package(dir, store, "a", when_on);
    ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The option's default is "off", so the condition fails. That is no error: the plan is usable
    // and merely has no derived disc.
    EXPECT_TRUE(plan.derived_discs.empty());
    // Only the user's value changes, and it takes the place of the default in the condition.
    store.selections["a"].values["mode"] = "on";
    plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.derived_discs.size(), 1u);
    const ModResolution::DerivedDisc &d = plan.derived_discs[0];
    EXPECT_EQ(d.kind, "vcdiff");
    // The plan gives the full path inside the package's folder, although the manifest names the
    // patch by its file name alone.
    EXPECT_EQ(d.patch, dir.path() / "installed/a/1.0.0/patch.vcdiff");
    EXPECT_EQ(d.patch_sha256, disc.patch_sha256);
    EXPECT_EQ(d.output_size, (uint64_t)disc.output_size);
    EXPECT_EQ(d.output_sha256, disc.output_sha256);
    EXPECT_EQ(d.package, "a");
}

TEST_F(PlanDisc, TwoDerivedDiscsAreOneTooMany) {
    derived_disc_package(dir, store, "a");
    derived_disc_package(dir, store, "b");
    const ModResolution plan = resolve_plan();
    // The plan as a whole is at fault, so there is a single error without a package prefix, and it
    // names both providers. Neither is preferred: the plan contributes nothing.
    EXPECT_EQ(plan.errors, Texts{"more than one derived-disc provider is active: a, b"});
    expect_no_contributions(plan);
}

}  // namespace
