// The launcher's mod provider driven through its C table (the walks are C, launcher_provider_walk.c)
// over a mods root made here: catalogue order and records, implicit features, bundled packages,
// texts cut before a character that does not fit, shared option ids, both sides of a diagnostic,
// the lobby view, legacy switching, the "replacements" rules, resource indexes, installing, and
// every refused change leaving "state.toml", the selections and the catalogue resolution as they
// were with its reason in slot 13.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_provider_walk.h"
#include "mod_disc_state.h"
#include "mod_launcher_provider.h"
#include "mod_package_fixtures.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_fixture.h"
#include "mod_runtime_netplay.h"
#include "mod_runtime_session.h"
#include "psx_mod_netplay_profile.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_test_tempdir.h"
#include "zorvek_launcher_mod_provider.h"
#include "mod_plugin_registry.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

void nothing() {}

// 510 ASCII bytes and a 3-byte character across the description's last byte.
const std::string kLongDescription = std::string(510, 'd') + "\xE2\x82\xAC" + "tail";

std::string choice(const std::string &feature, const std::string &id, const std::vector<std::string> &values,
                   const std::string &more = "") {
    return mod_test_choice_option(feature, id, values[0], values, more);
}

std::string boolean(const std::string &feature, const std::string &id, const std::string &fallback,
                    const std::string &more = "") {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Option " + id +
           "\"\ntype = \"boolean\"\ndefault = \"" + fallback + "\"\n" + more;
}

std::string resource(const std::string &feature, const std::string &id, const std::string &more) {
    return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Resource " + id + "\"\n" +
           more;
}

std::string plugin(const std::string &feature, const std::string &id) {
    return "\n[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}

std::string text(void (*walk)(const ZorvekLauncherCModProvider *, char *, size_t)) {
    static char out[16384];
    walk(mod_runtime_launcher_provider(), out, sizeof out);
    return out;
}

char s_out[16384];
std::string versions(const char *package) {
    lp_versions(mod_runtime_launcher_provider(), package, s_out, sizeof s_out);
    return s_out;
}
std::string options(const char *package, const char *feature) {
    lp_options(mod_runtime_launcher_provider(), package, feature, s_out, sizeof s_out);
    return s_out;
}
std::string diagnostics(const char *package, const char *feature) {
    lp_diagnostics(mod_runtime_launcher_provider(), package, feature, s_out, sizeof s_out);
    return s_out;
}
std::string resources(const char *package, const char *feature) {
    lp_resources(mod_runtime_launcher_provider(), package, feature, s_out, sizeof s_out);
    return s_out;
}
std::string bad_reads(const char *package, const char *feature, const char *option) {
    lp_bad_reads(mod_runtime_launcher_provider(), package, feature, option, s_out, sizeof s_out);
    return s_out;
}

class LauncherProvider : public ModRuntimeTest {
protected:
    PsxTempDir dir;
    ZorvekLauncherCModProvider *p = nullptr;
    fs::path mods;

    void SetUp() override {
        ModRuntimeTest::SetUp();
        ASSERT_EQ(psx_mod_register_activation_plugin("test.clash", nothing), 1);
        mods = dir.path() / "mods";
        write_package_body(dir, "mods/installed/alpha/1.0.0", "alpha", "1.0.0",
                           mod_test_feature("look", true) + mod_test_feature("sound") +
                               choice("look", "mode", {"a", "b"}, "disabled_by = \"off\"\n") +
                               boolean("look", "off", "true") + choice("look", "shared", {"p", "q"}) +
                               choice("sound", "shared", {"r", "s", "t"}),
                           "author = \"Ann\"\ndescription = \"" + kLongDescription +
                               "\"\n\n[[author_link]]\nname = \"Home\"\nurl = \"https://example.org\"\n");
        write_package_body(dir, "mods/bundled/base/1.0.0", "base", "1.0.0", mod_test_feature("core"));
        write_package_body(dir, "mods/installed/lib/1.0.0", "lib", "1.0.0", mod_test_feature("engine"));
        write_package_body(dir, "mods/installed/lib/1.1.0", "lib", "1.1.0", mod_test_feature("engine"));
        write_package_body(dir, "mods/installed/needs/1.0.0", "needs", "1.0.0",
                           mod_test_feature("uses", true) + mod_test_requirement("uses", "lib", "engine"));
        write_package_body(dir, "mods/installed/pinned/1.0.0", "pinned", "1.0.0", mod_test_feature("f"));
        write_package(dir, "mods/installed/old/1.0.0", "old", "1.0.0");
        write_package_body(dir, "mods/installed/clash1/1.0.0", "clash1", "1.0.0",
                           mod_test_feature("f", true) + plugin("f", "test.clash"));
        write_package_body(dir, "mods/installed/clash2/1.0.0", "clash2", "1.0.0",
                           mod_test_feature("g", true) + plugin("g", "test.clash"));
        fs::create_directories(dir.path() / "packfolder");
        write_package_body(dir, "mods/installed/tex/1.0.0", "tex", "1.0.0",
                           mod_test_feature("hd") + boolean("hd", "on", "false") +
                               boolean("hd", "replacements", "false") +
                               resource("hd", "hidden", "format = \"file\"\nhidden = true\n") +
                               resource("hd", "later", "format = \"file\"\nwhen = { on = \"true\" }\n") +
                               resource("hd", "pack", "format = \"directory\"\ntexture_game_id = \"ZKRN_418.05\"\n") +
                               resource("hd", "art", "format = \"file\"\n"));
        dir.write("mods/state.toml", "format_version = 2\n\n[[package]]\nid = \"pinned\"\nversion = \"2.0.0\"\n");
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods, "GAME", 0x80010000, dir.write("game.exe", "x"), error)) << error;
        // The catalogue is resolved only once a disc was measured.
        mod_disc_state().measured_disc_path = dir.path() / "game.iso";
        p = mod_runtime_launcher_provider();
        ASSERT_EQ(p->select(p->user, "lib", "1.1.0"), 1) << p->error(p->user);
    }
    void TearDown() override {
        mod_runtime_set_netplay_lobby_view(false);
        mod_catalogue() = ModCatalogue{};
        mod_disc_state().measured_disc_path.clear();
        mod_runtime_fail_state_save_for_tests("");
        ModRuntimeTest::TearDown();
    }

    // What a refused change must leave as it was.
    struct Untouched {
        std::string state_sha256;
        std::vector<std::string> tree;
        std::string plan_fp;
        size_t diagnostics;
        std::map<std::string, ModSelection> selections;
        bool operator==(const Untouched &) const = default;
    };
    Untouched untouched() {
        const ModCatalogue &c = mod_catalogue();
        return {mod_test_sha256_of_file(mods / "state.toml"), mod_test_tree_listing(mods), c.catalogue_plan.fingerprint,
                c.catalogue_plan.diagnostics.size(), c.store.selections};
    }
};

