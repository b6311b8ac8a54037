// Resource preparation with fake preparers that write into the imports folder: what a preparer
// is handed, which packages and features are prepared, the outputs bound, the progress labels,
// the launch-timing record of each preparer call, and every failure, after which the stored
// selections are as they were, also for a package prepared earlier in the same call.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_launch_timing.h"
#include "mod_media_preparers.h"
#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

using Outputs = std::map<std::string, fs::path>;
using Behaviour = std::function<bool(const ModPrepareContext &, Outputs &, std::string &)>;

// What fake_primary does when it is called. These three are globals because fake_primary is a
// plain function with no state of its own; SetUp resets them before each test.
Behaviour g_behaviour;
std::vector<ModPrepareContext> g_calls;
std::vector<std::string> g_secondary_calls;

bool fake_primary(const ModPrepareContext &context, Outputs &outputs, std::string &error) {
    // Recorded before the behaviour runs, so a call that refuses or throws is counted too.
    g_calls.push_back(context);
    return g_behaviour(context, outputs, error);
}

// Text of one resource table for feature "tex". `more` is pasted in as it is, so it has to consist
// of whole lines, each with its own newline.
std::string resource(const std::string &id, const std::string &label, const std::string &more) {
    return "\n[[resource]]\nfeature = \"tex\"\nid = \"" + id + "\"\nlabel = \"" + label + "\"\n" + more;
}

// Gives a resource the size and hash that an output must declare. Size 4 is the length of "made",
// the text writing() stores. "notes" goes without these lines, and returning it is refused as
// unverified.
const std::string kVerified = "size = 4\nsha256 = \"" + std::string(64, 'c') + "\"\n";

// A package whose feature "tex" (on by default) takes a required and an optional input and makes
// a required output, plus one more required only at quality "high".
void write_prepared_package(const PsxTempDir &dir, const std::string &id) {
    // "disc" has to be bound before the preparer runs, while "extra" may stay unbound. "bonus" has
    // a condition: at the default quality "low" it may be left out, and returning it is refused.
    write_package_body(
        dir, "mods/installed/" + id + "/1.0.0", id, "1.0.0",
        mod_test_feature("tex", true) + mod_test_feature("spare") +
            mod_test_choice_option("tex", "quality", "low", {"low", "high"}) +
            resource("disc", "Game disc", "input_only = true\nrequired = true\n") +
            resource("extra", "Extra art", "input_only = true\n") +
            resource("pack", "Texture pack", "required = true\n" + kVerified) +
            resource("bonus", "Bonus pack", "required = true\nwhen = { quality = \"high\" }\n" + kVerified) +
            resource("notes", "Notes", "format = \"file\"\n"),
        "prepare = \"test.maker\"\n");
}

// Writes each named output into the imports folder.
Behaviour writing(std::vector<std::string> ids) {
    // The ids are captured by value, since the behaviour is stored and runs after this function
    // has returned.
    return [ids](const ModPrepareContext &c, Outputs &outputs, std::string &) {
        for (const std::string &id : ids) {
            // The package id is part of the name, so two packages sharing one imports folder do
            // not overwrite each other: "hd" and "pack" give hd-pack.bin.
            const fs::path file = c.imports / (c.package->id + "-" + id + ".bin");
            fs::create_directories(c.imports);
            std::ofstream(file) << "made";
            outputs[id] = file;
        }
        // An empty list writes nothing and still reports success, which is how the omitted-output
        // case is made.
        return true;
    };
}

class Preparation : public ::testing::Test {
protected:
    // Declared first because the store and the paths below are initialised from it, and members
    // are built in order of declaration.
    PsxTempDir dir;
    ModPackageManager store{dir.path() / "mods"};
    fs::path disc = dir.path() / "game.cue";
    fs::path imports = dir.path() / "imports";
    std::vector<std::string> labels;
    // Kept apart from `progress` so that a test can change the answer, true to go on and false to
    // cancel, while the checks on fraction and label stay in place.
    std::function<bool(const std::string &)> answer = [](const std::string &) { return true; };
    ModPrepareProgress progress = [this](float fraction, const std::string &label) {
        // Each progress call in these tests is expected to carry -1 instead of a completed share.
        EXPECT_EQ(fraction, -1.0f);
        labels.push_back(label);
        return answer(label);
    };

    void SetUp() override {
        register_fakes();
        g_behaviour = writing({"pack"});
        g_calls.clear();
        g_secondary_calls.clear();
    }
    // The registry outlives the fixture, so a registration left here would still be there for the
    // next test.
    void TearDown() override { mod_clear_media_preparers_for_tests(); }

