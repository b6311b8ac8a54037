// The mods pages in window-less ImGui frames over the real mod provider on a mods root made here:
// the packages page's search, removal and links, the features page's integer grid, locked options
// and Disable all (with a refusal scripted around the provider), the prompts for a feature's
// files through the built-in browser, and the themed MOD OPTIONS page with its drop folder.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_dialog.h"
#include "launcher_debug.h"
#include "launcher_fakes.h"
#include "launcher_frame.h"
#include "launcher_mods.h"
#include "launcher_pages.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"
#include "mod_disc_state.h"
#include "mod_runtime_catalogue.h"
#include "psx_mod_runtime.h"
#include "psx_test_tempdir.h"
#include "sk_menu_kit.h"

namespace fs = std::filesystem;

namespace {
// The text keys requested during the current frame. The keys come back untranslated, so tests look
// for format strings such as "License: %s" and not for the finished text.
std::vector<std::string> g_labels;
}

extern "C" {
const char *launcher_i18n_language(void) { return "en"; }
// Records the key and hands the same pointer back as the text. A null key becomes an empty string,
// since a std::string cannot be built from null.
const char *launcher_i18n_text(const char *key) {
    g_labels.push_back(key ? key : "");
    return key ? key : "";
}
}

namespace {

using namespace PSXZorvekV4;

// The extra lines come last and directly under the feature's own keys, so TOML reads them as part
// of the same table, unless they open a new one.
std::string feature(const std::string &id, bool on, const std::string &more = "") {
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
           (on ? "true" : "false") + "\n" + more;
}

std::string option(const std::string &feature, const std::string &id, const std::string &body) {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Option " + id + "\"\n" + body;
}

std::string resource(const std::string &feature, const std::string &id, const std::string &body) {
    return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Resource " + id + "\"\n" +
           body;
}

// The head goes before [[target]] because top-level TOML keys must come before the first table;
// after it they would belong to the target. A head may end with tables of its own, such as
// [[author_link]].
std::string manifest(const std::string &id, const std::string &body, const std::string &head = "") {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Package " + id + "\"\n" + head +
           "\n[[target]]\ngame_id = \"*\"\n" + body;
}

// Scripted refusals around the real provider: the named feature's switch refuses, and every
// option change is counted.
struct Script {
    const ZorvekLauncherCModProvider *real = nullptr;
    std::string refuse_feature;
    bool refused = false;
    std::vector<std::string> set_options, opened, cleared;
    std::string text_value;  // a text option "label" of every feature while not empty
};
Script g_script;

// Refuses the named feature in both directions and passes other calls on. The refused flag makes
// scripted_error give the test's message until the next switch that goes through.
int scripted_enable(void *user, const char *package, const char *feature, int enabled) {
    if (g_script.refuse_feature == feature) {
        g_script.refused = true;
        return 0;
    }
    g_script.refused = false;
    return g_script.real->feature_enable(user, package, feature, enabled);
}
const char *scripted_error(void *user) {
    return g_script.refused ? "the feature is held by a test" : g_script.real->error(user);
}
int counted_set_option(void *user, const char *package, const char *feature, const char *option, const char *value) {
    // Recorded before the provider answers, so a change it refuses is counted as well.
    g_script.set_options.push_back(std::string(feature) + "." + option + "=" + value);
    // The real provider does not know the scripted text option, so its value is stored here and
    // not passed on.
    if (!g_script.text_value.empty() && !std::strcmp(option, "label")) {
        g_script.text_value = value;
        return 1;
    }
    return g_script.real->feature_set_option(user, package, feature, option, value);
}
// A provider past the manifest reader's URL rule: the package's links as another provider may give them.
int tampered_package(void *user, int index, ZorvekLauncherCModPackage *out) {
    // The real package is read first and then two of its links are overwritten. Author links after
    // the first keep their web address.
    if (!g_script.real->package_get(user, index, out)) return 0;
    std::snprintf(out->source_url, sizeof out->source_url, "%s", "javascript:alert(1)");
    std::snprintf(out->author_links[0].url, sizeof out->author_links[0].url, "%s", "file:///etc/passwd");
    return 1;
}
// A provider whose second feature reports a conflict, and one that reports two packages it could
// not load.
int conflicted_feature(void *user, int index, ZorvekLauncherCModFeature *out) {
    if (!g_script.real->feature_get(user, index, out)) return 0;
    if (!std::strcmp(out->id, "fb")) {
        // Just the reported state changes; the real provider still switches the feature as before.
        out->has_conflict = 1;
        std::snprintf(out->conflict, sizeof out->conflict, "%s", "fb and fa want the same hook");
    }
    return 1;
}
int two_load_errors(void *) { return 2; }
int load_error(void *, int index, ZorvekLauncherCModDiagnostic *out) {
    std::snprintf(out->message, sizeof out->message, "broken%d/manifest.toml: format_version is missing", index);
    return 1;
}
// The real provider offers no text options, and refuses an empty path where the launcher's
// contract clears the binding: both scripted here.
int with_text_option(void *user, const char *package, const char *feature, int index, ZorvekLauncherCModOption *out) {
    if (g_script.real->feature_option_get(user, package, feature, index, out)) return 1;
    if (g_script.text_value.empty() || g_script.real->feature_option_get(user, package, feature, index - 1, out))
        return 0;
    *out = {};
    std::snprintf(out->id, sizeof out->id, "%s", "label");
    std::snprintf(out->name, sizeof out->name, "%s", "Label");
    std::snprintf(out->value, sizeof out->value, "%s", g_script.text_value.c_str());
    out->type = ZORVEK_LAUNCHER_MOD_OPTION_TEXT;
    return 1;
}
int with_text_feature(void *user, int index, ZorvekLauncherCModFeature *out) {
    if (!g_script.real->feature_get(user, index, out)) return 0;
    // Adds one while the text option is offered, so that the count covers the extra option from
    // with_text_option.
    out->option_count += !g_script.text_value.empty();
    return 1;
}
// An empty path is noted as a clearing and reported as success, and the real provider is not told.
// The path must not be null, as its first character is read.
int clearing_set_path(void *user, const char *package, const char *feature, const char *resource, const char *path) {
    if (path[0]) return g_script.real->feature_resource_set_path(user, package, feature, resource, path);
    g_script.cleared.push_back(resource);
    return 1;
}
int recorded_open(const char *url) {
    g_script.opened.push_back(url);
    return 1;
}

// A test writes its packages, calls start() and may then replace slots of the provider table.
// After that it drives the pages through frame(), press() and key(), and checks the model, the
// provider or the drawn labels.
class ModsPages : public ::testing::Test {
protected:
    LauncherSandbox sandbox;
    PsxTempDir root, tools;
    // A copy of the real provider's table. The model points at it, so a slot replaced after
    // start() counts from the next frame, and the provider's own table stays unchanged.
    ZorvekLauncherCModProvider table{};
    std::unique_ptr<LauncherModel> m;
    ImGuiContext *ctx = nullptr;
    LauncherUiTheme theme{};
    ZorvekLauncherCGameInfo info{};

