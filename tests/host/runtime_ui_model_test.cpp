// The settings menu model read back through its own view: sections and pages from item paths,
// folders, navigation, value changes with their status, confirmations, text entry, the
// visibility callback, null models and failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"

namespace {

using Rows = std::vector<std::string>;

// Checks the menu model without a renderer: items with section paths go in, inputs and direct
// calls move through them, and the rows, title, status and host counters are compared. A path's
// first part names a section and the later parts name folders inside it; pages list folders and
// items in the order of the item array. Tables of cases cover section forming, row movement and
// value changes, while the single tests follow longer sequences where each step depends on the
// state left by the one before. The last tests pass null models, indices out of range and failing
// allocations.
struct SectionCase {
    const char *name;
    std::vector<const char *> paths;
    Rows sections;
    const char *page_of;  // a section whose page is checked
    Rows page;
    std::vector<size_t> hidden;   // items on no page (their keys begin "bad")
};

class Sections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Sections, DerivedInTheOrderOfTheirFirstItem) {
    const SectionCase &c = GetParam();
    // The items store pointers into these strings, so the list is finished before the first item
    // is made; adding a key later could move the strings.
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.paths.size(); i++) {
        const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), i) != c.hidden.end();
        keys.push_back((hidden ? "bad" : "k") + std::to_string(i));
    }
    std::vector<ZorvekRuntimeUiItem> items;
    for (size_t i = 0; i < c.paths.size(); i++) items.push_back(ui_item(keys[i].c_str(), c.paths[i]));
    UiHost h;
    ASSERT_NE(h.create(items), nullptr);
    h.input(ZORVEK_UI_IN_MENU);
    EXPECT_EQ(h.rows(), c.sections);
    // Opened by name, which also leaves the section list, so the next rows are that section's
    // page.
    ASSERT_EQ(zorvek_runtime_ui_open_section(h.ui, c.page_of), 1);
    EXPECT_EQ(h.rows(), c.page);
    // No page holds an item with an invalid path, however deep.
    for (size_t s = 0; s < c.sections.size(); s++) {
        zorvek_runtime_ui_enter_section(h.ui, s);
        // Follows the first row down while it is a folder, at most four pages per section; an item
        // in row 0 ends the walk.
        for (int depth = 0; depth < 4; depth++) {
            for (const std::string &r : h.rows()) EXPECT_EQ(r.find("bad"), std::string::npos) << r;
            if (!zorvek_runtime_ui_enter_folder(h.ui, 0)) break;
        }
    }
}

