// The settings menu drawn with Dear ImGui, headless (no GL): frames run in a context of the
// test's own, and the layout is read back from ImGui's window records; pointer input is fed as
// ImGui mouse events.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher_theme.h"
#include "runtime_ui_fixture.h"
#include "runtime_ui_imgui.h"
#include "zorvek_runtime_ui_internal.h"

namespace {

// Runs the menu's ImGui renderer without a window or graphics device: each test feeds mouse, key
// or menu input, runs frames, and reads the layout from ImGui's window records and the effect from
// the host's values. The fixture gives each test its own context, and input queued with the
// Add...Event calls is taken up by the next frame. Widgets are found by rebuilding their IDs and
// sweeping the mouse until one is hovered, so no button position is written down here. The model
// itself is made by the test, since several need it in a special state.
class ImGuiMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes its ini file, so no window position
        // carries over from an earlier run.
        io.IniFilename = nullptr;
        // Textures are the renderer's business; none is uploaded here.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
    }
    // The host is a member and is destroyed after this, so its model is released when the context
    // no longer exists.
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    void frame(float w, float h) {
        ImGuiIO &io = ImGui::GetIO();
        // Size and time step are set for each frame, as no platform backend does it; ImGui expects
        // a time step above zero.
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        zorvek_runtime_ui_render_imgui(host.ui);
        ImGui::Render();
    }
    // Window or child records by name; a child's name is "parent/name_ID".
    static ImGuiWindow *window(const char *name) {
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
            const char *n = w->Name;
            const char *slash = std::strrchr(n, '/');
            const char *tail = slash ? slash + 1 : n;
            // Compared by prefix, because a child's name carries its ID at the end. Records
            // outlive the frames that used them, so Active picks those still drawn. The menu's
            // name also begins the toast's name, so look the menu up while no toast shows.
            if (std::strncmp(tail, name, std::strlen(name)) == 0 && w->Active) return w;
        }
        return nullptr;
    }
    // Lists the top-level windows the menu drew; children and ImGui's own fallback window, whose
    // name begins with "Debug", are left out.
    std::vector<std::string> active_windows() {
        std::vector<std::string> out;
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow) && std::strncmp(w->Name, "Debug", 5) != 0)
                out.push_back(w->Name);
        return out;
    }
    // The ID of a widget inside row n of a pane (rows push their index).
    static ImGuiID id_in_row(ImGuiWindow *pane, int n, const char *label) {
        // Repeats ImGui's own hashing: the row index is hashed onto the pane's ID, as PushID(int)
        // does, and the label onto that result. A change in how rows push their IDs has to be
        // followed here.
        return ImHashStr(label, 0, ImHashData(&n, sizeof n, pane->ID));
    }
    // A point where the widget is hovered, found by moving the mouse over the pane in a grid.
    ImVec2 locate(ImGuiWindow *pane, ImGuiID id) {
        // Each probe runs a full frame, so the sweep moves the mouse but never clicks. A widget
        // must span at least one point of the 6 pixel grid to be found; otherwise the result is
        // (-1, -1), which callers reject by checking for a positive x.
        const ImRect r = pane->Rect();
        for (float y = r.Min.y + 3; y < r.Max.y; y += 6)
            for (float x = r.Min.x + 3; x < r.Max.x; x += 6) {
                point(ImVec2(x, y), ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y);
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    }
    // Moves the mouse to p and runs a frame; with click, a press frame and a release frame.
    void point(ImVec2 p, float w, float h, bool click = false) {
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(p.x, p.y);
        frame(w, h);
        if (!click) return;
        // Press and release go into frames of their own because an ImGui button by default acts on
        // the release of a press it saw before.
        io.AddMouseButtonEvent(0, true);
        frame(w, h);
        io.AddMouseButtonEvent(0, false);
        frame(w, h);
    }

    ImGuiContext *ctx_ = nullptr;
    UiHost host;
};