    // The folder decides the kind of package: those under "installed" can be removed, those under
    // "bundled" are built in. The temporary stream closes at the end of its statement, so the
    // manifest is complete on return.
    void write(const std::string &folder, const std::string &text) {
        const fs::path dir = root.path() / "mods" / folder;
        fs::create_directories(dir);
        std::ofstream(dir / "manifest.toml") << text;
    }

    // Call this after write() and before replacing any slot of the table, because it copies the
    // provider's table over earlier changes.
    void start() {
        std::ofstream(root.path() / "game.exe") << "program";
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(root.path() / "mods", "GAME", 0x80010000, root.path() / "game.exe", error))
            << error;
        // Process-wide state, which TearDown clears again.
        mod_disc_state().measured_disc_path = root.path() / "game.iso";
        g_script = Script{};
        g_script.real = mod_runtime_launcher_provider();
        table = *g_script.real;
        table.feature_enable = scripted_enable;
        table.error = scripted_error;
        table.feature_set_option = counted_set_option;
        m->mod_provider = &table;
    }

    // A package archive of one manifest, made by Python's zipfile.
    void zip(const fs::path &archive, const std::string &text) {
        const fs::path source = root.write("zip-source.toml", text);
        // The second argument of write() names the entry in the archive, so the source file
        // arrives as manifest.toml. The paths stand in single quotes for the shell and so must not
        // contain one themselves.
        const std::string command = std::string("'") + PSX_PYTHON3 +
                                    "' -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], \"w\").write(sys.argv[2], "
                                    "\"manifest.toml\")' '" + archive.string() + "' '" + source.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes its settings file, so no window state
        // passes between tests.
        io.IniFilename = nullptr;
        // This flag lets NewFrame run without a renderer that has built the font texture.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        theme = launcher_ui_theme_for_platform("PS1");
        lui_set_theme(&theme);
        lui_home_flags() = LuiHomeFlags{};
        info.system_name = "PLAYSTATION";
        info.media_noun = "Disc";
        m = launcher_test_model(info);
        // A chosen disc with an accepted verdict keeps the mod lists usable; the quick mods test
        // takes the verdict away to see its list disabled.
        m->rom_selected = 1;
        std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "/games/skarnwell.cue");
        m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
        m->view = LAUNCHER_VIEW_MODS;
        host_dialog_set_tool_folder(tools.path().c_str());  // no dialog tool: the built-in browser
        launcher_debug_load("wait:100000");                  // keeps the item log
        // The menu cursor outlives a test, so it is put back on the first row.
        sk_menu::set_cursor(sk_menu::Mods, 0);
        lui_set_url_opener_for_tests(recorded_open);
    }
    void TearDown() override {
        // A picker left open is cancelled first, while the model that receives its answer still
        // exists.
        builtin_picker_finish(nullptr);
        launcher_debug_load(nullptr);
        host_dialog_set_tool_folder(nullptr);
        lui_set_url_opener_for_tests(nullptr);
        lui_home_flags() = LuiHomeFlags{};
        // The catalogue belongs to the process, so without this reset the next test could meet
        // this one's packages.
        mod_catalogue() = ModCatalogue{};
        mod_disc_state().measured_disc_path.clear();
        ImGui::DestroyContext(ctx);
    }

    void frame() {
        // Cleared at the start, so drew() speaks of the latest frame and nothing older.
        g_labels.clear();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        // A fixed step makes time countable in frames: 30 frames are half a second.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), &theme, 1280.0f);
        lui_item_log_end_frame();
        ImGui::Render();
    }
    // Shows the generic page in place of the themed one. Tab 0 lists the features and tab 1 the
    // packages.
    void generic(int tab) {
        lui_home_flags().full_mods = true;
        m->mods_tab = tab;
    }
    // Draws once to get the item's present place, then moves, presses and releases the mouse in
    // separate frames, because ImGui needs to see the item hovered before the button goes down. A
    // missing label fails the test but leaves just this helper.
    void press(const char *label) {
        float x = 0, y = 0;
        frame();
        ASSERT_TRUE(lui_item_locate(label, &x, &y)) << label;
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
    }
    // Press and release get a frame each, so that the same key pressed again counts as a new
    // press.
    void key(ImGuiKey k) {
        ImGuiIO &io = ImGui::GetIO();
        io.AddKeyEvent(k, true);
        frame();
        io.AddKeyEvent(k, false);
        frame();
    }
    static bool drew(const char *label) {
        return std::find(g_labels.begin(), g_labels.end(), label) != g_labels.end();
    }
    // Reads through the table, so replaced slots have their effect here too. ADD_FAILURE is used
    // because ASSERT cannot stand in a function that returns a value.
    ZorvekLauncherCModFeature feature_named(const char *id) {
        ZorvekLauncherCModFeature f{};
        for (int i = 0; lui_mod_feature_get(&table, i, &f); ++i)
            if (!std::strcmp(f.id, id)) return f;
        ADD_FAILURE() << "no feature " << id;
        return {};
    }
    // The index is in the provider's order, which is what mod_selected_feature holds, and not the
    // place in the sorted list on the page. The result is -1 when the feature is missing.
    int feature_index(const char *id) {
        ZorvekLauncherCModFeature f{};
        for (int i = 0; lui_mod_feature_get(&table, i, &f); ++i)
            if (!std::strcmp(f.id, id)) return i;
        return -1;
    }
    std::string option_value(const char *package, const char *feature, const char *id) {
        ZorvekLauncherCModOption o{};
        for (int i = 0; table.feature_option_get(table.user, package, feature, i, &o); ++i)
            if (!std::strcmp(o.id, id)) return o.value;
        // Marks a missing option, so that a comparison with an expected value fails.
        return "?";
    }
};