// In the first case "Graphics/Advanced" forms the section Graphics, the empty path falls under
// "Settings" and "/hidden" forms nothing. In the second, a path with an empty part at its start,
// middle or end is dropped whole, even when it begins with the valid name "Ok". The third shows
// that a null path, and in the fourth that "Aa" and "A", are compared by full name.
INSTANTIATE_TEST_SUITE_P(Cases, Sections, ::testing::Values(
    SectionCase{"display_graphics_settings", {"Display", "Graphics/Advanced", "", "/hidden"},
                {"Display", "Graphics", "Settings"}, "Settings", {"k2=Off"}, {3}},
    SectionCase{"invalid_paths_form_nothing", {"/x", "a//b", "x/", "Ok", "Ok//y", "Ok/y/"}, {"Ok"}, "Ok", {"k3=Off"},
                {0, 1, 2, 4, 5}},
    SectionCase{"null_and_named_settings_are_one", {nullptr, "Settings", "Settings/Sub"}, {"Settings"}, "Settings",
                {"k0=Off", "k1=Off", "Sub"}, {}},
    SectionCase{"names_compare_whole", {"Aa", "A", "Aa/b", "A/c"}, {"Aa", "A"}, "A", {"k1=Off", "c"}, {}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RuntimeUiModel, FoldersAndItemsInterleaveInArrayOrder) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("adv1", "Graphics/Advanced"), ui_item("plain", "Graphics"),
                        ui_item("adv2", "Graphics/Advanced"), ui_item("deep", "Graphics/Other/Deeper"),
                        ui_item("last", "Graphics"), ui_item("elsewhere", "GraphicsX")}),
              nullptr);
    ASSERT_EQ(zorvek_runtime_ui_open_section(h.ui, "Graphics"), 1);
    // The folder takes the place of its first item: adv1 puts "Advanced" in row 0 and adv2 adds no
    // second row. "GraphicsX" only shares its beginning with "Graphics" and stays off the page.
    EXPECT_EQ(h.rows(), (Rows{"Advanced", "plain=Off", "Other", "last=Off"})) << "one folder for two items";
    char name[16] = "junk";
    // A null result alone does not say whether the entry is a folder or lies past the end; for a
    // folder the name is filled in.
    EXPECT_EQ(zorvek_runtime_ui_page_entry(h.ui, 0, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Advanced");
    EXPECT_NE(zorvek_runtime_ui_page_entry(h.ui, 1, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "") << "emptied for an item";
    EXPECT_EQ(zorvek_runtime_ui_page_entry(h.ui, 4, name, sizeof name), nullptr);
    // Four bytes leave room for three characters and the terminator.
    char cut[4];
    zorvek_runtime_ui_page_entry(h.ui, 0, cut, sizeof cut);
    EXPECT_STREQ(cut, "Adv");
    EXPECT_EQ(zorvek_runtime_ui_enter_folder(h.ui, 1), 0) << "an item is no folder";
    ASSERT_EQ(zorvek_runtime_ui_enter_folder(h.ui, 2), 1);
    EXPECT_EQ(h.rows(), (Rows{"Deeper"}));
    EXPECT_EQ(h.title(), "Graphics > Other");
}

TEST(RuntimeUiModel, SectionLookupsSkipItemsWithoutAPath) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("none", nullptr), ui_item("named", "Settings"), ui_item("empty", ""),
                        ui_item("folder", "Settings/F")}),
              nullptr);
    // The lookup compares the item's stored path as it is, so items with a null or empty path do
    // not match "Settings", although the page shows them there. A folder is addressed by its full
    // path, "Settings/F".
    EXPECT_EQ(zorvek_runtime_ui_section_item_count(h.ui, "Settings"), 1u);
    ASSERT_NE(zorvek_runtime_ui_section_item(h.ui, "Settings", 0), nullptr);
    EXPECT_STREQ(zorvek_runtime_ui_section_item(h.ui, "Settings", 0)->key, "named");
    EXPECT_EQ(zorvek_runtime_ui_section_item(h.ui, "Settings", 1), nullptr);
    EXPECT_EQ(zorvek_runtime_ui_section_item_count(h.ui, "Settings/F"), 1u);
    ASSERT_EQ(zorvek_runtime_ui_open_section(h.ui, "Settings"), 1);
    EXPECT_EQ(h.rows(), (Rows{"none=Off", "named=Off", "empty=Off", "F"})) << "yet they form the section's page";
    EXPECT_EQ(zorvek_runtime_ui_open_section(h.ui, "settings"), 0) << "names compare exactly";
}

TEST(RuntimeUiModel, FolderDepthAndPathLengthLimits) {
    // Nine levels below the section: the ninth is refused.
    UiHost deep;
    // The path has a section and nine folders; each call in the loop enters row 0, the one folder
    // on its page.
    ASSERT_NE(deep.create({ui_item("leaf", "S/f1/f2/f3/f4/f5/f6/f7/f8/f9")}), nullptr);
    ASSERT_EQ(zorvek_runtime_ui_open_section(deep.ui, "S"), 1);
    for (int level = 1; level <= 8; level++) ASSERT_EQ(zorvek_runtime_ui_enter_folder(deep.ui, 0), 1) << level;
    EXPECT_EQ(deep.title(), "S > f1 > f2 > f3 > f4 > f5 > f6 > f7 > f8");
    EXPECT_EQ(deep.rows(), (Rows{"f9"}));
    EXPECT_EQ(zorvek_runtime_ui_enter_folder(deep.ui, 0), 0) << "a ninth level";
    // The refused entry must leave the path as it was, so one step back lands on f7.
    deep.input(ZORVEK_UI_IN_BACK);
    EXPECT_EQ(deep.title(), "S > f1 > f2 > f3 > f4 > f5 > f6 > f7");

    // A folder path of 191 characters is entered, one of 192 is not.
    for (size_t total : {191u, 192u}) {
        // The length counts both folder names and the slash between them, but not the section: 100
        // + 1 + 90 = 191 and 100 + 1 + 91 = 192.
        const std::string first(100, 'a'), second(total - 101, 'b');
        const std::string path = "S/" + first + "/" + second;
        // Declared after path, so the model is destroyed before the string its item points to.
        UiHost h;
        ASSERT_NE(h.create({ui_item("leaf", path.c_str())}), nullptr);
        ASSERT_EQ(zorvek_runtime_ui_open_section(h.ui, "S"), 1);
        // The first folder, 100 characters long, is within the limit in both rounds, so just the
        // second entry tells them apart.
        ASSERT_EQ(zorvek_runtime_ui_enter_folder(h.ui, 0), 1);
        EXPECT_EQ(zorvek_runtime_ui_enter_folder(h.ui, 0), total == 191u ? 1 : 0) << total;
    }
}