TEST_F(LauncherProvider, TheCatalogueInIdOrder) {
    EXPECT_EQ(text(lp_packages),
              "0 alpha@1.0.0 enabled=1 removable=0 options=4 links=1\n"
              "1 base@1.0.0 enabled=0 removable=0 options=0 links=0\n"
              "2 clash1@1.0.0 enabled=1 removable=0 options=0 links=0\n"
              "3 clash2@1.0.0 enabled=1 removable=0 options=0 links=0\n"
              "4 lib@1.1.0 enabled=0 removable=0 options=0 links=0\n"
              "5 needs@1.0.0 enabled=1 removable=0 options=0 links=0\n"
              "6 old@1.0.0 enabled=0 removable=1 options=0 links=0\n"
              "7 -\n"
              "8 tex@1.0.0 enabled=0 removable=1 options=2 links=0\n");
    // "pinned" is counted but has no selected version: no record, and none of its features.
    EXPECT_EQ(text(lp_features),
              "alpha/look enabled=1 options=3 conflict=0 hidden=0 channel=0 quick=0\n"
              "alpha/sound enabled=0 options=1 conflict=0 hidden=0 channel=0 quick=0\n"
              "base/core enabled=0 options=0 conflict=0 hidden=0 channel=0 quick=0\n"
              "clash1/f enabled=1 options=0 conflict=0 hidden=0 channel=0 quick=0\n"
              "clash2/g enabled=1 options=0 conflict=0 hidden=0 channel=0 quick=0\n"
              "lib/engine enabled=0 options=0 conflict=0 hidden=0 channel=0 quick=0\n"
              "needs/uses enabled=1 options=0 conflict=0 hidden=0 channel=0 quick=0\n"
              "old/legacy enabled=0 options=0 conflict=0 hidden=0 channel=0 quick=0\n"
              "tex/hd enabled=0 options=2 conflict=0 hidden=0 channel=0 quick=0\n");
    // lib's engine is on only through needs' requirement: not enabled, yet not removable.
    EXPECT_EQ(versions("lib"), "1.0.0 selected=0 removable=1\n1.1.0 selected=1 removable=0\n");
    EXPECT_EQ(versions("base"), "1.0.0 selected=1 removable=0\n");
    EXPECT_EQ(bad_reads("alpha", "look", "shared"), "");
}