TEST_F(ModsPages, ASearchMatchingNothingKeepsTheSelectedDetails) {
    write("installed/pa/1.0.0", manifest("pa", feature("fa", false), "license = \"MIT\"\n"));
    write("installed/pb/1.0.0", manifest("pb", feature("fb", false), "license = \"MIT\"\n"));
    start();
    generic(1);
    m->mod_selected_package = 1;
    frame();
    EXPECT_TRUE(drew("License: %s"));
    std::snprintf(m->mod_search, sizeof m->mod_search, "%s", "no package is called this");
    // The search hides both packages, yet the details stay and the selection remains at 1.
    frame();
    EXPECT_TRUE(drew("No matching packages."));
    EXPECT_TRUE(drew("License: %s"));
    EXPECT_FALSE(drew("Install or select a package to configure it."));
    EXPECT_EQ(m->mod_selected_package, 1);
    // Past the end (packages removed elsewhere): the first listed one.
    m->mod_selected_package = 9;
    frame();
    EXPECT_EQ(m->mod_selected_package, 0);
}

// Index 3 is pd. Once it is removed the selection steps back to 2, which is pc, instead of landing
// on pe.
TEST_F(ModsPages, RemovingTheFourthPackageSelectsTheThird) {
    for (const char *id : {"pa", "pb", "pc", "pd", "pe"}) write(std::string("installed/") + id + "/1.0.0", manifest(id, ""));
    start();
    generic(1);
    m->mod_selected_package = 3;
    press("Remove");
    frame();
    // With this flag ImGui does not compare the name, so the check says that some popup is open.
    // Pressing its confirm button below shows that it is the right one.
    ASSERT_TRUE(ImGui::IsPopupOpen("Remove mod package?", ImGuiPopupFlags_AnyPopupId));
    // ImGui shows the text before ## but builds the id from the whole label, which keeps this
    // button apart from the page's own Remove.
    press("Remove##confirm");
    EXPECT_EQ(m->mod_selected_package, 2);
    EXPECT_EQ(table.package_count(table.user), 4);
    EXPECT_FALSE(fs::exists(root.path() / "mods/installed/pd/1.0.0"));
    EXPECT_STREQ(m->mod_message, "");
}

