// The standard settings items: which bits give which items in which order, their ranges and
// choices as the model walks them, confirmations, and failed allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"
#include "zorvek_runtime_settings.h"

namespace {

using Keys = std::vector<std::string>;
using Rows = std::vector<std::string>;

struct StandardHost : UiHost {
    ZorvekRuntimeUiStandardDesc standard(uint64_t flags) {
        ZorvekRuntimeUiStandardDesc d{};
        d.base = desc(nullptr, 0);
        d.flags = flags;
        return d;
    }
    ZorvekRuntimeUi *create_standard(const ZorvekRuntimeUiStandardDesc &d) {
        ui = zorvek_runtime_ui_create_standard(&d);
        return ui;
    }
    // Every item's key, section by section, in page order.
    Keys keys() {
        Keys out;
        zorvek_runtime_ui_open(ui);
        const size_t sections = zorvek_runtime_ui_view_row_count(ui);
        for (size_t s = 0; s < sections; s++) {
            zorvek_runtime_ui_enter_section(ui, s);
            for (size_t i = 0; i < zorvek_runtime_ui_page_entry_count(ui); i++)
                if (const ZorvekRuntimeUiItem *it = zorvek_runtime_ui_page_entry(ui, i, nullptr, 0)) out.push_back(it->key);
        }
        zorvek_runtime_ui_leave_section(ui);
        return out;
    }
    const ZorvekRuntimeUiItem *find(const std::string &key) {
        for (const char *section : {"Display", "Graphics", "Audio", "System"})
            for (size_t i = 0; i < zorvek_runtime_ui_section_item_count(ui, section); i++) {
                const ZorvekRuntimeUiItem *it = zorvek_runtime_ui_section_item(ui, section, i);
                if (key == it->key) return it;
            }
        return nullptr;
    }
};

struct MaskCase {
    const char *name;
    uint64_t flags;
    Keys keys;
    Rows sections;
};

class StandardMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(StandardMask, GivesItsItemsInTableOrder) {
    const MaskCase &c = GetParam();
    StandardHost h;
    ZorvekRuntimeUiItem extra = ui_item("mod.extra", "Mods");
    ZorvekRuntimeUiStandardDesc d = h.standard(c.flags);
    d.extra_items = &extra;
    d.extra_count = 1;
    ASSERT_NE(h.create_standard(d), nullptr);
    zorvek_runtime_ui_open(h.ui);
    EXPECT_EQ(h.rows(), c.sections);
    EXPECT_EQ(h.keys(), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardMask, ::testing::Values(
    MaskCase{"console_provider",
             ZORVEK_STD_FULLSCREEN | ZORVEK_STD_RESUME | ZORVEK_STD_RETURN_TO_LAUNCHER | ZORVEK_STD_QUIT |
                 ZORVEK_STD_PAUSE_IN_MENU,
             {"display.fullscreen", "system.resume", "system.pause_in_menu", "system.return_to_launcher", "system.quit",
              "mod.extra"},
             {"Display", "System", "Mods"}},
    MaskCase{"backdrop_bit_gives_two", ZORVEK_STD_MENU_BACKDROP, {"display.menu_dim", "display.menu_opacity", "mod.extra"},
             {"Display", "Mods"}},
    MaskCase{"only_the_extra", 0, {"mod.extra"}, {"Mods"}},
    MaskCase{"every_bit", (1ull << 22) - 1,
             {"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
              "display.menu_dim", "display.menu_opacity", "graphics.integer_scale", "graphics.linear_filter",
              "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
              "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume", "system.resume",
              "system.state_slot", "system.save_state", "system.load_state", "system.pause_in_menu", "system.reset",
              "system.return_to_launcher", "system.quit", "mod.extra"},
             {"Display", "Graphics", "Audio", "System", "Mods"}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(StandardItems, NoBitsAndNoExtrasGiveNoModel) {
    StandardHost h;
    EXPECT_EQ(h.create_standard(h.standard(0)), nullptr);
    EXPECT_EQ(zorvek_runtime_ui_create_standard(nullptr), nullptr);
}

struct RangeCase {
    const char *name;
    uint64_t flag;
    const char *key;
    int32_t window_scale_max, resolution_scale_max, state_slot_max;
    int low, high, step;
};

class StandardRanges : public ::testing::TestWithParam<RangeCase> {};

// Walks the item from its top down with Left and back up with Right: the stops are its range.
TEST_P(StandardRanges, StepAndStopAtTheirBounds) {
    const RangeCase &c = GetParam();
    StandardHost h;
    ZorvekRuntimeUiStandardDesc d = h.standard(c.flag);
    d.window_scale_max = c.window_scale_max;
    d.resolution_scale_max = c.resolution_scale_max;
    d.state_slot_max = c.state_slot_max;
    ASSERT_NE(h.create_standard(d), nullptr);
    h.values[c.key] = 1000;
    zorvek_runtime_ui_open(h.ui);
    zorvek_runtime_ui_enter_section(h.ui, 0);
    h.input(ZORVEK_UI_IN_LEFT);
    EXPECT_EQ(h.values[c.key], c.high) << "clamped to the top";
    h.values[c.key] = c.low;
    h.input(ZORVEK_UI_IN_RIGHT);
    EXPECT_EQ(h.values[c.key], c.low + c.step);
    h.values[c.key] = c.low;
    h.input(ZORVEK_UI_IN_LEFT);
    EXPECT_EQ(h.values[c.key], c.low) << "no step below the bottom";
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardRanges, ::testing::Values(
    RangeCase{"window_scale_default_8", ZORVEK_STD_WINDOW_SCALE, "display.window_scale", 0, 0, 0, 1, 8, 1},
    RangeCase{"window_scale_given", ZORVEK_STD_WINDOW_SCALE, "display.window_scale", 5, 0, 0, 1, 5, 1},
    RangeCase{"resolution_default_8", ZORVEK_STD_RESOLUTION_SCALE, "graphics.resolution_scale", 3, -1, 3, 1, 8, 1},
    RangeCase{"state_slot_negative_gives_10", ZORVEK_STD_STATE_SLOT, "system.state_slot", 0, 0, -3, 1, 10, 1},
    RangeCase{"volume", ZORVEK_STD_VOLUME, "audio.volume", 0, 0, 0, 0, 100, 5},
    RangeCase{"dimming", ZORVEK_STD_MENU_BACKDROP, "display.menu_dim", 0, 0, 0, 0, 100, 10}),
    [](const auto &i) { return std::string(i.param.name); });

struct ViewModeCase {
    const char *name;
    uint32_t choices;
    const char *fixed_label;
    std::vector<std::pair<int, std::string>> walk;   // value and its label, moving forward from 0
};

class ViewModes : public ::testing::TestWithParam<ViewModeCase> {};

TEST_P(ViewModes, ChoicesFollowTheirBits) {
    const ViewModeCase &c = GetParam();
    StandardHost h;
    ZorvekRuntimeUiStandardDesc d = h.standard(ZORVEK_STD_VIEW_MODE);
    d.view_mode_choices = c.choices;
    d.view_mode_fixed_label = c.fixed_label;
    ASSERT_NE(h.create_standard(d), nullptr);
    const ZorvekRuntimeUiItem *it = h.find("display.view_mode");
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->max, 2) << "the range stays 0..2";
    zorvek_runtime_ui_open(h.ui);
    zorvek_runtime_ui_enter_section(h.ui, 0);
    h.values["display.view_mode"] = 0;
    for (const auto &[value, label] : c.walk) {
        EXPECT_EQ(h.values["display.view_mode"], value);
        EXPECT_EQ(h.rows(), (Rows{"View mode=" + label}));
        h.input(ZORVEK_UI_IN_RIGHT);
    }
    EXPECT_EQ(h.values["display.view_mode"], 0) << "forward from the last returns to Native";
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewModes, ::testing::Values(
    ViewModeCase{"adaptive_only", 4, nullptr, {{0, "Native"}, {2, "Adaptive"}}},
    ViewModeCase{"all_three_with_a_label", 6, "Wide", {{0, "Native"}, {1, "Wide"}, {2, "Adaptive"}}},
    ViewModeCase{"native_alone", 0, nullptr, {{0, "Native"}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(StandardItems, QuitAndLauncherAskTwice) {
    StandardHost h;
    ASSERT_NE(h.create_standard(h.standard(ZORVEK_STD_RESUME | ZORVEK_STD_RETURN_TO_LAUNCHER | ZORVEK_STD_QUIT)),
              nullptr);
    h.enter("System");
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_EQ(h.ran, (std::vector<std::string>{"system.resume"})) << "resume runs at once";
    h.input(ZORVEK_UI_IN_DOWN);
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Press again for the launcher");
    h.input(ZORVEK_UI_IN_DOWN);
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_STREQ(zorvek_runtime_ui_status(h.ui), "Press again to quit") << "another key asks again";
    EXPECT_EQ(h.ran.size(), 1u);
    h.input(ZORVEK_UI_IN_ACCEPT);
    EXPECT_EQ(h.ran, (std::vector<std::string>{"system.resume", "system.quit"}));
}

TEST(StandardItems, LabelsAndHelpOfTheTable) {
    StandardHost h;
    ASSERT_NE(h.create_standard(h.standard(ZORVEK_STD_FULLSCREEN | ZORVEK_STD_FMV_FILTER | ZORVEK_STD_TEXTURE_FILTER)),
              nullptr);
    h.values = {{"display.fullscreen", 2}, {"graphics.fmv_filter", 3}, {"graphics.texture_filter", 1}};
    zorvek_runtime_ui_open_section(h.ui, "Display");
    EXPECT_EQ(h.rows(), (Rows{"Fullscreen=Exclusive"}));
    EXPECT_STREQ(h.find("display.fullscreen")->help, "Choose windowed or fullscreen output.");
    zorvek_runtime_ui_open_section(h.ui, "Graphics");
    EXPECT_EQ(h.rows(), (Rows{"Texture filtering=Linear", "FMV filtering=Bicubic"}));
}

TEST(StandardItems, EveryFailedAllocationReturnsNullAndLeaksNothing) {
    StandardHost h;
    const ZorvekRuntimeUiStandardDesc d = h.standard(ZORVEK_STD_VIEW_MODE | ZORVEK_STD_QUIT | ZORVEK_STD_VOLUME);
    // Items, confirmations, view labels and values, then the model, its sections and three names.
    EXPECT_EQ(ui_allocations_needed([&] { return zorvek_runtime_ui_create_standard(&d); }), 9u);
}

}  // namespace