TEST_F(LauncherProvider, TextsAreCutBeforeACharacterThatDoesNotFit) {
    ZorvekLauncherCModPackage r;
    ASSERT_EQ(p->package_get(p->user, 0, &r), 1);
    EXPECT_EQ(std::string(r.description), std::string(510, 'd'));
    EXPECT_STREQ(r.author, "Ann");
    EXPECT_STREQ(r.author_links[0].label, "Home");
    EXPECT_STREQ(r.author_links[0].url, "https://example.org");
}

TEST_F(LauncherProvider, OptionsChoicesAndSharedIds) {
    EXPECT_EQ(options("alpha", "look"),
              "mode=a type=1 locked=1 [a b]\noff=true type=0 locked=0 []\nshared=p type=1 locked=0 [p q]\n");
    EXPECT_EQ(options("alpha", "sound"), "shared=r type=1 locked=0 [r s t]\n");
    // The package-level list has every feature's options; a shared id answers from the first.
    EXPECT_EQ(options("alpha", nullptr),
              "mode=a type=1 locked=1 [a b]\noff=true type=0 locked=0 []\nshared=p type=1 locked=0 [p q]\n"
              "shared=r type=1 locked=0 [p q]\n");
    ASSERT_EQ(p->feature_set_option(p->user, "alpha", "look", "off", "false"), 1) << p->error(p->user);
    EXPECT_EQ(options("alpha", "look").substr(0, 28), "mode=a type=1 locked=0 [a b]");
}

TEST_F(LauncherProvider, DiagnosticsNameTheOtherSide) {
    // A pin on a version that is not installed stops the resolution: no diagnostics until it goes.
    EXPECT_EQ(p->diagnostic_count(p->user, "clash1", "f"), 0);
    ASSERT_EQ(p->select(p->user, "pinned", "1.0.0"), 1) << p->error(p->user);
    EXPECT_EQ(diagnostics("clash1", "f"), "2 plugin:test.clash other=clash2/g\n");
    EXPECT_EQ(diagnostics("clash2", "g"), "2 plugin:test.clash other=clash1/f\n");
    ZorvekLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(p->user, 3, &f), 1);
    EXPECT_EQ(f.has_conflict, 1);
    EXPECT_STREQ(f.id, "f");
    EXPECT_NE(std::string(f.conflict).find("collides"), std::string::npos) << f.conflict;
}

TEST_F(LauncherProvider, TheLobbyViewListsOnlyTheLoadingFeature) {
    static const VAVUveNetplayProfile profile = {"test.clash", "1", 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                                 nullptr, nullptr, "alpha", "sound", "test.clash"};
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    mod_runtime_set_netplay_lobby_view(true);
    EXPECT_EQ(p->feature_count(p->user), 1);
    ZorvekLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
    EXPECT_STREQ(f.id, "sound");
    EXPECT_EQ(p->feature_get(p->user, 1, &f), 0);
    mod_runtime_set_netplay_lobby_view(false);
    EXPECT_EQ(p->feature_count(p->user), 9);
    mod_runtime_end_netplay();
}