    // "test.maker": the primary runs g_behaviour, the secondary writes "pack".
    static void register_fakes() {
        // A name that is already registered is refused, so the registry is emptied first. That
        // also lets the failure loop call this again after each case.
        mod_clear_media_preparers_for_tests();
        ASSERT_TRUE(mod_register_media_preparer("test.maker", fake_primary,
                                                [](const ModPrepareContext &c, Outputs &o, std::string &e) {
                                                    g_secondary_calls.push_back(c.package->id);
                                                    return writing({"pack"})(c, o, e);
                                                }));
    }

    void scan() {
        ASSERT_TRUE(store.scan(nullptr));
        // A manifest the scan could not accept would otherwise show up later as a package that is
        // merely absent. The [0] is evaluated on failure alone, when the list has an entry.
        ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests[0];
    }
    // The launch-timing records written since `total` (a count the ring gave before).
    static std::vector<HostLaunchTimingEntry> records_since(uint64_t total) {
        // Sized for the whole ring, then cut down to the number of records the read returned.
        std::vector<HostLaunchTimingEntry> r(kHostLaunchTimingSlots);
        r.resize(host_launch_timing_read(host_launch_timing_ring(), r.data(), r.size(), nullptr, nullptr));
        std::vector<HostLaunchTimingEntry> out;
        // With 5 records before the call, those numbered 6 and up are kept. This keeps records of
        // earlier tests in the same process out of the result.
        for (const HostLaunchTimingEntry &e : r)
            if (e.seq > total) out.push_back(e);
        return out;
    }
    static uint64_t ring_total() {
        uint64_t total = 0;
        // A null buffer of length 0 copies no records and just fetches the total.
        host_launch_timing_read(host_launch_timing_ring(), nullptr, 0, &total, nullptr);
        return total;
    }
};

TEST_F(Preparation, PackagesWithoutAPreparerToRunOnlyHearTheVerification) {
    // Three ways to have nothing to run: "plain" names no preparer, "all.off" names a registered
    // one but its feature is off, and "elsewhere" targets another game. The last names a preparer
    // nobody registered, so considering it would make the call fail.
    write_package_body(dir, "mods/installed/plain/1.0.0", "plain", "1.0.0", mod_test_feature("tex", true));
    write_package_body(dir, "mods/installed/all.off/1.0.0", "all.off", "1.0.0", mod_test_feature("tex"),
                       "prepare = \"test.maker\"\n");
    dir.write("mods/installed/elsewhere/1.0.0/manifest.toml",
              "format_version = 11\nid = \"elsewhere\"\nversion = \"1.0.0\"\nname = \"Elsewhere\"\n"
              "prepare = \"absent.maker\"\n\n[[target]]\ngame_id = \"OTHER-001\"\n" +
                  mod_test_feature("tex", true));
    scan();
    const auto before = store.selections;
    std::string err = "untouched";
    ASSERT_TRUE(store.prepare_resources("ZKRN-41805", disc, imports, &err, false, progress));
    // Success leaves the caller's error text as it was.
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(labels, std::vector<std::string>{"Verifying prepared content"});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(store.selections, before);
    // The error pointer and the progress function may both be null.
    EXPECT_TRUE(store.prepare_resources("ZKRN-41805", disc, imports, nullptr, false, nullptr));
}

