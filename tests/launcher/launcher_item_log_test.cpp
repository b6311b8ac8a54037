// The script driver's item log in window-less frames: every kind of item a page draws is found by
// its label, its shown text or its "##" id in the next frame, and a click at the centre it gives
// presses that item; a label nobody drew, or an item scrolled out of sight, gives nothing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "launcher_debug.h"
#include "launcher_ui_widgets.h"

namespace {

struct Pressed {
    bool disc = false, option = false, browse = false, mode = false, hidden = false;
};

class ItemLog : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        launcher_debug_load("wait:100000");  // a script runs: the log is kept
    }
    void TearDown() override {
        launcher_debug_load(nullptr);
        lui_item_log_end_frame();
        lui_item_log_end_frame();
        ImGui::DestroyContext(ctx_);
    }
    // One frame of the table: a list entry, a checkbox, a button with an id, a radio button, and a
    // list entry far below the bottom of its scrolling region.
    Pressed frame() {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##table", nullptr, ImGuiWindowFlags_NoDecoration);
        Pressed p;
        p.disc = lui_selectable("Disc.BIN##/discs/Disc.BIN", false);
        p.option = lui_checkbox("Enable##option", &option_);
        p.browse = lui_button("Browse##setup", ImVec2(120, 32));
        p.mode = lui_radio_button("Features", &mode_, 1);
        lui_checkbox("##bare", &bare_);  // no shown text: an empty query must not find it
        if (ImGui::BeginChild("##list", ImVec2(300, 60), ImGuiChildFlags_Borders)) {
            ImGui::Dummy(ImVec2(10, 400));
            p.hidden = lui_selectable("Far below", false);
        }
        ImGui::EndChild();
        ImGui::End();
        lui_item_log_end_frame();
        ImGui::Render();
        return p;
    }
    // Moves the mouse to (x, y) and clicks there; what the frame of the release reports.
    Pressed click(float x, float y) {
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        frame();
        io.AddMouseButtonEvent(0, true);
        Pressed seen = frame();
        io.AddMouseButtonEvent(0, false);
        const Pressed up = frame();
        seen.disc |= up.disc;
        seen.option |= up.option;
        seen.browse |= up.browse;
        seen.mode |= up.mode;
        seen.hidden |= up.hidden;
        return seen;
    }
    ImGuiContext *ctx_ = nullptr;
    bool option_ = false, bare_ = false;
    int mode_ = 0;
};

struct ItemCase {
    const char *query;
    bool Pressed::*item;
};

class ItemLogFinds : public ItemLog, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemLogFinds, AndItsCentrePressesIt) {
    const ItemCase &c = GetParam();
    frame();
    frame();
    float x = -1, y = -1;
    ASSERT_EQ(lui_item_locate(c.query, &x, &y), 1) << c.query;
    const Pressed p = click(x, y);
    EXPECT_TRUE(p.*c.item) << c.query;
    int others = p.disc + p.option + p.browse + p.mode + p.hidden;
    EXPECT_EQ(others, 1) << c.query;
}

INSTANTIATE_TEST_SUITE_P(Table, ItemLogFinds, ::testing::Values(
    ItemCase{"Disc.BIN##/discs/Disc.BIN", &Pressed::disc},  // the whole label
    ItemCase{"Disc.BIN", &Pressed::disc},                   // the shown text
    ItemCase{"##/discs/Disc.BIN", &Pressed::disc},          // the id
    ItemCase{"Enable", &Pressed::option},
    ItemCase{"##setup", &Pressed::browse},
    ItemCase{"Browse", &Pressed::browse},
    ItemCase{"Features", &Pressed::mode}));

TEST_F(ItemLog, NothingForALabelNotDrawnOrOutOfSight) {
    frame();
    frame();
    for (const char *query : {"Nowhere", "Far below", "##option2", "Disc", ""}) {
        float x = -1, y = -1;
        EXPECT_EQ(lui_item_locate(query, &x, &y), 0) << query;
        EXPECT_EQ(x, -1.0f);
        EXPECT_EQ(y, -1.0f);
    }
    float x = 0, y = 0;
    EXPECT_EQ(lui_item_locate(nullptr, &x, &y), 0);
}

TEST_F(ItemLog, OnlyThePreviousFrameCounts) {
    frame();
    float x = 0, y = 0;
    ASSERT_EQ(lui_item_locate("Enable", &x, &y), 1);
    lui_item_log_end_frame();  // a frame that drew nothing
    EXPECT_EQ(lui_item_locate("Enable", &x, &y), 0);
}

TEST_F(ItemLog, NothingIsKeptWithoutAScript) {
    launcher_debug_load(nullptr);
    frame();
    frame();
    float x = 0, y = 0;
    EXPECT_EQ(lui_item_locate("Enable", &x, &y), 0);
}

}  // namespace