TEST_F(LauncherProvider, ChangesAreSavedAndResolved) {
    // A legacy package switches as a whole through its one feature.
    ASSERT_EQ(p->feature_enable(p->user, "old", "legacy", 1), 1) << p->error(p->user);
    EXPECT_TRUE(mod_catalogue().store.selections.at("old").enabled);
    const std::string state = psx_test_read_file(mods / "state.toml");
    EXPECT_NE(state.find("id = \"old\"\nenabled = true"), std::string::npos) << state;
    EXPECT_EQ(mod_catalogue().selection_files.at((mods / "state.toml").string()),
              "sha256:" + mod_test_sha256_of_file(mods / "state.toml"));
    EXPECT_STREQ(p->error(p->user), "");
    // The clash goes once clash2's feature is off.
    ASSERT_EQ(p->select(p->user, "pinned", "1.0.0"), 1) << p->error(p->user);
    ASSERT_EQ(p->diagnostic_count(p->user, "clash1", "f"), 1);
    ASSERT_EQ(p->feature_enable(p->user, "clash2", "g", 0), 1) << p->error(p->user);
    EXPECT_EQ(p->diagnostic_count(p->user, "clash1", "f"), 0);
    ASSERT_EQ(p->feature_set_quick(p->user, "alpha", "sound", 1), 1);
    EXPECT_NE(text(lp_features).find("alpha/sound enabled=0 options=1 conflict=0 hidden=0 channel=0 quick=1"),
              std::string::npos);
    // Removing the unused lib version; a save that fails keeps the change in memory.
    ASSERT_EQ(p->remove(p->user, "lib", "1.0.0"), 1) << p->error(p->user);
    EXPECT_EQ(p->version_count(p->user, "lib"), 1);
    mod_runtime_fail_state_save_for_tests("disk full");
    EXPECT_EQ(p->feature_enable(p->user, "alpha", "sound", 1), 0);
    EXPECT_STREQ(p->error(p->user), "disk full");
    EXPECT_TRUE(mod_catalogue().store.feature_enabled("alpha", "sound"));
}

// The provider keeps what it looked up while the store keeps its revision.
TEST_F(LauncherProvider, AWalkSeesAChangeMadeBetweenTwoCalls) {
    ZorvekLauncherCModFeature f;
    ZorvekLauncherCModOption o;
    ZorvekLauncherCModPackage r;
    ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
    ASSERT_EQ(p->feature_option_get(p->user, "alpha", "look", 0, &o), 1);
    EXPECT_STREQ(o.value, "a");
    ASSERT_EQ(p->feature_set_option(p->user, "alpha", "look", "mode", "b"), 1) << p->error(p->user);
    ASSERT_EQ(p->feature_option_get(p->user, "alpha", "look", 0, &o), 1);
    EXPECT_STREQ(o.value, "b");
    ASSERT_EQ(p->feature_get(p->user, 1, &f), 1);
    EXPECT_STREQ(f.id, "sound");
    EXPECT_EQ(f.enabled, 0);
    ASSERT_EQ(p->package_get(p->user, 4, &r), 1);
    EXPECT_STREQ(r.version, "1.1.0");
    // The package record follows its features: with none on, the package can be removed.
    ASSERT_EQ(p->package_get(p->user, 0, &r), 1);
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.removable, 0);
    ASSERT_EQ(p->feature_enable(p->user, "alpha", "look", 0), 1) << p->error(p->user);
    ASSERT_EQ(p->package_get(p->user, 0, &r), 1);
    EXPECT_EQ(r.enabled, 0);
    EXPECT_EQ(r.removable, 1);
    EXPECT_EQ(text(lp_features).rfind("alpha/look enabled=0 options=3", 0), 0u);
    ASSERT_EQ(p->feature_enable(p->user, "alpha", "look", 1), 1) << p->error(p->user);
    // A store copied in, as a failed netplay commit puts the player's back, changed after the copy.
    ModPackageManager restored = mod_catalogue().store;
    ASSERT_TRUE(restored.set_feature_enabled("alpha", "sound", true, nullptr));
    ASSERT_TRUE(restored.set_feature_option("alpha", "look", "mode", "a", nullptr));
    ASSERT_TRUE(restored.select_version("lib", "1.0.0", nullptr));
    ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
    mod_catalogue().store = restored;
    ASSERT_EQ(p->feature_get(p->user, 1, &f), 1);
    EXPECT_STREQ(f.id, "sound");
    EXPECT_EQ(f.enabled, 1);
    ASSERT_EQ(p->feature_option_get(p->user, "alpha", "look", 0, &o), 1);
    EXPECT_STREQ(o.value, "a");
    ASSERT_EQ(p->package_get(p->user, 4, &r), 1);
    EXPECT_STREQ(r.version, "1.0.0");
    EXPECT_EQ(versions("lib"), "1.0.0 selected=1 removable=0\n1.1.0 selected=0 removable=1\n");
    // A direct write to the selections, told to the store.
    mod_catalogue().store.selections["alpha"].features["look"].values["mode"] = "b";
    mod_catalogue().store.note_changed();
    ASSERT_EQ(p->feature_option_get(p->user, "alpha", "look", 0, &o), 1);
    EXPECT_STREQ(o.value, "b");
}