TEST_F(Preparation, APreparerGetsItsInputsAndItsOutputsBecomeBindings) {
    write_prepared_package(dir, "hd");
    scan();
    const fs::path disc_file = dir.write("inputs/disc.bin", "disc");
    ASSERT_TRUE(store.set_feature_resource_path("hd", "tex", "disc", disc_file, nullptr));
    const uint64_t total = ring_total();
    std::string err;
    ASSERT_TRUE(store.prepare_resources("ZKRN-41805", disc, imports, &err, false, progress)) << err;

    ASSERT_EQ(g_calls.size(), 1u);
    const ModPrepareContext &c = g_calls[0];
    EXPECT_EQ(c.package, store.selected_package("hd"));
    EXPECT_EQ(c.feature, "tex");
    EXPECT_EQ(c.disc, disc);
    EXPECT_EQ(c.imports, imports);
    EXPECT_EQ(c.base_dir, dir.path());
    // Both input-only resources are listed, the unbound optional one with an empty path. The
    // outputs are not among them.
    EXPECT_EQ(c.inputs, (std::map<std::string, fs::path>{{"disc", disc_file}, {"extra", ""}}));
    EXPECT_TRUE(c.progress);
    EXPECT_EQ(labels, (std::vector<std::string>{"Preparing Feature tex", "Verifying prepared content"}));
    const ModFeatureSelection &tex = store.selections.at("hd").features.at("tex");
    EXPECT_EQ(tex.resources.at("pack"), (imports / "hd-pack.bin").string());
    EXPECT_EQ(tex.resources.at("disc"), disc_file.string());
    // Storing the bindings must not turn the default state of the feature into an explicit choice.
    EXPECT_FALSE(tex.explicitly_set);
    const std::vector<HostLaunchTimingEntry> r = records_since(total);
    // One preparer call gives one record; the verification step adds none.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stage, (uint32_t)HostLaunchStage::media_provider);
    EXPECT_STREQ(r[0].package, "hd");
    EXPECT_STREQ(r[0].feature, "tex");
    EXPECT_EQ(r[0].ok, 1u);

    // At quality "high" the bonus output is required too; the secondary callback can be chosen.
    ASSERT_TRUE(store.set_feature_option("hd", "tex", "quality", "high", nullptr));
    g_behaviour = writing({"bonus", "pack"});
    ASSERT_TRUE(store.prepare_resources("ZKRN-41805", disc, imports, &err, false, nullptr)) << err;
    EXPECT_EQ(store.selections.at("hd").features.at("tex").resources.count("bonus"), 1u);
    // The fifth argument, true, picks the secondary, which writes "pack" alone. The "bonus"
    // binding stored by the call before does not make up for it: the required output has to come
    // from this run.
    ASSERT_FALSE(store.prepare_resources("ZKRN-41805", disc, imports, &err, true, nullptr));
    EXPECT_EQ(err, "Package hd: preparer omitted Bonus pack");
    EXPECT_EQ(g_secondary_calls, std::vector<std::string>{"hd"});
}