std::vector<ZorvekRuntimeUiItem> menu_items() {
    // Three sections, with two items under Audio. Tests rely on the order: the volume is row 0 of
    // Audio, and the text item is kept[2].
    std::vector<ZorvekRuntimeUiItem> items = {
        ui_item("display.vsync", "Display"),
        ui_item("audio.volume", "Audio", ZORVEK_UI_RANGE, 0, 100, 5),
        ui_item("audio.name", "Audio", ZORVEK_UI_TEXT),
        ui_item("system.about", "System", ZORVEK_UI_ACTION),
    };
    return items;
}

TEST(LauncherThemeTest, PicksByPrefixAndFillsEverySlot) {
    struct Case {
        const char *name;
        uint32_t accent;
        int flag;
    } cases[] = {{"psx", 0x2E7DFF, 0}, {"PS2", 0x2E7DFF, 0}, {"gba", 0x766DF1, 0}, {"gbc", 0x9A5CFF, 0},
                 {"gbx", 0x9A5CFF, 0}, {"GE", 0x17A2E6, 1},   {"nes", 0xE53227, 1}, {"snes", 0x9A5CFF, 1},
                 {nullptr, 0x9A5CFF, 1}};
    for (const Case &c : cases) {
        LauncherTheme t;
        // Filling the theme with 0xFF bytes makes each unset float a NaN, which fails the
        // comparisons below.
        std::memset(&t, 0xFF, sizeof t);
        ASSERT_EQ(launcher_theme_by_name(&t, c.name), &t);
        // Adding 0.5 rounds to the nearest byte: a channel of 46 stored as 46 / 255 may come back
        // as 45.99999, which plain truncation would turn into 45.
        auto byte = [](float v) { return (uint32_t)(v * 255.0f + 0.5f); };
        const uint32_t accent = byte(t.colors[10][0]) << 16 | byte(t.colors[10][1]) << 8 | byte(t.colors[10][2]);
        EXPECT_EQ(accent, c.accent) << (c.name ? c.name : "(null)");
        // The flag tells themes with one accent apart: "gbx" and a null name both give 0x9A5CFF,
        // but with flag 0 and flag 1.
        EXPECT_EQ(t.flag, c.flag) << (c.name ? c.name : "(null)");
        EXPECT_FLOAT_EQ(t.colors[16][3], 0.18f);
        EXPECT_FLOAT_EQ(t.metrics[6], 44.0f);
        EXPECT_FLOAT_EQ(t.metrics[10], 2.5f);
    }
}