// Every answer of a catalogue walk: the lists, and per package its versions and options, per
// feature its options, diagnostics and resources.
std::string walk_answers(const ZorvekLauncherCModProvider *p) {
    std::string all = text(lp_packages) + text(lp_features);
    ZorvekLauncherCModPackage r;
    for (int i = 0; i < p->package_count(p->user); i++)
        if (p->package_get(p->user, i, &r)) {
            const std::string id = r.id;
            all += id + ":\n" + versions(id.c_str()) + options(id.c_str(), nullptr);
        }
    ZorvekLauncherCModFeature f;
    for (int i = 0; i < p->feature_count(p->user); i++)
        if (p->feature_get(p->user, i, &f)) {
            const std::string package = f.package_id, feature = f.id;
            all += package + "/" + feature + ":\n" + options(package.c_str(), feature.c_str()) +
                   diagnostics(package.c_str(), feature.c_str()) + resources(package.c_str(), feature.c_str());
        }
    return all;
}

// After each kind of change the walk answers what an index made from scratch answers; a change
// of the choices keeps the catalogue revision, a change of the catalogue or of a selected
// version moves it.
TEST_F(LauncherProvider, AWalkAfterAChangeAnswersWhatAFreshIndexAnswers) {
    mod_test_make_archives(dir.path() / "archives");
    static fs::path archive;
    archive = dir.path() / "archives/good/python-stored.zip";
    ASSERT_EQ(p->select(p->user, "pinned", "1.0.0"), 1) << p->error(p->user);  // diagnostics shown
    struct Case {
        const char *name;
        int (*change)(ZorvekLauncherCModProvider *);
        bool catalogue;  // the catalogue revision moves
        bool seen = true;  // the walk answers differently
    };
    const Case cases[] = {
        {"a feature on",
         [](ZorvekLauncherCModProvider *p) { return p->feature_enable(p->user, "alpha", "sound", 1); }, false},
        {"a feature off that ends a clash",
         [](ZorvekLauncherCModProvider *p) { return p->feature_enable(p->user, "clash2", "g", 0); }, false},
        {"an option value",
         [](ZorvekLauncherCModProvider *p) { return p->feature_set_option(p->user, "alpha", "look", "shared", "q"); },
         false},
        {"a lock lifted through disabled_by",
         [](ZorvekLauncherCModProvider *p) { return p->feature_set_option(p->user, "alpha", "look", "off", "false"); },
         false},
        {"a resource shown by a condition",
         [](ZorvekLauncherCModProvider *p) { return p->feature_set_option(p->user, "tex", "hd", "on", "true"); },
         false},
        {"a quick state", [](ZorvekLauncherCModProvider *p) { return p->feature_set_quick(p->user, "base", "core", 1); },
         false},
        {"a legacy package on",
         [](ZorvekLauncherCModProvider *p) { return p->feature_enable(p->user, "old", "legacy", 1); }, false},
        {"a refused change", [](ZorvekLauncherCModProvider *p) {
             return 1 - p->feature_set_option(p->user, "alpha", "look", "mode", "zzz");
         }, true, false},
        {"another version selected", [](ZorvekLauncherCModProvider *p) { return p->select(p->user, "lib", "1.0.0"); },
         true},
        {"the other selected again", [](ZorvekLauncherCModProvider *p) { return p->select(p->user, "lib", "1.1.0"); },
         true},
        {"a version removed", [](ZorvekLauncherCModProvider *p) { return p->remove(p->user, "lib", "1.0.0"); }, true},
        {"a package installed", [](ZorvekLauncherCModProvider *p) { return p->install(p->user, archive.c_str()); },
         true},
        {"a pin written with only the choices told",
         [](ZorvekLauncherCModProvider *) {
             mod_catalogue().store.selections["pinned"].version = "2.0.0";
             mod_catalogue().store.note_choices_changed();
             return 1;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = walk_answers(p);  // the index made, and the ids asked last kept
        const uint64_t catalogue_revision = mod_catalogue().store.catalogue_revision();
        ASSERT_EQ(c.change(p), 1) << p->error(p->user);
        EXPECT_EQ(mod_catalogue().store.catalogue_revision() != catalogue_revision, c.catalogue);
        const std::string after = walk_answers(p);
        EXPECT_EQ(after != before, c.seen);
        ModPackageManager &store = mod_catalogue().store;
        store = ModPackageManager(store);  // a copy: new revisions, so the next walk makes a new index
        EXPECT_EQ(walk_answers(p), after);
    }
}

TEST_F(LauncherProvider, RefusedChangesLeaveEverythingAsItWas) {
    const fs::path not_a_package = dir.write("junk.zip", "not an archive");
    struct Case {
        const char *name;
        int (*call)(ZorvekLauncherCModProvider *, const char *);
    };
    const Case cases[] = {
        {"null package", [](ZorvekLauncherCModProvider *p, const char *) { return p->enable(p->user, nullptr, 1); }},
        {"null feature",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->feature_enable(p->user, "alpha", nullptr, 1); }},
        {"null value",
         [](ZorvekLauncherCModProvider *p, const char *) {
             return p->feature_set_option(p->user, "alpha", "look", "mode", nullptr);
         }},
        {"unknown package",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->feature_enable(p->user, "nope", "f", 1); }},
        {"unknown feature",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->feature_enable(p->user, "alpha", "nope", 1); }},
        {"unknown version",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->select(p->user, "lib", "9.9.9"); }},
        {"a value the store refuses",
         [](ZorvekLauncherCModProvider *p, const char *) {
             return p->feature_set_option(p->user, "alpha", "look", "mode", "zzz");
         }},
        {"an unknown option",
         [](ZorvekLauncherCModProvider *p, const char *) {
             return p->feature_set_option(p->user, "alpha", "look", "nope", "a");
         }},
        {"removing a bundled package",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->remove(p->user, "base", "1.0.0"); }},
        {"removing a version in use",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->remove(p->user, "lib", "1.1.0"); }},
        {"a package option of a feature-style package",
         [](ZorvekLauncherCModProvider *p, const char *) { return p->set_option(p->user, "alpha", "mode", "b"); }},
        {"an archive that is not a package",
         [](ZorvekLauncherCModProvider *p, const char *archive) { return p->install(p->user, archive); }},
        {"a missing resource path",
         [](ZorvekLauncherCModProvider *p, const char *) {
             return p->feature_resource_set_path(p->user, "tex", "hd", "art", "/no/such/file");
         }},
        {"an unknown resource",
         [](ZorvekLauncherCModProvider *p, const char *) {
             return p->feature_resource_set_path(p->user, "tex", "hd", "nope", "/");
         }},
        {"replacements on over an invalid pack",
         [](ZorvekLauncherCModProvider *p, const char *) {
             return p->feature_set_option(p->user, "tex", "hd", "replacements", "true");
         }},
    };
    ASSERT_EQ(p->feature_enable(p->user, "alpha", "sound", 0), 1);  // a state file to compare
    for (const Case &c : cases) {
        const Untouched before = untouched();
        mod_catalogue().error = "stale";
        EXPECT_EQ(c.call(p, not_a_package.c_str()), 0) << c.name;
        EXPECT_STRNE(p->error(p->user), "") << c.name;
        EXPECT_STRNE(p->error(p->user), "stale") << c.name;
        EXPECT_TRUE(untouched() == before) << c.name;
    }
}