TEST_F(ModsPages, OnlyWebLinksReachTheUrlOpener) {
    write("installed/pa/1.0.0",
          manifest("pa", "", "author = \"Ann and Bob\"\nsource_name = \"Script\"\nsource_url = \"https://x.example\"\n"
                             "\n[[author_link]]\nname = \"Bob\"\nurl = \"https://bob.example\"\n"
                             "\n[[author_link]]\nname = \"Ann\"\nurl = \"https://ann.example\"\n"));
    start();
    // Replaced after start(), which would otherwise overwrite it. The source link and Bob's, the
    // first author link, now carry other schemes than the web's.
    table.package_get = tampered_package;
    generic(1);
    press("Script");
    press("Bob");
    EXPECT_TRUE(g_script.opened.empty());
    // Ann's link was left as it was. That it opens shows that the clicks above could have reached
    // the opener.
    press("Ann");
    EXPECT_EQ(g_script.opened, std::vector<std::string>{"https://ann.example"});
}

TEST_F(ModsPages, IntegerOptionCommitsOnItsGrid) {
    write("installed/pa/1.0.0",
          manifest("pa", feature("fa", true) +
                             option("fa", "level", "type = \"integer\"\ndefault = 10\nmin = 10\nmax = 100\nstep = 15\n")));
    start();
    generic(0);
    m->mod_selected_feature = feature_index("fa");
    // Clicks the field, selects its content with Ctrl+A, types over it and commits with Enter.
    // Ctrl is released before the text, because ImGui drops typed characters while it is held.
    auto type = [&](const char *text) {
        press("level");
        ImGuiIO &io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        frame();
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frame();
        io.AddInputCharactersUTF8(text);
        frame();
        key(ImGuiKey_Enter);
        frame();
    };
    // The grid is 10, 25, 40, 55, 70, 85, 100. The nearest step to 58 is 55, and 200 is held at
    // the maximum, 100.
    type("58");
    EXPECT_EQ(option_value("pa", "fa", "level"), "55");
    type("200");
    EXPECT_EQ(option_value("pa", "fa", "level"), "100");
    // One call for each commit: the half-typed numbers never went to the provider.
    EXPECT_EQ(g_script.set_options, (std::vector<std::string>{"fa.level=55", "fa.level=100"}));
}

TEST_F(ModsPages, ALockedOptionNeverReachesTheProvider) {
    write("installed/pa/1.0.0",
          manifest("pa", feature("fa", true) + option("fa", "off", "type = \"boolean\"\ndefault = \"true\"\n") +
                             option("fa", "held", "type = \"boolean\"\ndefault = \"false\"\ndisabled_by = \"off\"\n")));
    start();
    generic(0);
    m->mod_selected_feature = feature_index("fa");
    // The option "off" starts as true and so locks this one. After two clicks a working switch
    // would be back at false, so the recorded calls are the telling check.
    press("held");
    press("held");
    EXPECT_TRUE(g_script.set_options.empty());
    EXPECT_EQ(option_value("pa", "fa", "held"), "false");
    press("off");  // the unlocked one goes through
    EXPECT_EQ(g_script.set_options, std::vector<std::string>{"fa.off=false"});
}