TEST(RuntimeUiModel, BackLeavesFoldersRestoringTheirRowThenTheSectionThenCloses) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S"), ui_item("b", "S"), ui_item("c", "S/F/G"), ui_item("d", "T")}), nullptr);
    // The page of S has the rows a, b and F: the item c lies two folders down and shows here as
    // its outer folder.
    h.enter("S");
    h.input(ZORVEK_UI_IN_DOWN);
    h.input(ZORVEK_UI_IN_DOWN);
    ASSERT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 2u);
    h.input(ZORVEK_UI_IN_ACCEPT);   // into F
    h.input(ZORVEK_UI_IN_ACCEPT);   // into G
    EXPECT_EQ(h.title(), "S > F > G");
    // One step back per folder. The row is remembered for each level, so S returns with F in row 2
    // highlighted.
    h.input(ZORVEK_UI_IN_BACK);
    h.input(ZORVEK_UI_IN_BACK);
    EXPECT_EQ(h.title(), "S");
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 2u) << "the folder's row comes back";
    h.input(ZORVEK_UI_IN_BACK);
    EXPECT_EQ(h.rows(), (Rows{"S", "T"})) << "the section list";
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 0u) << "S stays highlighted";
    // A held key could otherwise run from a deep page straight out of the menu.
    h.input(ZORVEK_UI_IN_BACK, 1);
    EXPECT_EQ(zorvek_runtime_ui_is_open(h.ui), 1) << "a repeated back does nothing";
    h.input(ZORVEK_UI_IN_BACK);
    EXPECT_EQ(zorvek_runtime_ui_is_open(h.ui), 0);
    EXPECT_EQ(h.closes, 1);
    EXPECT_EQ(h.opens, 1);
}

// One movement on a fixed page: which items are disabled, the row to start from, the input, and
// the row expected after it.
struct MoveCase {
    const char *name;
    uint8_t nav_flags;
    std::vector<const char *> disabled;
    size_t start;
    uint32_t code;
    size_t want;
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, UpAndDownWrapAndMaySkipDisabledItems) {
    const MoveCase &c = GetParam();
    UiHost h;
    for (const char *k : c.disabled) h.disabled.insert(k);
    // The page's rows are a, b, the folder F and c, numbered 0 to 3; the item f is seen only as
    // its folder.
    ASSERT_NE(h.create({ui_item("a", "S"), ui_item("b", "S"), ui_item("f", "S/F"), ui_item("c", "S")}, c.nav_flags),
              nullptr);
    h.enter("S");
    // The start row is reached by real Down inputs, so under the skip flag it must be a row that
    // Down stops on. The assertion ends the walk if the highlight does not move at all.
    while (zorvek_runtime_ui_view_selected_row(h.ui) != c.start) {
        const size_t before = zorvek_runtime_ui_view_selected_row(h.ui);
        h.input(ZORVEK_UI_IN_DOWN);
        ASSERT_NE(zorvek_runtime_ui_view_selected_row(h.ui), before) << "cannot reach the start row";
    }
    h.input(c.code);
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), c.want);
}