TEST_F(LauncherProvider, TheReplacementsRulesAndResourceIndexes) {
    // A texture pack without a path is still validated: its status is the validator's text.
    ZorvekLauncherCModResource pack;
    ASSERT_EQ(p->feature_resource_get(p->user, "tex", "hd", 0, &pack), 1);
    EXPECT_STREQ(pack.id, "pack");
    EXPECT_STREQ(pack.path, "");
    EXPECT_STRNE(pack.status, "Not selected");
    EXPECT_STRNE(pack.status, "");
    EXPECT_EQ(pack.present, 0);
    // "false" is never validated; binding a folder then skips validation and keeps the path.
    ASSERT_EQ(p->feature_set_option(p->user, "tex", "hd", "replacements", "false"), 1) << p->error(p->user);
    const fs::path folder = dir.path() / "packfolder";
    ASSERT_EQ(p->feature_resource_set_path(p->user, "tex", "hd", "pack", folder.c_str()), 1) << p->error(p->user);
    EXPECT_EQ(mod_catalogue().store.feature_resource_path("tex", "hd", "pack"), folder);
    // Hidden and inactive resources are skipped: index 0 is "pack", the validator's text its status.
    const std::string listed = resources("tex", "hd");
    EXPECT_EQ(listed.rfind("pack format=directory required=0 present=0 status=Not installed", 0), 0u) << listed;
    EXPECT_NE(listed.find("art format=file required=0 present=0 status=Not selected\n"), std::string::npos) << listed;
    ASSERT_EQ(p->feature_set_option(p->user, "tex", "hd", "on", "true"), 1);
    EXPECT_EQ(p->feature_resource_count(p->user, "tex", "hd"), 3);
    ZorvekLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(p->user, "tex", "hd", 0, &r), 1);
    EXPECT_STREQ(r.id, "later");
    EXPECT_STREQ(r.status, "Not selected");
    // Switching the feature on asks the pack check, which fails over an empty folder.
    ASSERT_EQ(p->feature_set_option(p->user, "tex", "hd", "replacements", "true"), 0);
    EXPECT_EQ(mod_catalogue().store.feature_option_value("tex", "hd", "replacements"), "false");
}