TEST_F(Preparation, TheFirstRegistrationOfAProviderStays) {
    // Returns false if it ever runs, so the successful preparation below shows that fake_primary
    // kept its place.
    const auto other = [](const ModPrepareContext &, Outputs &, std::string &) { return false; };
    EXPECT_FALSE(mod_register_media_preparer("test.maker", other, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("", other, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("Upper.Case", other, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("no.primary", nullptr, other));
    // None of the four refused registrations left an entry behind: a taken name, an empty one, one
    // with capitals, and one without a primary.
    EXPECT_EQ(media_preparers().size(), 1u);
    EXPECT_TRUE(mod_register_media_preparer("second.maker", other, nullptr));
    write_prepared_package(dir, "hd");
    scan();
    ASSERT_TRUE(store.set_feature_resource_path("hd", "tex", "disc", dir.write("disc.bin", "d"), nullptr));
    std::string err;
    EXPECT_TRUE(store.prepare_resources("ZKRN-41805", disc, imports, &err, false, nullptr)) << err;
    EXPECT_EQ(g_calls.size(), 1u);
    // Without the callback asked for, the preparation fails with an empty reason.
    mod_clear_media_preparers_for_tests();
    ASSERT_TRUE(mod_register_media_preparer("test.maker", fake_primary, nullptr));
    EXPECT_FALSE(store.prepare_resources("ZKRN-41805", disc, imports, &err, true, nullptr));
    EXPECT_EQ(err, "Package hd: ");
    // Still 1 from the earlier call: the primary is not run in place of the missing secondary.
    EXPECT_EQ(g_calls.size(), 1u);
}

// One way for a preparation to fail. The ok flag tells how far "hd" got: -1 when its preparer was
// never called, 0 when it refused or threw, 1 when it returned true and a later step failed.
struct PrepareFailure {
    const char *name;
    std::function<void(ModPackageManager &store, const fs::path &disc_file)> setup;
    Behaviour behaviour;                              // of the preparer for "hd"
    std::function<bool(const std::string &)> answer;  // of the progress function
    std::string message;
    int hd_scope_ok;  // the "hd" launch-timing record's ok flag, -1 for no record
};

TEST_F(Preparation, AnyFailureKeepsTheSelectionsAsTheyWere) {
    // "aa.first" is handled before "hd", so a failure in "hd" comes after another package has
    // already been prepared in the same call.
    write_prepared_package(dir, "aa.first");
    write_prepared_package(dir, "hd");
    scan();
    const fs::path disc_file = dir.write("inputs/disc.bin", "disc");
    const auto bind = [](ModPackageManager &s, const fs::path &f) {
        ASSERT_TRUE(s.set_feature_resource_path("aa.first", "tex", "disc", f, nullptr));
        ASSERT_TRUE(s.set_feature_resource_path("hd", "tex", "disc", f, nullptr));
    };
    // Writes "pack" so that no required output is missing, then adds one more id with the comma
    // expression, which yields true. The extra id is thus the sole reason for the refusal.
    const auto returning = [](const char *id) {
        return [id](const ModPrepareContext &c, Outputs &o, std::string &e) {
            return writing({"pack"})(c, o, e) && (o[id] = c.imports / id, true);
        };
    };
    const auto everything = [](const std::string &) { return true; };
    // An exception's text arrives without the "Package hd: " prefix that a refusal gets. In the
    // second-feature cancellation, n is 0 at the first "Preparing " label, which passes, and 1 at
    // the next, which cancels before "hd" is called.
    const std::vector<PrepareFailure> failures = {
        {"no preparer registered",
         [&](ModPackageManager &s, const fs::path &f) {
             bind(s, f);
             mod_clear_media_preparers_for_tests();
         },
         writing({"pack"}), everything, "Package aa.first: media preparer is not installed", -1},
        {"required input unbound",
         [](ModPackageManager &s, const fs::path &f) {
             ASSERT_TRUE(s.set_feature_resource_path("aa.first", "tex", "disc", f, nullptr));
         },
         writing({"pack"}), everything, "Package hd: select Game disc", -1},
        {"preparer refuses", bind,
         [](const ModPrepareContext &, Outputs &, std::string &e) {
             e = "no disc inside";
             return false;
         },
         everything, "Package hd: no disc inside", 0},
        {"preparer throws", bind,
         [](const ModPrepareContext &, Outputs &, std::string &) -> bool { throw std::runtime_error("exploded"); },
         everything, "exploded", 0},
        {"undeclared output", bind, returning("ghost"), everything,
         "preparer returned an undeclared or unverified output", 1},
        {"an input returned", bind, returning("disc"), everything,
         "preparer returned an undeclared or unverified output", 1},
        {"unverified output", bind, returning("notes"), everything,
         "preparer returned an undeclared or unverified output", 1},
        {"output whose conditions fail", bind, returning("bonus"), everything,
         "preparer returned an undeclared or unverified output", 1},
        {"required output omitted", bind, writing({}), everything, "Package hd: preparer omitted Texture pack", 1},
        {"cancelled at the second feature", bind, writing({"pack"}),
         [n = 0](const std::string &label) mutable { return label.rfind("Preparing ", 0) != 0 || n++ == 0; },
         "Preparation canceled.", -1},
        {"cancelled at the verification", bind, writing({"pack"}),
         [](const std::string &label) { return label != "Verifying prepared content"; }, "Preparation canceled.", 1},
    };
    for (const PrepareFailure &f : failures) {
        SCOPED_TRACE(f.name);
        // A copy, so bindings made for one case do not reach the next.
        ModPackageManager s = store;
        f.setup(s, disc_file);
        // Taken after the setup, whose bindings belong to what must survive the failure.
        const auto before = s.selections;
        // Holds a reference into `failures`, so it must not run once this test has ended; SetUp
        // replaces it before the next one.
        g_behaviour = [&f](const ModPrepareContext &c, Outputs &o, std::string &e) {
            return c.package->id == "hd" ? f.behaviour(c, o, e) : writing({"pack"})(c, o, e);
        };
        // Assigning copies the callable, so the counter in the cancelling case starts from 0.
        answer = f.answer;
        labels.clear();
        const uint64_t total = ring_total();
        std::string err;
        EXPECT_FALSE(s.prepare_resources("ZKRN-41805", disc, imports, &err, false, progress));
        EXPECT_EQ(err, f.message);
        EXPECT_EQ(s.selections, before);
        int hd_ok = -1;
        // Records of "aa.first" are passed over, since they may be present with ok 1 even when
        // "hd" was never reached.
        for (const HostLaunchTimingEntry &r : records_since(total))
            if (std::string(r.package) == "hd") hd_ok = (int)r.ok;
        EXPECT_EQ(hd_ok, f.hd_scope_ok);
        // Puts back the registration that the first case removes in its setup.
        register_fakes();
    }
}

}  // namespace