// In the last case a and b are disabled and Up starts from row 2: rows 1 and 0 are passed over and
// the search wraps to row 3. In the fourth, Up from row 0 wraps to the disabled c and goes on to
// the folder in row 2. Folders have no enabled state of their own and are not skipped.
INSTANTIATE_TEST_SUITE_P(Cases, Moves, ::testing::Values(
    MoveCase{"down_wraps_from_the_last", 0, {}, 3, ZORVEK_UI_IN_DOWN, 0},
    MoveCase{"up_wraps_from_the_first", 0, {}, 0, ZORVEK_UI_IN_UP, 3},
    MoveCase{"disabled_rows_count_without_the_flag", 0, {"b"}, 0, ZORVEK_UI_IN_DOWN, 1},
    MoveCase{"the_flag_skips_disabled_rows", 1, {"c"}, 0, ZORVEK_UI_IN_UP, 2},
    MoveCase{"a_folder_stops_the_skip", 1, {"b"}, 0, ZORVEK_UI_IN_DOWN, 2},
    MoveCase{"the_first_row_skips_disabled_items", 1, {"a", "b"}, 2, ZORVEK_UI_IN_UP, 3}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RuntimeUiModel, WithEveryItemDisabledTheRowStays) {
    UiHost h;
    // With the skip flag set and nothing to stop on, the search has to end by itself and leave the
    // row where it was.
    h.disabled = {"a", "b", "c"};
    ASSERT_NE(h.create({ui_item("a", "S"), ui_item("b", "S"), ui_item("c", "S")}, 1), nullptr);
    h.enter("S");
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 0u);
    for (uint32_t code : {ZORVEK_UI_IN_DOWN, ZORVEK_UI_IN_UP}) {
        h.input(code);
        EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 0u);
    }
    h.input(ZORVEK_UI_IN_RIGHT);
    EXPECT_EQ(h.sets, 0) << "a disabled item does not change";
}

// These arrays live for the whole program because the items keep pointers to them.
const char *const kTens[] = {"Ten", "Twenty", "Thirty"};
const int kTenValues[] = {10, 20, 30};
const char *const kOneToThree[] = {"One", "Two", "Three"};

// One input applied to a single item: the value before, the value expected after it, and how often
// the host's set callback may run.
struct AdjustCase {
    const char *name;
    ZorvekRuntimeUiItem item;
    int start;
    uint32_t code;
    int repeat;
    int want;
    int sets;   // set calls made
};

ZorvekRuntimeUiItem choice_of_tens() {
    // With a value list the stored number is looked up in choice_values and need not be an index:
    // 20 is entry 1, "Twenty".
    ZorvekRuntimeUiItem it = ui_item("v", "S", ZORVEK_UI_CHOICE, 10, 30);
    it.choice_labels = kTens;
    it.choice_count = 3;
    it.choice_values = kTenValues;
    return it;
}

ZorvekRuntimeUiItem one_to_three() {
    // Without a value list the stored number is min plus the index, so 2 shows entry 1, "Two". The
    // count is left at 0 and the range 1 to 3 gives the three entries.
    ZorvekRuntimeUiItem it = ui_item("v", "S", ZORVEK_UI_CHOICE, 1, 3);
    it.choice_labels = kOneToThree;
    return it;
}

class Adjust : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(Adjust, ChangesTheValueByItsKind) {
    const AdjustCase &c = GetParam();
    UiHost h;
    h.values["v"] = c.start;
    ASSERT_NE(h.create({c.item}), nullptr);
    h.enter("S");
    h.input(c.code, c.repeat);
    EXPECT_EQ(h.values["v"], c.want);
    EXPECT_EQ(h.sets, c.sets);
    // No set is refused in these cases, so each one is followed by exactly one change report.
    EXPECT_EQ(h.changes, c.sets);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), c.sets ? "Saved" : "");
}

// A value that is not in the list counts as the first entry, so 25 moves right to 20. A range is
// cut to its limits: 20 - 30 = -10 becomes 0 and is stored. At the top, 8 + 1 is cut back to 8,
// and as nothing changes no set is made. A repeat moves a range, but not a toggle.
INSTANTIATE_TEST_SUITE_P(Cases, Adjust, ::testing::Values(
    AdjustCase{"value_list_wraps_forward", choice_of_tens(), 30, ZORVEK_UI_IN_RIGHT, 0, 10, 1},
    AdjustCase{"value_list_wraps_back", choice_of_tens(), 10, ZORVEK_UI_IN_LEFT, 0, 30, 1},
    AdjustCase{"missing_value_moves_to_the_second_entry", choice_of_tens(), 25, ZORVEK_UI_IN_RIGHT, 0, 20, 1},
    AdjustCase{"accept_moves_forward", choice_of_tens(), 10, ZORVEK_UI_IN_ACCEPT, 0, 20, 1},
    AdjustCase{"min_plus_index_wraps_forward", one_to_three(), 3, ZORVEK_UI_IN_RIGHT, 0, 1, 1},
    AdjustCase{"min_plus_index_wraps_back", one_to_three(), 1, ZORVEK_UI_IN_LEFT, 0, 3, 1},
    AdjustCase{"range_step_0_moves_by_1", ui_item("v", "S", ZORVEK_UI_RANGE, 1, 8, 0), 7, ZORVEK_UI_IN_RIGHT, 0, 8, 1},
    AdjustCase{"range_stops_at_its_top", ui_item("v", "S", ZORVEK_UI_RANGE, 1, 8, 0), 8, ZORVEK_UI_IN_RIGHT, 0, 8, 0},
    AdjustCase{"range_clamps_to_its_bottom", ui_item("v", "S", ZORVEK_UI_RANGE, 0, 100, 30), 20, ZORVEK_UI_IN_LEFT, 0,
               0, 1},
    AdjustCase{"range_repeats", ui_item("v", "S", ZORVEK_UI_RANGE, 0, 100, 5), 20, ZORVEK_UI_IN_RIGHT, 1, 25, 1},
    AdjustCase{"toggle_any_direction", ui_item("v", "S"), 1, ZORVEK_UI_IN_LEFT, 0, 0, 1},
    AdjustCase{"toggle_ignores_a_repeat", ui_item("v", "S"), 0, ZORVEK_UI_IN_RIGHT, 1, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RuntimeUiModel, AHeldToggleChangesOnce) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("v", "S")}), nullptr);
    h.enter("S");
    h.input(ZORVEK_UI_IN_ACCEPT);
    for (int i = 0; i < 10; i++) h.input(ZORVEK_UI_IN_ACCEPT, 1);
    // The value alone would not catch a fault, since eleven flips from 0 also end at 1; the count
    // of sets below does.
    EXPECT_EQ(h.values["v"], 1);
    EXPECT_EQ(h.sets, 1);
}