TEST_F(LauncherProvider, AnInstallWhoseScanFailsLeavesTheArchiveInstalledButNotSelected) {
    mod_test_make_archives(dir.path() / "archives");
    const fs::path archive = dir.path() / "archives/good/python-stored.zip";
    ASSERT_TRUE(fs::exists(archive));
    const Untouched before = untouched();
    // A file where a package root should be: the rescan cannot list it.
    fs::rename(mods / "bundled", dir.path() / "bundled.away");
    dir.write("mods/bundled", "not a folder");
    EXPECT_EQ(p->install(p->user, archive.c_str()), 0);
    EXPECT_NE(std::string(p->error(p->user)).find("cannot scan packages"), std::string::npos) << p->error(p->user);
    EXPECT_TRUE(fs::exists(mods / "installed/goodpkg/1.2.3/manifest.toml"));
    EXPECT_EQ(mod_catalogue().store.selections.count("goodpkg"), 0u);
    EXPECT_EQ(mod_test_sha256_of_file(mods / "state.toml"), before.state_sha256);
    fs::remove(mods / "bundled");
    fs::rename(dir.path() / "bundled.away", mods / "bundled");
    // A good install selects the installed version and saves.
    fs::remove_all(mods / "installed/goodpkg");
    ASSERT_TRUE(mod_catalogue().store.scan(nullptr));
    ASSERT_EQ(p->install(p->user, archive.c_str()), 1) << p->error(p->user);
    EXPECT_EQ(mod_catalogue().store.selections.at("goodpkg").version, "1.2.3");
    EXPECT_NE(psx_test_read_file(mods / "state.toml").find("goodpkg"), std::string::npos);
}

TEST_F(LauncherProvider, TheSlotsOfTheTable) {
    EXPECT_EQ(p->user, nullptr);
    EXPECT_EQ(p->package_extension, nullptr);
    EXPECT_EQ(p->load_error_get, nullptr);
    EXPECT_EQ(p->prepare_in_background, 0u);
    EXPECT_EQ(p->content_import, nullptr);
    EXPECT_NE(p->feature_set_quick, nullptr);
    mod_runtime_set_hide_hidden_features(1);
    EXPECT_EQ(p->hide_hidden_features, 1u);
    mod_runtime_set_hide_hidden_features(0);
    EXPECT_EQ(p->hide_hidden_features, 0u);
}

TEST_F(LauncherProvider, TheInGameMenuDoesNotSaveOverThePlayersChoicesDuringNetplay) {
    // A plan that resolves: no pin on a missing version, no clash.
    ASSERT_EQ(p->select(p->user, "pinned", "1.0.0"), 1) << p->error(p->user);
    ASSERT_EQ(psx_mod_feature_enable("clash2", "g", 0), 1) << mod_runtime_last_error();
    ASSERT_EQ(psx_mod_feature_enable("alpha", "sound", 1), 1);
    const std::string before = mod_test_sha256_of_file(mods / "state.toml");
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay("", &error)) << error;
    ASSERT_TRUE(mod_runtime_offline_selection_held());
    mod_catalogue().store.selections["alpha"].features["sound"].enabled = false;
    EXPECT_EQ(psx_mod_save_selection(), 0);
    EXPECT_EQ(mod_test_sha256_of_file(mods / "state.toml"), before);
    mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_save_selection(), 1);
}

}  // namespace