TEST_F(ImGuiMenu, WindowSizeAndLayoutFollowTheDisplay) {
    // The small display loses 48 each way: 600 - 48 = 552 and 400 - 48 = 352. With layout flag 1
    // the loss is 54, giving 1866 by 1026, and the section pane takes a fifth of the width, 373.2.
    // A section width of 0 marks the single-pane layout.
    struct Case {
        float w, h;
        uint32_t layout;
        ImVec2 size;
        const char *pane;
        float section_w;
    } cases[] = {
        {1920, 1080, 0, ImVec2(780, 680), "##sections", 190.0f},
        {600, 400, 0, ImVec2(552, 352), "##content", 0.0f},
        {1920, 1080, 1, ImVec2(1866, 1026), "##sections", 373.2f},
    };
    for (const Case &c : cases) {
        ASSERT_NE(host.create(menu_items()), nullptr);
        // The host's description leaves the layout flags at 0, so they are changed in the model
        // itself, before the first frame reads them.
        host.ui->desc.layout_flags = c.layout;
        zorvek_runtime_ui_open(host.ui);
        frame(c.w, c.h);
        // A second frame is run before measuring, since ImGui bases part of a window's layout on
        // the frame before.
        frame(c.w, c.h);
        ImGuiWindow *menu = window("##zorvek-runtime-ui");
        ASSERT_NE(menu, nullptr);
        EXPECT_FLOAT_EQ(menu->Size.x, c.size.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(menu->Size.y, c.size.y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(menu->Pos.x, (c.w - c.size.x) / 2);
        ImGuiWindow *pane = window(c.pane);
        ASSERT_NE(pane, nullptr) << c.pane;
        if (c.section_w > 0) {
            EXPECT_NEAR(pane->Size.x, c.section_w, 1.0f);   // ImGui keeps child sizes in whole pixels
            EXPECT_NE(window("##items"), nullptr);
        } else {
            EXPECT_EQ(window("##sections"), nullptr);
        }
        zorvek_runtime_ui_destroy(host.ui);
        // Cleared so that the host's destructor does not destroy the same model again after the
        // last case.
        host.ui = nullptr;
    }
}

TEST_F(ImGuiMenu, RangeRowChangesOnlyByItsButtons) {
    ASSERT_NE(host.create(menu_items()), nullptr);
    host.values["audio.volume"] = 50;
    host.enter("Audio");
    frame(1920, 1080);
    frame(1920, 1080);
    ImGuiWindow *items = window("##items");
    ASSERT_NE(items, nullptr);
    // All three points are found before anything is clicked, so the value is still 50 when the
    // checks begin.
    const ImVec2 row = locate(items, id_in_row(items, 0, "##setting"));
    const ImVec2 plus = locate(items, id_in_row(items, 0, "+"));
    const ImVec2 minus = locate(items, id_in_row(items, 0, "-"));
    // Rejects the (-1, -1) that locate gives for a widget it did not find.
    ASSERT_GT(row.x, 0.0f);
    ASSERT_GT(plus.x, minus.x);
    EXPECT_NEAR(plus.y, minus.y, 8.0f);

    host.input(ZORVEK_UI_IN_BACK);   // back on the section list: a click re-enters the section
    point(row, 1920, 1080, true);
    EXPECT_EQ(host.values["audio.volume"], 50) << "a click on the row only selects it";
    EXPECT_EQ(host.ui->in_section, 1u);
    EXPECT_EQ(host.ui->row, 0u);
    point(plus, 1920, 1080, true);
    EXPECT_EQ(host.values["audio.volume"], 55);
    // The item's step is 5: one plus gives 55, then two minuses give 50 and 45.
    point(minus, 1920, 1080, true);
    point(minus, 1920, 1080, true);
    EXPECT_EQ(host.values["audio.volume"], 45);
}

TEST_F(ImGuiMenu, HoveringASectionInTheSingleLayoutMakesItCurrentAndKeepsTheList) {
    ASSERT_NE(host.create(menu_items()), nullptr);
    zorvek_runtime_ui_open(host.ui);
    frame(600, 400);
    frame(600, 400);
    ImGuiWindow *content = window("##content");
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(host.ui->section, 0u);
    // Sections are rows 44 high with 8 between them: the second one's middle.
    const ImVec2 second(content->Pos.x + 60, content->DC.CursorStartPos.y + 44 + 8 + 22);
    // The point lies 44 + 8 + 22 = 74 below the start of the list. It is hovered for two frames
    // because ImGui finds the hovered window from the layout of the frame before.
    point(second, 600, 400);
    point(second, 600, 400);
    // Hovering moves the highlight but must not enter the section: with a single pane that would
    // replace the list under the mouse.
    EXPECT_EQ(host.ui->section, 1u);
    EXPECT_EQ(host.ui->in_section, 0u);
    EXPECT_EQ(host.rows(), (std::vector<std::string>{"Display", "Audio", "System"}));
    point(second, 600, 400, true);
    EXPECT_EQ(host.ui->in_section, 1u) << "a click enters it";
    EXPECT_EQ(host.title(), "Audio");
}

TEST_F(ImGuiMenu, TextItemShowsNotSetAndEscapeKeepsTheStoredText) {
    ASSERT_NE(host.create(menu_items()), nullptr);
    // Stored as an empty string, so the text can be read; the placeholder is what the renderer
    // shows for it, not something the host holds.
    host.texts["audio.name"] = "";
    host.enter("Audio");
    host.input(ZORVEK_UI_IN_DOWN);
    frame(1920, 1080);
    char value[96];
    zorvek_runtime_ui_imgui_value_text(host.ui, &host.kept[2], value, sizeof value);
    EXPECT_STREQ(value, "(not set)");
    host.texts["audio.name"] = "abc";
    zorvek_runtime_ui_imgui_value_text(host.ui, &host.kept[2], value, sizeof value);
    EXPECT_STREQ(value, "abc");

    // Stored before the entry starts, so the field opens with this text in it.
    host.texts["audio.name"] = "kept";
    host.input(ZORVEK_UI_IN_ACCEPT);
    ASSERT_EQ(zorvek_runtime_ui_wants_text_input(host.ui), 1);
    frame(1920, 1080);
    // The field is created in one frame and checked for focus after the next; typed characters
    // would be lost before it is active.
    frame(1920, 1080);
    ASSERT_TRUE(ImGui::GetCurrentContext()->ActiveId != 0) << "the field takes focus";
    ImGuiIO &io = ImGui::GetIO();
    io.AddInputCharactersUTF8("xyz");
    frame(1920, 1080);
    io.AddKeyEvent(ImGuiKey_Escape, true);
    frame(1920, 1080);
    // The key is released in a frame of its own, so it is no longer held when the second entry
    // begins.
    io.AddKeyEvent(ImGuiKey_Escape, false);
    frame(1920, 1080);
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(host.ui), 0);
    EXPECT_EQ(host.texts["audio.name"], "kept");

    // Typing "!" leaves just that and not "kept!", because the field starts with its whole text
    // selected.
    host.input(ZORVEK_UI_IN_ACCEPT);
    frame(1920, 1080);
    frame(1920, 1080);
    io.AddInputCharactersUTF8("!");
    frame(1920, 1080);
    io.AddKeyEvent(ImGuiKey_Enter, true);
    frame(1920, 1080);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    frame(1920, 1080);
    EXPECT_EQ(zorvek_runtime_ui_wants_text_input(host.ui), 0);
    EXPECT_EQ(host.texts["audio.name"], "!") << "Enter commits what was typed over the selected text";
}

TEST_F(ImGuiMenu, ClosedMenuWithAToastDrawsOnlyTheToast) {
    ASSERT_NE(host.create(menu_items()), nullptr);
    // The model exists but is closed and has no toast, so the frame must submit no window of its
    // own.
    frame(1920, 1080);
    EXPECT_TRUE(active_windows().empty());
    zorvek_runtime_ui_set_toast(host.ui, "Saved", "Slot 1");
    frame(1920, 1080);
    frame(1920, 1080);
    EXPECT_EQ(active_windows(), std::vector<std::string>{"##zorvek-runtime-ui-toast"});
    ImGuiWindow *toast = window("##zorvek-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    // The toast is centred on the display, 1920 / 2 = 960, with a pixel of tolerance for rounding.
    EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 960.0f, 1.0f);
    EXPECT_FLOAT_EQ(toast->Pos.y, 24.0f);
    zorvek_runtime_ui_open(host.ui);
    frame(1920, 1080);
    EXPECT_EQ(active_windows().size(), 2u);
}

TEST_F(ImGuiMenu, NothingWithoutAModelOrADisplay) {
    ASSERT_NE(host.create(menu_items()), nullptr);
    // The menu is opened first, so the empty result below can only come from the display's width
    // of 0.
    zorvek_runtime_ui_open(host.ui);
    frame(0, 1080);
    EXPECT_TRUE(active_windows().empty());
    ImGuiContext *saved = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    zorvek_runtime_ui_render_imgui(host.ui);   // no context: returns at once
    // The context is put back so that TearDown and anything after this line run with a current
    // one.
    ImGui::SetCurrentContext(saved);
}

}  // namespace