TEST(RuntimeUiModel, TheStatusASetShowsItselfReplacesSaved) {
    UiHost h;
    // The host writes this text from inside its set callback, before the model would report
    // "Saved".
    h.status_from_set = "Applies after restart";
    ASSERT_NE(h.create({ui_item("v", "S"), ui_item("w", "S")}), nullptr);
    h.enter("S");
    h.input(ZORVEK_UI_IN_RIGHT);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Applies after restart");
    h.status_from_set.clear();
    h.refused.insert("w");
    h.input(ZORVEK_UI_IN_DOWN);
    h.input(ZORVEK_UI_IN_RIGHT);
    // The refused attempt on w is counted, as the host counts before it refuses; the change count
    // shows that it went no further.
    EXPECT_EQ(h.sets, 2);
    EXPECT_EQ(h.changes, 1) << "a refused set changes nothing";
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Applies after restart") << "and leaves the status";
    // The current value is read before a new one is worked out, so a failed read ends the step
    // before set is called.
    h.unreadable.insert("w");
    h.input(ZORVEK_UI_IN_RIGHT);
    EXPECT_EQ(h.sets, 2) << "a value that cannot be read is not changed";
}

// Tiny images, each counting a showing status down by one tick.
void render_ticks(ZorvekRuntimeUi *ui, int n) {
    // The last argument of the call below is the row length in bytes: 16 pixels of 4 bytes are 64.
    uint32_t px[16 * 16];
    for (int i = 0; i < n; i++) zorvek_runtime_ui_render_argb8888(ui, px, 16, 16, 64);
}

TEST(RuntimeUiModel, ConfirmationHoldsFor180Ticks) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("quit", "S", ZORVEK_UI_ACTION, 0, 0, 0), ui_item("other", "S", ZORVEK_UI_ACTION)}),
              nullptr);
    const ZorvekRuntimeUiItem *quit = zorvek_runtime_ui_section_item(h.ui, "S", 0);
    const ZorvekRuntimeUiItem *other = zorvek_runtime_ui_section_item(h.ui, "S", 1);
    zorvek_runtime_ui_open(h.ui);
    // The first call arms the confirmation and shows the prompt, with a default text when none is
    // given; a second call for the same key answers 1.
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, quit, nullptr), 0);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Press again to confirm");
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, other, "Other?"), 0) << "another key starts over";
    // The call for the other item replaced the pending one, so quit has to be armed anew.
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, quit, "Sure?"), 0);
    // After 179 ticks one of the 180 is left, so the next call still confirms. That uses it up,
    // and the call after it arms a new one with the full time.
    render_ticks(h.ui, 179);
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, quit, "Sure?"), 1) << "on tick 180";
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, quit, "Sure?"), 0) << "the confirmation was used";
    render_ticks(h.ui, 180);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "");
    // This answers 0 but also arms again, which the next check builds on.
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, quit, "Sure?"), 0) << "expired";
    // A copy at another address still confirms, so the pending item is not recognised by its
    // pointer.
    ZorvekRuntimeUiItem same_key = *quit;
    EXPECT_EQ(zorvek_runtime_ui_confirm(h.ui, &same_key, "Sure?"), 1) << "keys compare as strings";
    // The confirmation was just used, so this call arms a new one for closing to drop.
    zorvek_runtime_ui_confirm(h.ui, quit, "Sure?");
    zorvek_runtime_ui_close(h.ui);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "") << "closing drops a pending confirmation";
}