TEST_F(ModsPages, DisableAllIsAllOrNothing) {
    write("installed/pa/1.0.0", manifest("pa", feature("f1", true) + feature("f2", true) + feature("f3", true)));
    start();
    generic(0);
    // The refusal comes at the middle feature, so one switched off before it has to be on again
    // afterwards.
    g_script.refuse_feature = "f2";
    press("Disable all");
    for (const char *id : {"f1", "f2", "f3"}) EXPECT_EQ(feature_named(id).enabled, 1) << id;
    EXPECT_STREQ(m->mod_message, "the feature is held by a test");
    // Without the refusal the same button now goes through for the three features.
    g_script.refuse_feature.clear();
    press("Disable all");
    for (const char *id : {"f1", "f2", "f3"}) EXPECT_EQ(feature_named(id).enabled, 0) << id;
    EXPECT_STREQ(m->mod_message, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsPages, SwitchingOnAsksForEachUnboundRequiredFileInTurn) {
    const std::string file = root.write("files/disc.cue", "x").string();
    // The pattern list has an empty item, one that starts with a space and one with a semicolon.
    // Those are dropped, and *.cue and *.bin reach the picker.
    write("installed/pa/1.0.0",
          manifest("pa", feature("fa", false) +
                             resource("fa", "r1", "required = true\nfile_patterns = \"*.cue,,*.bin, *.iso,*;rm\"\n") +
                             resource("fa", "r2", "required = true\n") + resource("fa", "r3", "required = true\n") +
                             resource("fa", "r4", "required = false\n")));
    start();
    // With r2 bound beforehand and r4 optional, r1 and r3 are the files left to ask for.
    ASSERT_EQ(table.feature_resource_set_path(table.user, "pa", "fa", "r2", file.c_str()), 1);
    generic(0);
    m->mod_selected_feature = feature_index("fa");
    press("fa");
    ASSERT_TRUE(builtin_picker_state().open);
    EXPECT_STREQ(builtin_picker_state().title, "Resource r1");
    EXPECT_EQ(builtin_picker_state().patterns, (std::vector<std::string>{"*.cue", "*.bin"}));
    // Answering the first picker opens the next one at once, without a frame in between.
    builtin_picker_finish(file.c_str());
    EXPECT_STREQ(m->mod_message, "Resource r1 verified. Changes apply on PLAY.");
    ASSERT_TRUE(builtin_picker_state().open);
    EXPECT_STREQ(builtin_picker_state().title, "Resource r3");
    // Cancelling ends the questions but does not switch the feature off again; the message tells
    // where the file can still be chosen.
    builtin_picker_finish(nullptr);
    EXPECT_FALSE(builtin_picker_state().open);
    EXPECT_STREQ(m->mod_message, "Resource r3 not selected. Select it under Files before PLAY.");
    EXPECT_EQ(feature_named("fa").enabled, 1);
}

TEST_F(ModsPages, AFolderResourceOpensTheFolderPicker) {
    write("installed/pa/1.0.0",
          manifest("pa", feature("fa", false) +
                             resource("fa", "pack", "required = true\nformat = \"folder\"\nfile_patterns = \"*.png\"\n")));
    start();
    generic(0);
    m->mod_selected_feature = feature_index("fa");
    press("fa");
    ASSERT_TRUE(builtin_picker_state().open);
    EXPECT_EQ(builtin_picker_state().kind, PickKind::Folder);
    // An existing folder is enough for this resource, so the mods root itself serves.
    builtin_picker_finish((root.path() / "mods").string().c_str());
    EXPECT_STREQ(m->mod_message, "Resource pack verified. Changes apply on PLAY.");
    frame();
    EXPECT_TRUE(drew("Change folder"));
    EXPECT_TRUE(drew("Open folder"));
    press("Open folder");
    ASSERT_EQ(g_script.opened.size(), 1u);
    // rfind with position 0 tests just the start of the string: the folder is opened through a
    // file address.
    EXPECT_EQ(g_script.opened[0].rfind("file:///", 0), 0u) << g_script.opened[0];
    EXPECT_STREQ(m->mod_message, "Resource pack opened.");
}

// The fixture leaves full_mods off, so a plain frame() draws the themed page.
TEST_F(ModsPages, ThemedPageRemovesNoBuiltInPackage) {
    write("bundled/base/1.0.0", manifest("base", feature("core", true)));
    start();
    frame();
    EXPECT_TRUE(drew("MOD OPTIONS"));
    EXPECT_EQ(sk_menu::cursor(sk_menu::Mods), 0);
    // The refusal shows as a note and the package count stays at 1.
    key(ImGuiKey_Delete);
    EXPECT_STREQ(sk_menu::note_text(), "BUILT IN: CANNOT BE REMOVED");
    EXPECT_EQ(table.package_count(table.user), 1);
    key(ImGuiKey_Escape);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
}

TEST_F(ModsPages, ThemedPageListsTheDropFolderAndSwitchesFeatures) {
    write("installed/pa/1.0.0", manifest("pa", feature("fa", false)));
    start();
    // The drop folder lies beside the launcher program, not under the mods root given to the
    // runtime.
    const fs::path drop = sandbox.exe_dir() / "mods/new";
    fs::create_directories(drop);
    // Twenty files are offered and the page lists 16 of them at most. Counting from 100 keeps the
    // names equally long.
    for (int i = 0; i < 20; ++i) std::ofstream(drop / ("p" + std::to_string(100 + i) + ".vavuve")) << "x";
    frame();
    EXPECT_EQ(sk_menu::mods_new_packages().size(), 16u);
    EXPECT_TRUE(drew("INSTALL"));
    // The folder is not read on every frame: 30 frames, 0.5 seconds, add no scan, and after 70
    // frames, about 1.17 seconds, there is exactly one more.
    const long scans = sk_menu::mods_folder_scans();
    for (int i = 0; i < 30; ++i) frame();  // half a second
    EXPECT_EQ(sk_menu::mods_folder_scans(), scans);
    for (int i = 0; i < 40; ++i) frame();
    EXPECT_EQ(sk_menu::mods_folder_scans(), scans + 1);
    key(ImGuiKey_Enter);  // the cursor is on the feature
    EXPECT_EQ(feature_named("fa").enabled, 1);
    EXPECT_STREQ(m->mod_message, "");
    key(ImGuiKey_Enter);
    EXPECT_EQ(feature_named("fa").enabled, 0);
}

TEST_F(ModsPages, ThemedPageInstallsFromTheDropFolderAndTheRowLeaves) {
    start();
    const fs::path drop = sandbox.exe_dir() / "mods/new";
    fs::create_directories(drop);
    for (const char *id : {"na", "nb", "nc"}) zip(drop / (std::string(id) + ".vavuve"), manifest(id, feature("f" + std::string(id), false)));
    // The third one's new name is taken by a folder: the move fails, the install stands.
    fs::create_directories(drop / "nc.vavuve.installed/keep");
    frame();
    ASSERT_EQ(sk_menu::mods_new_packages(), (std::vector<std::string>{"na.vavuve", "nb.vavuve", "nc.vavuve"}));
    // From row 0 two steps down reach row 2, nc.vavuve.
    key(ImGuiKey_DownArrow);
    key(ImGuiKey_DownArrow);
    key(ImGuiKey_Enter);  // no features yet: row 2 is the last new package
    EXPECT_STREQ(sk_menu::note_text(), "INSTALLED. SWITCH IT ON IN THE LIST.");
    EXPECT_TRUE(fs::exists(root.path() / "mods/installed/nc/1.0.0/manifest.toml"));
    EXPECT_TRUE(fs::exists(drop / "nc.vavuve"));  // listed again at the next scan
    frame();
    EXPECT_EQ(sk_menu::mods_new_packages().size(), 3u);
    // Frees the name that blocked the move of nc.
    fs::remove_all(drop / "nc.vavuve.installed");
    sk_menu::set_cursor(sk_menu::Mods, 2);  // the feature of nc is listed first now
    // Row 0 is now the feature of nc and row 1 is na, so row 2 installs nb. Its archive can be
    // renamed and leaves the list, while nc stays there because its own move had failed.
    key(ImGuiKey_Enter);
    EXPECT_TRUE(fs::exists(drop / "nb.vavuve.installed"));
    frame();
    EXPECT_EQ(sk_menu::mods_new_packages(), (std::vector<std::string>{"na.vavuve", "nc.vavuve"}));
    EXPECT_TRUE(drew("BROWSE FOR A FILE"));
}

TEST_F(ModsPages, ThemedConflictRowIsNotClickableButConfirmAsks) {
    write("installed/pa/1.0.0", manifest("pa", feature("fa", false) + feature("fb", false)));
    start();
    table.feature_get = conflicted_feature;
    frame();
    frame();
    EXPECT_TRUE(drew("N/A"));
    // A click on the row of fb (logical row 1 at y 96 + 10) on the 1280 x 720 fit: scale 1.5.
    float scale = 0;
    ImVec2 origin;
    // Gives the scale and origin that turn the menu's logical units into window pixels: y 106 lies
    // 159 pixels below the origin.
    sk_menu::fit(ImVec2(0, 0), ImVec2(1280, 720), &scale, &origin);
    ImGuiIO &io = ImGui::GetIO();
    // Both positions lie in the same row, so the second frame sees the mouse move within it; that
    // movement brings the cursor along.
    io.AddMousePosEvent(origin.x + 200 * scale, origin.y + 100 * scale);
    frame();
    io.AddMousePosEvent(origin.x + 200 * scale, origin.y + 106 * scale);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
    EXPECT_EQ(feature_named("fb").enabled, 0);
    EXPECT_EQ(sk_menu::cursor(sk_menu::Mods), 1);  // the mouse moved over it
    key(ImGuiKey_Enter);
    EXPECT_EQ(feature_named("fb").enabled, 1);  // the provider decides
    key(ImGuiKey_Enter);
    key(ImGuiKey_Escape);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
}

TEST_F(ModsPages, QuickModsListsQuickFeaturesAndSwitchesThem) {
    write("installed/pa/1.0.0", manifest("pa", feature("fa", false, "quick = true\ngroup = \"Z\"\n") +
                                                   feature("fb", false) + feature("fc", true, "quick = true\n")));
    start();
    // Draws the quick list alone, in a borderless window that fills the display, because frame()
    // would draw the whole launcher view.
    auto quick_frame = [&] {
        g_labels.clear();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##quick", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_quick_mods(m.get());
        ImGui::End();
        lui_item_log_end_frame();
        ImGui::Render();
    };
    float x = 0, y = 0;
    quick_frame();
    EXPECT_TRUE(drew("Quick Mods"));
    // A feature without quick = true is not drawn, so the item log does not know it.
    EXPECT_FALSE(lui_item_locate("fb", &x, &y));
    float fa_y = 0, fc_y = 0;
    ASSERT_TRUE(lui_item_locate("fa", &x, &fa_y));
    // This overwrites x with the place of fc. The rows share a column, so the click below still
    // lands on fa.
    ASSERT_TRUE(lui_item_locate("fc", &x, &fc_y));
    EXPECT_LT(fc_y, fa_y);  // the General group sorts before Z
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(x, fa_y);
    quick_frame();
    io.AddMouseButtonEvent(0, true);
    quick_frame();
    io.AddMouseButtonEvent(0, false);
    quick_frame();
    EXPECT_EQ(feature_named("fa").enabled, 1);
    // Without a measured disc the list is drawn disabled.
    m->disc_verdict.verdict = 0;
    // The mouse still rests on fa, so the same click would have switched it off had the list been
    // active.
    io.AddMouseButtonEvent(0, true);
    quick_frame();
    io.AddMouseButtonEvent(0, false);
    quick_frame();
    EXPECT_EQ(feature_named("fa").enabled, 1);
}

TEST_F(ModsPages, ATextOptionKeepsWhatIsTypedUntilFocusLeaves) {
    write("installed/pa/1.0.0", manifest("pa", feature("fa", true)));
    start();
    // A value that is not empty brings the scripted option into being. It is set after start(),
    // which resets the script.
    g_script.text_value = "old";
    table.feature_option_get = with_text_option;
    table.feature_get = with_text_feature;
    generic(0);
    m->mod_selected_feature = feature_index("fa");
    press("label");
    ImGui::GetIO().AddInputCharactersUTF8("er");
    frame();
    // The provider's value changes under an open edit. The field has to keep "older" and commit
    // that, not "elsewhere".
    g_script.text_value = "elsewhere";  // changed by another page meanwhile
    frame();
    frame();
    key(ImGuiKey_Enter);
    EXPECT_EQ(g_script.set_options, std::vector<std::string>{"fa.label=older"});
    EXPECT_EQ(g_script.text_value, "older");
    g_script.text_value = "again";  // focus left: the provider's value shows
    // Half a second is longer than ImGui's double-click time. A double click would select the
    // word, and the "!" would then replace it instead of following it.
    for (int i = 0; i < 30; ++i) frame();  // no double click
    press("label");
    ImGui::GetIO().AddInputCharactersUTF8("!");
    frame();
    key(ImGuiKey_Enter);
    EXPECT_EQ(g_script.text_value, "again!");
}

TEST_F(ModsPages, AnOptionalFileCanBeClearedARequiredOneNot) {
    const std::string file = root.write("files/art.png", "x").string();
    write("installed/pa/1.0.0",
          manifest("pa", feature("fa", false) + resource("fa", "need", "required = true\n") +
                             resource("fa", "art", "required = false\n")));
    start();
    // Put in place before the bindings are made; paths that are not empty still reach the real
    // provider.
    table.feature_resource_set_path = clearing_set_path;
    ASSERT_EQ(table.feature_resource_set_path(table.user, "pa", "fa", "need", file.c_str()), 1);
    ASSERT_EQ(table.feature_resource_set_path(table.user, "pa", "fa", "art", file.c_str()), 1);
    generic(0);
    m->mod_selected_feature = feature_index("fa");
    frame();
    // Both files are bound, so both offer "Change file", but the clear button appears for the
    // optional one alone.
    EXPECT_EQ(std::count(g_labels.begin(), g_labels.end(), std::string("Clear selection")), 1);
    EXPECT_EQ(std::count(g_labels.begin(), g_labels.end(), std::string("Change file")), 2);
    press("Clear selection");
    EXPECT_STREQ(m->mod_message, "Resource art selection cleared. Changes apply on PLAY.");
    EXPECT_EQ(g_script.cleared, std::vector<std::string>{"art"});
    // Both bound or optional: switching the feature on asks for nothing.
    press("fa");
    EXPECT_EQ(feature_named("fa").enabled, 1);
    EXPECT_FALSE(builtin_picker_state().open);
}

TEST_F(ModsPages, TheGenericPageShowsPackagesThatCouldNotLoad) {
    write("installed/pa/1.0.0", manifest("pa", feature("fa", false)));
    start();
    table.load_error_count = two_load_errors;
    table.load_error_get = load_error;
    generic(0);
    frame();
    EXPECT_TRUE(drew("%d mod packages could not be loaded"));
    EXPECT_TRUE(drew("These are not installed. Fix the manifest and restart, or run: vavuve validate <path>"));
    EXPECT_TRUE(drew("Features"));
    // A provider without the feature slots has only the packages half.
    table.feature_set_option = nullptr;
    frame();
    EXPECT_EQ(m->mods_tab, 1);
    EXPECT_FALSE(drew("Features"));
    EXPECT_TRUE(drew("Enabled"));  // the legacy switch
}

TEST_F(ModsPages, FeatureListSortsByGroupThenNameAndRepairsTheSelection) {
    write("installed/pb/1.0.0", manifest("pb", feature("x", false, "group = \"Look\"\n")));
    write("installed/pa/1.0.0", manifest("pa", feature("x", false, "group = \"Look\"\n") +
                                                   feature("y", false, "group = \"\"\nchannel = \"experimental\"\n")));
    start();
    // The selection is an index in the provider's order, not a place in the list, and the call may
    // correct it. 99 is past the end and becomes 2.
    int32_t selected = 99;
    LuiFeatureList list;
    lui_mod_feature_list(&table, table.feature_count(table.user), "", &selected, &list);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_STREQ(list.items[0].feature.id, "y");        // the empty group first
    EXPECT_STREQ(list.items[1].feature.package_id, "pa");  // same group and name: by package
    EXPECT_STREQ(list.items[2].feature.package_id, "pb");
    EXPECT_EQ(selected, 2);  // past the end: the last one, which is listed
    // The search ignores case and looks at the channel too; the name and the id of y do not
    // contain this word.
    lui_mod_feature_list(&table, table.feature_count(table.user), "EXPerimental", &selected, &list);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_STREQ(list.items[0].feature.id, "y");
    EXPECT_EQ(selected, 2);  // listed but hidden by the search: it stays selected
    selected = -1;            // not listed: the first kept one
    lui_mod_feature_list(&table, table.feature_count(table.user), "EXPerimental", &selected, &list);
    EXPECT_EQ(selected, list.items[0].index);
}

}  // namespace