TEST(RuntimeUiModel, ActionsRunOnAcceptAndSayDone) {
    UiHost h;
    // The host's action callback returns this number for the key "go"; "quiet" has none and
    // returns 0.
    h.values["go.result"] = 1;
    ASSERT_NE(h.create({ui_item("go", "S", ZORVEK_UI_ACTION, 0, 0, 0), ui_item("quiet", "S", ZORVEK_UI_ACTION)}),
              nullptr);
    h.enter("S");
    h.input(ZORVEK_UI_IN_RIGHT);
    h.input(ZORVEK_UI_IN_ACCEPT, 1);
    EXPECT_EQ(h.actions, 0) << "only a fresh accept runs an action";
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Done");
    h.input(ZORVEK_UI_IN_DOWN);
    // The "Done" of the first action would otherwise still stand and hide whether the second one
    // wrote a status.
    zorvek_runtime_ui_set_status(h.ui, "");
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_EQ(h.ran, (std::vector<std::string>{"go", "quiet"}));
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "") << "a zero result says nothing";
}

TEST(RuntimeUiModel, TextItemsEditAndCommit) {
    UiHost h;
    h.texts["name"] = "Alpha";
    ASSERT_NE(h.create({ui_item("name", "S", ZORVEK_UI_TEXT), ui_item("blank", "S", ZORVEK_UI_TEXT)}), nullptr);
    h.enter("S");
    // No text is stored for blank, so the host's callback reports failure and the row shows an
    // empty value.
    EXPECT_EQ(h.rows(), (Rows{"name=Alpha", "blank="}));
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(h.ui), 0);
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(h.ui), 1);
    const ZorvekRuntimeUiItem *name = zorvek_runtime_ui_section_item(h.ui, "S", 0);
    // Committing goes through the host's set_text callback, and only success brings the status and
    // the change report.
    EXPECT_EQ(zorvek_runtime_ui_commit_text(h.ui, name, "Beta"), 1);
    EXPECT_EQ(h.texts["name"], "Beta");
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Saved");
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(h.ui), 1) << "the renderer ends the entry";
    // Room for three characters and the terminator, so "Beta" comes back cut.
    char buf[4];
    zorvek_runtime_ui_current_text(h.ui, name, buf, sizeof buf);
    EXPECT_STREQ(buf, "Bet");
    h.refused.insert("name");
    EXPECT_EQ(zorvek_runtime_ui_commit_text(h.ui, name, "Gamma"), 0);
    // The entry is still running after the refused commit; closing the menu must end it, or text
    // input would stay on with no field to take it.
    zorvek_runtime_ui_close(h.ui);
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(h.ui), 0);
}

TEST(RuntimeUiModel, ValueTextsOfTheView) {
    UiHost h;
    h.values = {{"on", 1}, {"off", 0}, {"tens", 20}, {"gap", 25}, {"three", 2}, {"range", 42}};
    h.unreadable = {"lost"};
    // The choice item without labels shows its number as it is, here 42.
    ZorvekRuntimeUiItem gap = choice_of_tens(), three = one_to_three(), unlabelled = ui_item("range", "S", ZORVEK_UI_CHOICE, 0, 99);
    ZorvekRuntimeUiItem tens = choice_of_tens();
    // Only the keys change, to give each item a value of its own; the labels stay "v", which is
    // why three rows begin with "v=". The value 25 matches no entry in the list of tens and shows
    // as "?", as an unreadable value does.
    tens.key = "tens";
    gap.key = "gap";
    three.key = "three";
    ASSERT_NE(h.create({ui_item("on", "S"), ui_item("off", "S"), tens, gap, three, unlabelled,
                        ui_item("act", "S", ZORVEK_UI_ACTION), ui_item("lost", "S", ZORVEK_UI_RANGE)}),
              nullptr);
    h.enter("S");
    EXPECT_EQ(h.rows(), (Rows{"on=On", "off=Off", "v=Twenty", "v=?", "v=Two", "range=42", "act=>", "lost=?"}));
}

TEST(RuntimeUiModel, AClosedMenuTakesOnlyAFreshMenuPress) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    // Codes 1 to 6 are returned as not taken, so while the menu is closed the host can pass them
    // on.
    for (uint32_t code = 1; code <= 6; code++) EXPECT_EQ(zorvek_runtime_ui_handle_input(h.ui, code, 1, 0), 0) << code;
    EXPECT_EQ(zorvek_runtime_ui_handle_input(h.ui, ZORVEK_UI_IN_MENU, 1, 1), 0) << "a repeat";
    EXPECT_EQ(zorvek_runtime_ui_handle_input(h.ui, ZORVEK_UI_IN_MENU, 0, 0), 0) << "a release";
    EXPECT_EQ(zorvek_runtime_ui_handle_input(h.ui, ZORVEK_UI_IN_MENU, 1, 0), 1);
    EXPECT_EQ(h.opens, 1);
    EXPECT_EQ(zorvek_runtime_ui_handle_input(h.ui, 99, 1, 0), 1) << "an open menu takes everything";
    // A held menu key is taken but does not close the menu again, so one long press opens it and
    // leaves it open.
    EXPECT_EQ(zorvek_runtime_ui_handle_input(h.ui, ZORVEK_UI_IN_MENU, 1, 1), 1);
    EXPECT_EQ(zorvek_runtime_ui_is_open(h.ui), 1);
    zorvek_runtime_ui_open(h.ui);
    EXPECT_EQ(h.opens, 1) << "visibility only on a change";
    zorvek_runtime_ui_destroy(h.ui);
    // The model is gone, so the pointer is cleared before the host's destructor would destroy it a
    // second time.
    h.ui = nullptr;
    EXPECT_EQ(h.closes, 1) << "destroying an open menu closes it";
}

TEST(RuntimeUiModel, UpAndDownOnTheSectionListWrap) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "A"), ui_item("b", "B"), ui_item("c", "C")}), nullptr);
    h.input(ZORVEK_UI_IN_MENU);
    // From row 0, Up wraps to row 2, the last of the three sections, and Down wraps back.
    h.input(ZORVEK_UI_IN_UP);
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 2u);
    h.input(ZORVEK_UI_IN_DOWN);
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 0u);
    h.input(ZORVEK_UI_IN_LEFT);
    h.input(ZORVEK_UI_IN_ACCEPT, 1);
    EXPECT_EQ(h.rows(), (Rows{"A", "B", "C"})) << "left and a repeated accept do nothing here";
    h.input(ZORVEK_UI_IN_UP);
    h.input(ZORVEK_UI_IN_ACCEPT);
    // Pressed twice: the first closes the menu from inside section C, the second opens it again.
    h.input(ZORVEK_UI_IN_MENU);
    h.input(ZORVEK_UI_IN_MENU);
    EXPECT_EQ(h.rows(), (Rows{"A", "B", "C"})) << "reopening starts on the section list";
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(h.ui), 2u) << "with the last section highlighted";
}

TEST(RuntimeUiModel, TextsAreCutToTheirBuffers) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    const std::string long_status(200, 'x');
    zorvek_runtime_ui_set_status(h.ui, long_status.c_str());
    // The status keeps 159 characters of the 200.
    EXPECT_EQ(std::string(zorvek_runtime_ui_status(h.ui)), std::string(159, 'x'));
    zorvek_runtime_ui_set_status(h.ui, nullptr);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "");
    // A toast without title and body hides itself; one of the two is enough to show it, as the
    // next call does with a body alone.
    zorvek_runtime_ui_set_toast(h.ui, nullptr, nullptr);
    EXPECT_EQ(zorvek_runtime_ui_toast_visible(h.ui), 0);
    zorvek_runtime_ui_set_toast(h.ui, "", "body");
    EXPECT_EQ(zorvek_runtime_ui_toast_visible(h.ui), 1);
}

TEST(RuntimeUiModel, NullModelsAndRecordsAreAccepted) {
    EXPECT_EQ(zorvek_runtime_ui_create(nullptr), nullptr);
    UiHost h;
    // A count without an array must be refused, or the model would read items through a null
    // pointer.
    ZorvekRuntimeUiDesc d = h.desc(nullptr, 3);
    EXPECT_EQ(zorvek_runtime_ui_create(&d), nullptr) << "no items";
    const ZorvekRuntimeUiItem one = ui_item("a", "S");
    d = h.desc(&one, 0);
    EXPECT_EQ(zorvek_runtime_ui_create(&d), nullptr) << "a count of 0";
    ZorvekRuntimeUi *n = nullptr;
    // Filled beforehand to show what a null model writes: text buffers are emptied, while the
    // integer behind v keeps its 7.
    char buf[8] = "junk";
    ZorvekRuntimeUiRow row;
    int v = 7;
    zorvek_runtime_ui_destroy(n);
    zorvek_runtime_ui_open(n);
    zorvek_runtime_ui_close(n);
    zorvek_runtime_ui_enter_section(n, 0);
    zorvek_runtime_ui_leave_section(n);
    zorvek_runtime_ui_adjust_current(n, 1, 1, 0);
    zorvek_runtime_ui_set_status(n, "x");
    zorvek_runtime_ui_set_toast(n, "x", "y");
    zorvek_runtime_ui_set_backdrop(n, 1, 1);
    zorvek_runtime_ui_render_argb8888(n, nullptr, 1, 1, 4);
    EXPECT_EQ(zorvek_runtime_ui_is_open(n), 0);
    EXPECT_EQ(zorvek_runtime_ui_open_section(n, "S"), 0);
    EXPECT_EQ(zorvek_runtime_ui_section_item_count(n, "S"), 0u);
    EXPECT_EQ(zorvek_runtime_ui_section_item(n, "S", 0), nullptr);
    EXPECT_EQ(zorvek_runtime_ui_page_entry_count(n), 0u);
    EXPECT_EQ(zorvek_runtime_ui_page_entry(n, 0, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zorvek_runtime_ui_enter_folder(n, 0), 0);
    EXPECT_EQ(zorvek_runtime_ui_leave_folder(n), 0);
    zorvek_runtime_ui_page_title(n, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zorvek_runtime_ui_item_enabled(n, &one), 0);
    EXPECT_EQ(zorvek_runtime_ui_current_value(n, &one, &v), 0);
    EXPECT_EQ(v, 7);
    zorvek_runtime_ui_current_text(n, &one, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zorvek_runtime_ui_commit_text(n, &one, "x"), 0);
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(n), 0);
    EXPECT_STREQ(zorvek_runtime_ui_status(n), "");
    EXPECT_EQ(zorvek_runtime_ui_confirm(n, &one, "x"), 0);
    EXPECT_EQ(zorvek_runtime_ui_toast_visible(n), 0);
    EXPECT_EQ(zorvek_runtime_ui_handle_input(n, 0, 1, 0), 0);
    EXPECT_EQ(zorvek_runtime_ui_view_row_count(n), 0u);
    EXPECT_EQ(zorvek_runtime_ui_view_selected_row(n), 0u);
    EXPECT_EQ(zorvek_runtime_ui_view_row(n, 0, &row), 0);
}

TEST(RuntimeUiModel, OutOfRangeIndicesAnswerNothing) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    // The model has one section, index 0. An invalid index must not open the menu as a side
    // effect.
    zorvek_runtime_ui_enter_section(h.ui, 5);
    EXPECT_EQ(zorvek_runtime_ui_is_open(h.ui), 0);
    h.input(ZORVEK_UI_IN_MENU);
    ZorvekRuntimeUiRow row;
    EXPECT_EQ(zorvek_runtime_ui_view_row(h.ui, 1, &row), 0);
    // On the section list there is no page yet, so there is no folder to enter or to leave.
    EXPECT_EQ(zorvek_runtime_ui_enter_folder(h.ui, 0), 0);
    EXPECT_EQ(zorvek_runtime_ui_leave_folder(h.ui), 0);
}

TEST(RuntimeUiModel, EveryFailedAllocationReturnsNullAndLeaksNothing) {
    UiHost h;
    const std::vector<ZorvekRuntimeUiItem> items = {ui_item("a", "A"), ui_item("b", "B"), ui_item("c", "C/D")};
    // The description points into items, so both stay alive through the repeated attempts.
    const ZorvekRuntimeUiDesc d = h.desc(items.data(), items.size());
    // The model is not stored in the host, because the helper destroys each one itself. The
    // sections are A, B and C, one name each; the folder D needs no allocation of its own, so 1 +
    // 1 + 3 = 5.
    EXPECT_EQ(ui_allocations_needed([&] { return zorvek_runtime_ui_create(&d); }), 5u)
        << "the model, the section array and three names";
}

}  // namespace
